#ifndef ZV_TESTS_OPENSSLTOOL_H
#define ZV_TESTS_OPENSSLTOOL_H

// The openssl command-line tool as the other side of a test (hex, for what it
// prints and takes, is in TestUtil.h).

#include <string>
#include <vector>

#include "common/TestUtil.h"

namespace zvtest {

// Runs openssl; returns its exit status and leaves its output (stdout and stderr) in *out.
inline int openssl(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::string ignored;
  return runProgram("/usr/bin/openssl", args, out != nullptr ? out : &ignored);
}

}  // namespace zvtest

#endif
