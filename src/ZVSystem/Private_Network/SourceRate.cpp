/*
 * Decides whether an address may act now by keeping a token bucket for it, counted in thousandths
 * of a token. take does its work on the table under one lock: it finds or creates the bucket,
 * refills it from the elapsed time and spends 1000 thousandths, or counts a refusal.
 */
#include "Private_Network/SourceRate.h"

#include "platform/Clock.h"

namespace P2P {
namespace Network {

SourceRate::SourceRate(uint32_t perSecond, uint32_t burst)
    : perSecond_(perSecond), burstMilli_(static_cast<uint64_t>(burst) * 1000), refused_(0) {}

void SourceRate::refill(Bucket& b, uint64_t nowMs) const {
  if (nowMs <= b.atMs) return;
  // Milliseconds times tokens per second are thousandths already: 50 ms at 20 per second gain
  // 1000, one token.
  const uint64_t gained = (nowMs - b.atMs) * perSecond_;
  b.milli = gained >= burstMilli_ - b.milli ? burstMilli_ : b.milli + gained;
  b.atMs = nowMs;
}

void SourceRate::makeRoom(uint64_t nowMs) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    refill(it->second, nowMs);
    it = it->second.milli >= burstMilli_ ? buckets_.erase(it) : std::next(it);
  }
  // Every address is still spending: start over rather than grow.
  if (buckets_.size() >= MAX_SOURCES) buckets_.clear();
}

bool SourceRate::take(uint32_t ip) {
  const uint64_t now = zv::platform::monotonicMs();
  std::lock_guard<std::mutex> guard(lock_);
  auto it = buckets_.find(ip);
  if (it == buckets_.end()) {
    if (buckets_.size() >= MAX_SOURCES) makeRoom(now);
    it = buckets_.emplace(ip, Bucket{burstMilli_, now}).first;
  } else {
    refill(it->second, now);
  }
  if (it->second.milli < 1000) {
    ++refused_;
    return false;
  }
  it->second.milli -= 1000;
  return true;
}

uint64_t SourceRate::refused() const {
  std::lock_guard<std::mutex> guard(lock_);
  return refused_;
}

}  // namespace Network
}  // namespace P2P
