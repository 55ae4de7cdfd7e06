#ifndef ZV_TESTS_RUNNINGCLOCK_H
#define ZV_TESTS_RUNNINGCLOCK_H

// Moves the clock seam on by stepMs every pauseMs of real time on a thread
// of its own, until stop() or the end of the scope: code that waits seconds
// on the seam then takes a fraction of that in real time.

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace zvtest {

class RunningClock {
 public:
  explicit RunningClock(unsigned stepMs = 250, unsigned pauseMs = 5)
      : thread_([this, stepMs, pauseMs] {
          while (!done_) {
            zv::platform::advanceClock(stepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          }
        }) {}
  ~RunningClock() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  RunningClock(const RunningClock&) = delete;
  RunningClock& operator=(const RunningClock&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace zvtest

#endif
