/*
 * Answers buffer queries from values a test sets directly, with no piece data behind them. The
 * plain numbers are atomics read afresh on each query, while the held ranges sit behind one mutex
 * and are copied in and out whole. Two queries in a row may therefore see different settings.
 */
#ifndef ZV_TESTS_TESTBUFFER_H
#define ZV_TESTS_TESTBUFFER_H

// A source point's buffer part whose step, index rate, piece count, held
// ranges and readiness the test sets. Header only; any thread.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"

namespace zvtest {

class TestBuffer : public P2P::Switch::FloodSPBuffer {
 public:
  explicit TestBuffer(uint32_t pieceStep = 4096, uint32_t pieceRate = 8, uint64_t pieceCount = 0)
      : step(pieceStep), rate(pieceRate), count(pieceCount) {}

  uint32_t getStep() override { return step; }
  // The defaults give 8 * 4096 = 32768; the factors are loaded separately and the 32-bit product
  // wraps.
  uint32_t getByteRate() override { return rate * step; }
  uint32_t getIndexRate() override { return rate; }
  uint64_t getPosition(int) override { return 0; }
  void setPlayPosition(uint64_t) override {}
  int getBufferKind() override { return kind; }
  uint32_t getBufferedMs() override { return 0; }
  void getSavedPI(P2P::Switch::TandemSet& out, bool) override {
    std::lock_guard<std::mutex> g(lock_);
    out = held_;
  }
  uint32_t getPICount(const P2P::Network::IndexTandem&) override {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<uint32_t>(held_.size());
  }
  uint64_t getPieceCount() override { return count; }
  // Uses the last entry in set order; 0 is also the answer when nothing is held.
  uint64_t getCurBufferIndex() override {
    std::lock_guard<std::mutex> g(lock_);
    return held_.empty() ? 0 : held_.rbegin()->second;
  }
  bool isFileReady() override { return ready; }
  bool isComplete() override { return false; }
  // Must not lock here: getSavedPI takes lock_, and std::mutex is not recursive.
  int getStoredPI(P2P::Switch::TandemSet& out, bool) override {
    getSavedPI(out, false);
    return 0;
  }

  // Replaces the earlier ranges instead of merging with them.
  void setHeld(const P2P::Switch::TandemSet& held) {
    std::lock_guard<std::mutex> g(lock_);
    held_ = held;
  }

  std::atomic<uint32_t> step;
  std::atomic<uint32_t> rate;
  std::atomic<uint64_t> count;
  std::atomic<bool> ready{true};
  std::atomic<int> kind{KIND_FILE};

 private:
  std::mutex lock_;
  P2P::Switch::TandemSet held_;
};

}  // namespace zvtest

#endif
