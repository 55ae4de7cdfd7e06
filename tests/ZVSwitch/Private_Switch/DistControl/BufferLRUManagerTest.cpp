#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Switch/DistControl/BufferLRUManager.h"
#include "common/TestUtil.h"

namespace sw = P2P::Switch;

namespace {

ACE_Message_Block* piece(size_t bytes, char fill) {
  ACE_Message_Block* mb = new ACE_Message_Block(bytes);
  memset(mb->wr_ptr(), fill, bytes);
  mb->wr_ptr(bytes);
  return mb;
}

// Puts a piece and drops the caller's reference.
void putPiece(sw::BufferLRUManager& store, sw::BufferPieceOwner* owner, uint32_t id, uint64_t index, size_t bytes,
              bool dirty, char fill = 'x') {
  ACE_Message_Block* mb = piece(bytes, fill);
  ASSERT_EQ(store.put(owner, id, index, mb, dirty), 0);
  mb->release();
}

bool stored(sw::BufferLRUManager& store, uint32_t id, uint64_t index) {
  ACE_Message_Block* mb = store.get(id, index);
  if (mb == nullptr) return false;
  mb->release();
  return true;
}

// Records each write: index and first byte.
class RecordingOwner : public sw::BufferPieceOwner {
 public:
  explicit RecordingOwner(int answer = WRITTEN) : answer_(answer) {}
  int writePiece(uint64_t index, ACE_Message_Block* block) override {
    std::lock_guard<std::mutex> g(m_);
    written.push_back(std::make_pair(index, block->length() > 0 ? *block->rd_ptr() : '\0'));
    block->release();
    return answer_;
  }
  std::vector<std::pair<uint64_t, char> > written;

 private:
  int answer_;
  std::mutex m_;
};

// A writePiece that blocks until released.
class BlockingOwner : public sw::BufferPieceOwner {
 public:
  int writePiece(uint64_t index, ACE_Message_Block* block) override {
    block->release();
    std::unique_lock<std::mutex> l(m_);
    entered = true;
    cv_.notify_all();
    cv_.wait(l, [this] { return released; });
    return WRITTEN;
  }
  void waitEntered() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m_);
    released = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered = false;
  bool released = false;
};

TEST(BufferLRUManager, CapacityStartsAtTwentyMiB) {
  sw::BufferLRUManager store;
  EXPECT_EQ(store.getCapacity(), 20971520u);
  EXPECT_EQ(store.getWrittenPieces(), 0u);
  store.setCapacity(6ull << 30);
  EXPECT_EQ(store.getCapacity(), 6ull << 30);
  EXPECT_NE(store.newBufferId(), store.newBufferId());
}

TEST(BufferLRUManager, EvictsLeastRecentlyUsedAndGetRefreshes) {
  sw::BufferLRUManager store;
  RecordingOwner owner;
  store.setCapacity(3 * 100);
  putPiece(store, &owner, 1, 1, 100, false);
  putPiece(store, &owner, 1, 101, 100, false);
  putPiece(store, &owner, 2, 1, 100, false);
  // The oldest, touched now, outlives the second one.
  EXPECT_TRUE(stored(store, 1, 1));
  putPiece(store, &owner, 2, 101, 100, false);
  EXPECT_TRUE(stored(store, 1, 1));
  EXPECT_FALSE(stored(store, 1, 101));
  EXPECT_TRUE(stored(store, 2, 1));
  EXPECT_TRUE(stored(store, 2, 101));
  // Then the order is (1,1) (2,1) (2,101) from the cold end, as touched.
  putPiece(store, &owner, 3, 1, 200, false);
  EXPECT_FALSE(stored(store, 1, 1));
  EXPECT_FALSE(stored(store, 2, 1));
  EXPECT_TRUE(stored(store, 2, 101));
  EXPECT_EQ(store.getBytes(), 300u);
  EXPECT_EQ(store.getPieceCount(), 2u);
  // Clean victims are never written.
  EXPECT_TRUE(owner.written.empty());
  EXPECT_EQ(store.getWrittenPieces(), 0u);
}

TEST(BufferLRUManager, DirtyVictimIsWrittenOnceThroughItsOwnerAndCounted) {
  sw::BufferLRUManager store;
  RecordingOwner a, b;
  store.setCapacity(200);
  putPiece(store, &a, 7, 1, 100, true, 'a');
  putPiece(store, &b, 8, 1, 100, false, 'b');
  putPiece(store, &b, 8, 101, 100, true, 'c');
  ASSERT_EQ(a.written.size(), 1u);
  EXPECT_EQ(a.written[0], std::make_pair(uint64_t(1), 'a'));
  EXPECT_TRUE(b.written.empty());
  EXPECT_EQ(store.getWrittenPieces(), 1u);
  // Further evictions never write it again.
  putPiece(store, &b, 8, 201, 200, false);
  EXPECT_EQ(a.written.size(), 1u);
  ASSERT_EQ(b.written.size(), 1u);
  EXPECT_EQ(b.written[0], std::make_pair(uint64_t(101), 'c'));
  EXPECT_EQ(store.getWrittenPieces(), 2u);
}

TEST(BufferLRUManager, DeferredAndFailedWritesAreNotCountedByTheStore) {
  sw::BufferLRUManager store;
  RecordingOwner deferring(sw::BufferPieceOwner::DEFERRED), failing(-1);
  store.setCapacity(0);
  putPiece(store, &deferring, 1, 1, 10, true);
  putPiece(store, &failing, 2, 1, 10, true);
  EXPECT_EQ(deferring.written.size(), 1u);
  EXPECT_EQ(failing.written.size(), 1u);
  EXPECT_EQ(store.getWrittenPieces(), 0u);
  store.countPieceWritten();
  EXPECT_EQ(store.getWrittenPieces(), 1u);
}

TEST(BufferLRUManager, PieceLargerThanTheCapacityGoesStraightToItsOwner) {
  sw::BufferLRUManager store;
  RecordingOwner owner;
  store.setCapacity(50);
  putPiece(store, &owner, 1, 1, 40, false);
  putPiece(store, &owner, 1, 41, 60, true, 'z');
  EXPECT_EQ(store.getPieceCount(), 0u);
  EXPECT_EQ(store.getBytes(), 0u);
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].first, 41u);
}

TEST(BufferLRUManager, ReplacingAPieceKeepsItDirtyAndTheBytesRight) {
  sw::BufferLRUManager store;
  RecordingOwner owner;
  putPiece(store, &owner, 1, 1, 100, true, 'a');
  putPiece(store, &owner, 1, 1, 30, false, 'b');
  EXPECT_EQ(store.getBytes(), 30u);
  std::vector<std::pair<uint64_t, ACE_Message_Block*> > dirty;
  ASSERT_EQ(store.takeDirty(1, dirty), 1u);
  EXPECT_EQ(*dirty[0].second->rd_ptr(), 'b');
  dirty[0].second->release();
}

TEST(BufferLRUManager, TakeDirtyMarksCleanAndKeepsThePieces) {
  sw::BufferLRUManager store;
  RecordingOwner owner;
  putPiece(store, &owner, 1, 1, 10, true);
  putPiece(store, &owner, 1, 11, 10, false);
  putPiece(store, &owner, 2, 1, 10, true);
  std::vector<std::pair<uint64_t, ACE_Message_Block*> > dirty;
  EXPECT_EQ(store.takeDirty(1, dirty), 1u);
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0].first, 1u);
  dirty[0].second->release();
  dirty.clear();
  EXPECT_EQ(store.takeDirty(1, dirty), 0u);
  EXPECT_TRUE(stored(store, 1, 1));
  // Once clean, eviction writes nothing.
  store.setCapacity(10);
  putPiece(store, &owner, 3, 1, 10, false);
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].first, 1u);  // buffer 2's piece, still dirty
  EXPECT_EQ(store.getWrittenPieces(), 1u);
}

TEST(BufferLRUManager, DropOwnerForgetsItsPiecesAndCountsDirtyOnes) {
  sw::BufferLRUManager store;
  RecordingOwner owner;
  putPiece(store, &owner, 1, 1, 10, true);
  putPiece(store, &owner, 1, 11, 10, false);
  putPiece(store, &owner, 2, 1, 10, true);
  EXPECT_EQ(store.dropOwner(1), 1u);
  EXPECT_FALSE(stored(store, 1, 1));
  EXPECT_FALSE(stored(store, 1, 11));
  EXPECT_TRUE(stored(store, 2, 1));
  EXPECT_EQ(store.getBytes(), 10u);
  store.remove(2, 1);
  EXPECT_EQ(store.getPieceCount(), 0u);
  EXPECT_TRUE(owner.written.empty());
}

TEST(BufferLRUManager, PutIsNotBlockedWhileAnOwnerWrites) {
  sw::BufferLRUManager store;
  BlockingOwner slow;
  RecordingOwner quick;
  store.setCapacity(100);
  putPiece(store, &slow, 1, 1, 100, true);
  std::thread evictor([&] { putPiece(store, &quick, 2, 1, 100, false); });
  slow.waitEntered();
  // The piece on its way to the blocked owner is still found.
  EXPECT_TRUE(stored(store, 1, 1));
  // The store's mutex is free: other threads put, get and evict meanwhile.
  std::atomic<bool> done{false};
  std::thread other([&] {
    putPiece(store, &quick, 3, 1, 100, true);
    putPiece(store, &quick, 3, 101, 100, false);
    done = true;
  });
  EXPECT_TRUE(zvtest::waitFor([&] { return done.load(); }, 5000));
  EXPECT_TRUE(stored(store, 3, 101));
  ASSERT_EQ(quick.written.size(), 1u);
  // dropOwner of the blocked owner waits for its write to end.
  std::atomic<bool> dropped{false};
  std::thread dropper([&] {
    store.dropOwner(1);
    dropped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(dropped.load());
  slow.release();
  dropper.join();
  evictor.join();
  other.join();
  EXPECT_TRUE(dropped.load());
  EXPECT_FALSE(stored(store, 1, 1));
  EXPECT_EQ(store.getWrittenPieces(), 2u);
}

}  // namespace
