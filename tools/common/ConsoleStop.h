#ifndef ZV_TOOLS_CONSOLESTOP_H
#define ZV_TOOLS_CONSOLESTOP_H

// How a console host stops on SIGINT and SIGTERM: the signal ends the
// console input, so the menu ends as on "Q" however the signal and the read race.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace zvtools {

inline int& devNull() {
  static int fd = -1;
  return fd;
}

inline void onStopSignal(int) {
  if (devNull() >= 0) dup2(devNull(), 0);
}

// Blocks SIGINT and SIGTERM on the calling thread (every thread the core
// starts inherits the mask, so they reach the main thread) and installs the
// handler; the host unblocks them in stops around its console read.
inline void installConsoleStop(sigset_t& stops) {
  devNull() = open("/dev/null", O_RDONLY | O_CLOEXEC);
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onStopSignal;  // no SA_RESTART: the read must return
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// One line of the console input into buf, with the stop signals unblocked
// for the read only. False at the end of the input (a stop signal ends it).
inline bool readConsoleLine(const sigset_t& stops, char* buf, int size) {
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  char* got = fgets(buf, size, stdin);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  return got != nullptr;
}

}  // namespace zvtools

#endif
