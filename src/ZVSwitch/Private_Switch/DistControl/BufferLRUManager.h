#ifndef ZV_SWITCH_BUFFERLRUMANAGER_H
#define ZV_SWITCH_BUFFERLRUMANAGER_H

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// What the piece store calls back to get a dirty piece onto disk. The store
// never holds its mutex during these calls.
class BufferPieceOwner {
 public:
  // writePiece's answers.
  static const int WRITTEN = 0;   // on disk now: the store counts it
  static const int DEFERRED = 1;  // taken to be written later: the owner counts it (countPieceWritten)

  // A dirty piece of this owner that left the store. block is a reference
  // of the callee's (it releases it, also on failure). Runs on the thread
  // that called BufferLRUManager::put. WRITTEN, DEFERRED, or negative when
  // the piece could not be written (the owner deals with the loss).
  virtual int writePiece(uint64_t index, ACE_Message_Block* block) = 0;

 protected:
  ~BufferPieceOwner() {}
};

// The process-wide piece store of the file buffers: pieces by (buffer id,
// piece index), each a shared message block with a dirty flag and its owner,
// kept in least-recently-used order within a capacity in bytes (20 MiB at
// construction, then set by the distribution controller). put evicts from
// the cold end; a dirty victim is taken out and written through its owner
// after the mutex is released. Counts the pieces written to disk.
//
// Threads: any. One mutex guards the tables; it is never held while a piece
// is written or an owner is called.
class BufferLRUManager {
 public:
  static const uint64_t DEFAULT_CAPACITY = 20971520;

  BufferLRUManager();
  // Releases every piece still held (dirty ones are lost: owners drop theirs first).
  virtual ~BufferLRUManager();
  static BufferLRUManager* instance();

  // Bytes. A smaller capacity takes effect at the next put.
  uint64_t getCapacity() const { return capacity_.load(); }
  void setCapacity(uint64_t bytes) { capacity_.store(bytes); }
  uint64_t getWrittenPieces() const { return writtenPieces_.load(); }
  // For owners that wrote a piece themselves (a DEFERRED one, or at flush).
  void countPieceWritten(uint64_t pieces = 1) { writtenPieces_.fetch_add(pieces); }

  // Owners count here the bytes of evicted pieces they hold for their
  // flush (negative when written or dropped): they share the capacity, so
  // the store keeps fewer pieces while the disk is behind.
  void addPendingBytes(int64_t delta) { pendingBytes_.fetch_add(static_cast<uint64_t>(delta)); }
  uint64_t getPendingBytes() const { return pendingBytes_.load(); }

  // A buffer id not handed out before (never 0).
  uint32_t newBufferId();

  // Stores block (the store takes a duplicate; the caller keeps its own,
  // which no other thread may share yet: the store gives a data block
  // without one a locking strategy for its reference count) as
  // the newest piece (id, index) of owner, replacing one stored there (a
  // replaced dirty piece keeps the entry dirty). Then evicts from the cold
  // end while the bytes exceed the capacity, the new piece included when it
  // alone is too big; each dirty victim goes to its owner's writePiece, on
  // this thread, after the mutex is released. 0; -1 for a null block or owner.
  int put(BufferPieceOwner* owner, uint32_t id, uint64_t index, ACE_Message_Block* block, bool dirty);
  // A duplicate of the piece (the caller releases it), which becomes the
  // newest; null when not stored. A dirty victim on its way to its owner
  // is still found until the owner's writePiece has returned, so a reader
  // never misses a piece that is neither here nor with its owner yet.
  ACE_Message_Block* get(uint32_t id, uint64_t index);
  // Forgets the piece, dirty or not.
  void remove(uint32_t id, uint64_t index);
  // Marks every dirty piece of id clean and appends it, by index, with a
  // duplicate each (the caller writes and releases them). The pieces stay
  // stored. The count taken.
  size_t takeDirty(uint32_t id, std::vector<std::pair<uint64_t, ACE_Message_Block*> >& out);
  // Forgets every piece of id (at its owner's stop, once its dirty pieces
  // are written; a dirty one left is dropped and counted in the result) and
  // waits until no writePiece to it started by put is still running, so the
  // owner may go away afterwards. Never call it from the owner's writePiece.
  size_t dropOwner(uint32_t id);

  // Bytes and pieces held now.
  uint64_t getBytes();
  size_t getPieceCount();

 private:
  BufferLRUManager(const BufferLRUManager&) = delete;
  BufferLRUManager& operator=(const BufferLRUManager&) = delete;

  typedef std::pair<uint32_t, uint64_t> Key;
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<uint64_t>()(k.second * 1000003u ^ k.first); }
  };
  struct Entry {
    ACE_Message_Block* block;  // the store's reference
    uint64_t bytes;            // its length when stored
    bool dirty;
    BufferPieceOwner* owner;
    std::list<Key>::iterator lru;  // its place; the list's front is the newest
  };
  struct Victim {
    BufferPieceOwner* owner;
    uint32_t id;
    uint64_t index;
    ACE_Message_Block* block;
    const void* data;  // its data block, which names its entry in leaving_
  };

  // Takes the cold end out while bytes (and the owners' pending bytes)
  // exceed the capacity; dirty victims
  // into out (their owners' calls counted in calling_). Caller holds lock_.
  void evictLocked(std::vector<Victim>& out);
  void eraseLocked(std::unordered_map<Key, Entry, KeyHash>::iterator it);

  std::atomic<uint64_t> capacity_;
  std::atomic<uint64_t> writtenPieces_;
  std::atomic<uint64_t> pendingBytes_;
  std::atomic<uint32_t> nextId_;

  ACE_Thread_Mutex lock_;
  ACE_Condition_Thread_Mutex callsDone_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::list<Key> lru_;
  uint64_t bytes_;
  // Buffer id -> writePiece calls running now.
  std::map<uint32_t, int> calling_;
  // Buffer id -> the pieces made dirty since its last takeDirty (some may
  // have left or been cleaned since), so a flush does not walk the store.
  std::unordered_map<uint32_t, std::vector<uint64_t>> dirty_;
  // Dirty victims handed to their owners and not yet taken: one reference each.
  std::unordered_multimap<Key, ACE_Message_Block*, KeyHash> leaving_;
};

typedef P2P::System::P2P_Singleton<BufferLRUManager, ACE_Recursive_Thread_Mutex> BufferLRUManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
