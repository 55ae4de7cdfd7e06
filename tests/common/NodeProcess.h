#ifndef ZV_TESTS_NODEPROCESS_H
#define ZV_TESTS_NODEPROCESS_H

// The benchmarks' name for the one test-process helper; tests use TestProcess.
#include "common/TestProcess.h"

namespace zvtest {
using NodeProcess = TestProcess;
}  // namespace zvtest

#endif
