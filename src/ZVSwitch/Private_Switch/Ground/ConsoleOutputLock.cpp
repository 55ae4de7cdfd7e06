#include "Private_Switch/Ground/ConsoleOutputLock.h"

#include <ace/Guard_T.h>

#include <cstdio>

namespace P2P {
namespace Switch {

namespace {
ACE_Thread_Mutex g_consoleOutput;
}

ACE_Thread_Mutex& consoleOutputLock() { return g_consoleOutput; }

void printConsoleLine(const std::string& line) {
  ACE_Guard<ACE_Thread_Mutex> guard(g_consoleOutput);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace Switch
}  // namespace P2P
