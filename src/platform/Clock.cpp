/*
 * Serves the process's wall and monotonic time as a real or held base plus one shared offset.
 * Readers load these atomics without a lock; advanceClock raises the offset first and then calls
 * the registered wakers, so a woken thread already sees the new time. sleepMs registers its own
 * waker on first use and re-checks its deadline after each wake-up.
 */
#include "platform/Clock.h"

#include <ace/OS_NS_sys_time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace zv {
namespace platform {

namespace {

std::atomic<uint64_t> g_offsetMs{0};
// While held: the raw monotonic milliseconds and the wall clock (microseconds)
// at the hold; 0 when not held.
std::atomic<uint64_t> g_heldMonoMs{0};
std::atomic<uint64_t> g_heldWallUs{0};

// Allocated once and not deleted, like the two other function statics here, so threads still
// running during process exit find them alive.
std::mutex& wakerLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

std::vector<std::pair<ClockWaker, void*>>& wakers() {
  static auto* v = new std::vector<std::pair<ClockWaker, void*>>();
  return *v;
}

uint64_t rawMonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Sleepers of sleepMs wait here; every advanceClock wakes them.
struct Sleepers {
  std::mutex lock;
  std::condition_variable wake;
};

Sleepers& sleepers() {
  static Sleepers* s = new Sleepers();
  return *s;
}

// Taking and dropping the lock waits for a sleeper that has read the time but is not yet waiting;
// without it the notification could fall into that gap and be lost.
void wakeSleepers(void*) {
  Sleepers& s = sleepers();
  { std::lock_guard<std::mutex> g(s.lock); }
  s.wake.notify_all();
}

}  // namespace

ACE_Time_Value wallClock() {
  const uint64_t heldUs = g_heldWallUs.load(std::memory_order_acquire);
  ACE_Time_Value now = ACE_OS::gettimeofday();
  if (heldUs != 0) now.set(static_cast<time_t>(heldUs / 1000000u), static_cast<suseconds_t>(heldUs % 1000000u));
  uint64_t off = g_offsetMs.load(std::memory_order_relaxed);
  // The offset is split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  if (off != 0) now += ACE_Time_Value(static_cast<time_t>(off / 1000), static_cast<suseconds_t>((off % 1000) * 1000));
  return now;
}

uint32_t tickCount() { return static_cast<uint32_t>(monotonicMs()); }

uint64_t monotonicMs() {
  const uint64_t held = g_heldMonoMs.load(std::memory_order_acquire);
  return (held != 0 ? held : rawMonotonicMs()) + g_offsetMs.load(std::memory_order_relaxed);
}

void holdClock() {
  const ACE_Time_Value wall = ACE_OS::gettimeofday();
  g_heldWallUs.store(static_cast<uint64_t>(wall.sec()) * 1000000u + static_cast<uint64_t>(wall.usec()),
                     std::memory_order_release);
  g_heldMonoMs.store(rawMonotonicMs(), std::memory_order_release);
}

void releaseClock() {
  g_heldMonoMs.store(0, std::memory_order_release);
  g_heldWallUs.store(0, std::memory_order_release);
}

void advanceClock(uint64_t ms) {
  g_offsetMs.fetch_add(ms);
  std::vector<std::pair<ClockWaker, void*>> copy;
  {
    std::lock_guard<std::mutex> g(wakerLock());
    copy = wakers();
  }
  // Called on a copy with the lock released, so a waker may itself add or remove wakers without
  // deadlocking.
  for (auto& w : copy) w.first(w.second);
}

uint64_t clockOffsetMs() { return g_offsetMs.load(); }

void addClockWaker(ClockWaker fn, void* arg) {
  std::lock_guard<std::mutex> g(wakerLock());
  wakers().emplace_back(fn, arg);
}

void removeClockWaker(ClockWaker fn, void* arg) {
  std::lock_guard<std::mutex> g(wakerLock());
  auto& v = wakers();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->first == fn && it->second == arg) {
      v.erase(it);
      return;
    }
  }
}

void sleepMs(uint64_t ms) {
  static std::once_flag registered;
  std::call_once(registered, [] { addClockWaker(&wakeSleepers, nullptr); });
  const uint64_t deadline = monotonicMs() + ms;
  Sleepers& s = sleepers();
  std::unique_lock<std::mutex> g(s.lock);
  for (;;) {
    const uint64_t now = monotonicMs();
    if (now >= deadline) return;
    // Times out in real time, so under a held clock the loop finds the deadline still ahead and
    // waits again.
    s.wake.wait_for(g, std::chrono::milliseconds(deadline - now));
  }
}

}  // namespace platform
}  // namespace zv
