#ifndef ZV_NETWORK_LOGTALLY_H
#define ZV_NETWORK_LOGTALLY_H

// Turns a log line per event into a line per period: per key (a sender's
// IPv4 address, or 0 for one count of all), the first event is written at
// once and later ones are counted, the count going out with the first event
// after the period has passed. So a flood costs a few lines, never one per
// datagram. Time is read on the clock seam. At most MAX_KEYS keys are kept;
// when full the table starts over (the next event of each key is a first).
//
// Thread safe: one lock, held only for the lookup.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace P2P {
namespace Network {

class LogTally {
 public:
  static constexpr uint64_t PERIOD_MS = 10000;
  static constexpr size_t MAX_KEYS = 4096;

  explicit LogTally(uint64_t periodMs = PERIOD_MS);

  // Counts one event of key. True when the caller writes its line now;
  // *covered is then the number of events the line stands for (this one
  // included) and *sinceMs the time they came in (0 for a first).
  bool note(uint32_t key, uint32_t* covered, uint64_t* sinceMs);
  // Whether key had an event within the period: the caller may keep its
  // detail lines quiet for it.
  bool quiet(uint32_t key);

 private:
  struct Entry {
    uint64_t lineAtMs;
    uint32_t pending;
  };
  const uint64_t periodMs_;
  std::mutex lock_;
  std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace Network
}  // namespace P2P

#endif
