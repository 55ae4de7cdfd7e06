#ifndef ZV_NETWORK_SOURCERATE_H
#define ZV_NETWORK_SOURCERATE_H

// A budget per sending IPv4 address: each address may do perSecond things a
// second on average, up to burst at once (a token bucket). Time is read on
// the clock seam. The table keeps at most MAX_SOURCES addresses; when it is
// full, addresses whose buckets have refilled are forgotten (a forgotten
// address starts again with a full bucket, as a new one does).
//
// Thread safe: one lock, held only for the lookup.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace P2P {
namespace Network {

class SourceRate {
 public:
  static constexpr size_t MAX_SOURCES = 4096;

  SourceRate(uint32_t perSecond, uint32_t burst);

  // Takes one from ip's budget: true when there was one left.
  bool take(uint32_t ip);
  // Times take refused, since construction.
  uint64_t refused() const;

 private:
  struct Bucket {
    uint64_t milli;  // thousandths of a token
    uint64_t atMs;
  };
  void refill(Bucket& b, uint64_t nowMs) const;
  void makeRoom(uint64_t nowMs);

  const uint64_t perSecond_;
  const uint64_t burstMilli_;
  mutable std::mutex lock_;
  std::unordered_map<uint32_t, Bucket> buckets_;
  uint64_t refused_;
};

}  // namespace Network
}  // namespace P2P

#endif
