#ifndef ZV_TESTS_THREADSIDLE_H
#define ZV_TESTS_THREADSIDLE_H

// A barrier for tests that move the clock seam in steps while the core's
// threads act on each step: it waits until every other thread of this process
// is asleep (a datagram in flight between two threads wakes its reader, so it
// shows as running), so a busy machine does not let several steps pass while
// one step's work is still under way. Reads /proc/self/task.

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace zvtest {

// True when no thread but the caller is running or runnable.
inline bool otherThreadsAsleep() {
  const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return true;
  bool asleep = true;
  while (struct dirent* e = ::readdir(tasks)) {
    const std::string id = e->d_name;
    if (id == "." || id == ".." || id == self) continue;
    std::ifstream stat("/proc/self/task/" + id + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    const char state = line[close + 2];
    if (state == 'R') {
      asleep = false;
      break;
    }
  }
  ::closedir(tasks);
  return asleep;
}

// Waits until the other threads were seen asleep twice in a row, or maxMs passed.
inline void waitUntilThreadsIdle(int maxMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  int quiet = 0;
  while (quiet < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    quiet = otherThreadsAsleep() ? quiet + 1 : 0;
  }
}

}  // namespace zvtest

#endif
