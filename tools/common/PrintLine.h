#ifndef ZV_TOOLS_PRINTLINE_H
#define ZV_TOOLS_PRINTLINE_H

// One whole line on standard output from any thread, under the core's
// console lock so that it never mixes with the core's own console lines.

#include <ace/Guard_T.h>

#include <cstdio>
#include <string>

#include "Private_System/ZVIdentity.h"

namespace zvtools {

inline void printLine(const std::string& line) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> console(*P2P::System::SysCoutLock::instance());
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace zvtools

#endif
