#ifndef ZV_TESTS_COMMANDOUTPUT_H
#define ZV_TESTS_COMMANDOUTPUT_H
// Runs an outside program through the shell (fixed paths only: no input from
// outside goes into the command) and gives its standard output (its standard
// error too with 2>&1) and, when asked, its exit status (-1: no normal exit).
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zvtest {

inline std::string commandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int s = pclose(p);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

}  // namespace zvtest

#endif
