/*
 * Keeps pieces of many buffers in memory under a common byte limit, keyed by buffer id and piece
 * index, and evicts the least recently used first. entries_ holds the pieces, lru_ their order
 * with the newest in front, and dirty_ the indexes still to be written for each id. An evicted
 * dirty piece goes to its owner's writePiece without lock_ held; meanwhile leaving_ keeps it
 * readable and calling_ counts such pieces per id. dropOwner waits for that count to run out, so
 * an owner calls it before it goes away.
 */
#include "Private_Switch/DistControl/BufferLRUManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "Private_Network/NetworkController.h"

namespace P2P {
namespace Switch {

BufferLRUManager* BufferLRUManager::instance() { return BufferLRUManagerSingleton::getInstance(); }

BufferLRUManager::BufferLRUManager()
    : capacity_(DEFAULT_CAPACITY), writtenPieces_(0), pendingBytes_(0), nextId_(1), callsDone_(lock_), bytes_(0) {}

BufferLRUManager::~BufferLRUManager() {
  for (auto& e : entries_) e.second.block->release();
  for (auto& e : leaving_) e.second->release();
}

uint32_t BufferLRUManager::newBufferId() {
  uint32_t id = nextId_.fetch_add(1);
  // Ids start at 1; when the counter wraps round to 0, that value is skipped and the next one, 1,
  // is taken.
  if (id == 0) id = nextId_.fetch_add(1);
  return id;
}

void BufferLRUManager::eraseLocked(std::unordered_map<Key, Entry, KeyHash>::iterator it) {
  // Uses the recorded size, since callers may have released the block already. The block's
  // reference is the caller's matter: released before, or handed to a Victim. The list node goes
  // before the entry that holds its iterator.
  bytes_ -= it->second.bytes;
  lru_.erase(it->second.lru);
  entries_.erase(it);
}

void BufferLRUManager::evictLocked(std::vector<Victim>& out) {
  const uint64_t capacity = capacity_.load();
  const uint64_t pending = pendingBytes_.load();
  // A count that went below zero (an owner's slip) must not empty the store.
  const uint64_t room = pending > capacity ? 0 : capacity - pending;
  // Example: capacity 100, pending 30, so room is 70. With 90 bytes held and 15-byte pieces at the
  // back, two go: 90, 75, 60. A new piece larger than the room is itself evicted, as the last one.
  while (bytes_ > room && !lru_.empty()) {
    auto it = entries_.find(lru_.back());
    Entry& e = it->second;
    if (e.dirty) {
      // The store's reference moves to the Victim, and leaving_ gets one of its own. That second
      // one keeps the data block alive, so its address still identifies this piece after
      // writePiece has returned.
      out.push_back(Victim{e.owner, it->first.first, it->first.second, e.block, e.block->data_block()});
      leaving_.emplace(it->first, e.block->duplicate());
      ++calling_[it->first.first];
    } else {
      e.block->release();
    }
    eraseLocked(it);
  }
}

int BufferLRUManager::put(BufferPieceOwner* owner, uint32_t id, uint64_t index, ACE_Message_Block* block, bool dirty) {
  if (owner == nullptr || block == nullptr) return -1;
  // Readers, evictors and owners duplicate and release the piece on
  // different threads: its count needs a lock.
  ACE_Data_Block* data = block->data_block();
  if (data != nullptr && data->locking_strategy() == nullptr)
    data->locking_strategy(P2P::Network::NetworkController::getShareLock());
  // The store takes its own reference to the same bytes; the caller keeps and releases its own.
  ACE_Message_Block* copy = block->duplicate();
  std::vector<Victim> victims;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    const Key key(id, index);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      Entry& e = it->second;
      bytes_ -= e.bytes;
      e.block->release();
      e.block = copy;
      e.bytes = copy->length();
      // Listed just when it turns dirty, so rewriting a dirty piece does not lengthen the list. A
      // clean put over a dirty piece leaves it dirty.
      if (dirty && !e.dirty) dirty_[id].push_back(index);
      e.dirty = e.dirty || dirty;
      e.owner = owner;
      lru_.splice(lru_.begin(), lru_, e.lru);
    } else {
      lru_.push_front(key);
      entries_.emplace(key, Entry{copy, copy->length(), dirty, owner, lru_.begin()});
      if (dirty) dirty_[id].push_back(index);
    }
    bytes_ += copy->length();
    evictLocked(victims);
  }
  // Without the mutex: the owner may block on its disk, and other threads
  // keep using the store meanwhile.
  for (const Victim& v : victims) {
    // The block's reference goes with this call and is not released here.
    if (v.owner->writePiece(v.index, v.block) == BufferPieceOwner::WRITTEN) writtenPieces_.fetch_add(1);
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    auto range = leaving_.equal_range(Key(v.id, v.index));
    for (auto l = range.first; l != range.second; ++l) {
      // The same piece can be put and evicted again while an earlier write runs, so a key may have
      // several entries; the data block tells which one belongs to this victim.
      if (l->second->data_block() == v.data || std::next(l) == range.second) {
        l->second->release();
        leaving_.erase(l);
        break;
      }
    }
    auto c = calling_.find(v.id);
    if (c != calling_.end() && --c->second == 0) {
      calling_.erase(c);
      callsDone_.broadcast();
    }
  }
  return 0;
}

ACE_Message_Block* BufferLRUManager::get(uint32_t id, uint64_t index) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  auto it = entries_.find(Key(id, index));
  if (it == entries_.end()) {
    auto l = leaving_.find(Key(id, index));
    // A piece whose write is still running is served from here, so a reader finds it between its
    // eviction and the end of the write. The caller releases what it gets.
    return l != leaving_.end() ? l->second->duplicate() : nullptr;
  }
  lru_.splice(lru_.begin(), lru_, it->second.lru);
  return it->second.block->duplicate();
}

void BufferLRUManager::remove(uint32_t id, uint64_t index) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  auto it = entries_.find(Key(id, index));
  if (it == entries_.end()) return;
  it->second.block->release();
  eraseLocked(it);
}

size_t BufferLRUManager::takeDirty(uint32_t id, std::vector<std::pair<uint64_t, ACE_Message_Block*>>& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  auto marked = dirty_.find(id);
  if (marked == dirty_.end()) return 0;
  std::vector<uint64_t> indexes;
  indexes.swap(marked->second);
  dirty_.erase(marked);
  size_t taken = 0;
  // The list may name pieces evicted or cleaned since: only those still dirty count.
  for (uint64_t index : indexes) {
    auto e = entries_.find(Key(id, index));
    if (e == entries_.end() || !e->second.dirty) continue;
    // Cleared at once, so an index listed twice, after a removal and a new dirty put, is taken
    // just once.
    e->second.dirty = false;
    out.emplace_back(index, e->second.block->duplicate());
    ++taken;
  }
  return taken;
}

size_t BufferLRUManager::dropOwner(uint32_t id) {
  size_t lostDirty = 0;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (it->first.first == id) {
        if (it->second.dirty) ++lostDirty;
        it->second.block->release();
        eraseLocked(it);
      }
      it = next;
    }
    dirty_.erase(id);
    while (calling_.find(id) != calling_.end()) callsDone_.wait();
  }
  if (lostDirty != 0)
    ACE_ERROR((LM_ERROR, "[BufferLRUManager::dropOwner]buffer:%u dropped %d dirty pieces\n", id,
               static_cast<int>(lostDirty)));
  return lostDirty;
}

// Pieces on their way to their owner were subtracted at eviction and are not in this sum.
uint64_t BufferLRUManager::getBytes() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return bytes_;
}

size_t BufferLRUManager::getPieceCount() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return entries_.size();
}

}  // namespace Switch
}  // namespace P2P
