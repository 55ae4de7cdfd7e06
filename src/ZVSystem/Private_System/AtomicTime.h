#ifndef ZV_SYSTEM_ATOMICTIME_H
#define ZV_SYSTEM_ATOMICTIME_H

#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>

namespace P2P {
namespace System {

// A time mark that one thread sets while others read it (a link's last send
// or receive): an ACE_Time_Value is two words and tears. Kept to the
// microsecond. Any thread.
class AtomicTime {
 public:
  AtomicTime() : usec_(0) {}
  explicit AtomicTime(const ACE_Time_Value& t) : usec_(toUsec(t)) {}
  AtomicTime& operator=(const ACE_Time_Value& t) {
    usec_.store(toUsec(t));
    return *this;
  }
  operator ACE_Time_Value() const {
    const int64_t us = usec_.load();
    ACE_Time_Value t;
    t.set(static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000));
    return t;
  }

 private:
  static int64_t toUsec(const ACE_Time_Value& t) {
    return static_cast<int64_t>(t.sec()) * 1000000 + static_cast<int64_t>(t.usec());
  }

  std::atomic<int64_t> usec_;

  AtomicTime(const AtomicTime&) = delete;
  AtomicTime& operator=(const AtomicTime&) = delete;
};

}  // namespace System
}  // namespace P2P

#endif
