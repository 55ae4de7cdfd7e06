#include "Private_Network/LogTally.h"

#include "platform/Clock.h"

namespace P2P {
namespace Network {

LogTally::LogTally(uint64_t periodMs) : periodMs_(periodMs) {}

bool LogTally::note(uint32_t key, uint32_t* covered, uint64_t* sinceMs) {
  const uint64_t now = zv::platform::monotonicMs();
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= MAX_KEYS) entries_.clear();
    entries_.emplace(key, Entry{now, 0});
    if (covered != nullptr) *covered = 1;
    if (sinceMs != nullptr) *sinceMs = 0;
    return true;
  }
  Entry& e = it->second;
  ++e.pending;
  if (now - e.lineAtMs < periodMs_) return false;
  if (covered != nullptr) *covered = e.pending;
  if (sinceMs != nullptr) *sinceMs = now - e.lineAtMs;
  e.pending = 0;
  e.lineAtMs = now;
  return true;
}

bool LogTally::quiet(uint32_t key) {
  const uint64_t now = zv::platform::monotonicMs();
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(key);
  return it != entries_.end() && now - it->second.lineAtMs < periodMs_;
}

}  // namespace Network
}  // namespace P2P
