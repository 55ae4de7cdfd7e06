/*
 * Hands out data buffers with their size stored in front and keeps freed buffers of one size in a
 * per-thread array for reuse. newBlock ties a message block to the process-wide allocator, so the
 * block's buffer comes from malloc here and goes back through free. The two agree through the
 * header alone: free steps back over it, reads the size and picks the cache or the heap. The cache
 * is thread-local and so needs no lock.
 */
#include "Private_Network/CodecBlockAllocator.h"

#include <ace/Message_Block.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Private_Network/XMLProtocol.h"

namespace P2P {
namespace Network {

namespace {

// Each buffer carries its size in front, so free knows whether it may be cached.
constexpr size_t kHeader = 16;
constexpr size_t kPooled = static_cast<size_t>(XMLProtocol::BLOCK_SIZE);

struct ThreadCache {
  char* buffers[CodecBlockAllocator::CACHE_BUFFERS];
  // Also the index of the next free place: entries from count upwards are not initialised and must
  // not be read.
  int count = 0;
  ~ThreadCache();
};

// Set once the thread's cache is gone: buffers freed later go to the heap.
thread_local bool t_cacheGone = false;
thread_local ThreadCache t_cache;

ThreadCache::~ThreadCache() {
  for (int i = 0; i < count; ++i) std::free(buffers[i]);
  count = 0;
  // A plain bool has no destructor, so it can still be read while the thread's other objects are
  // being torn down.
  t_cacheGone = true;
}

}  // namespace

CodecBlockAllocator* CodecBlockAllocator::instance() {
  // Never destroyed: blocks may outlive every static destructor.
  static CodecBlockAllocator* allocator = new CodecBlockAllocator();
  return allocator;
}

ACE_Message_Block* CodecBlockAllocator::newBlock(size_t size) {
  ACE_Message_Block* block = new (std::nothrow)
      ACE_Message_Block(size, ACE_Message_Block::MB_DATA, nullptr, nullptr, instance());
  // The constructor cannot return an error, so a failed buffer shows only as a missing data block
  // or too little space.
  if (block != nullptr && (block->data_block() == nullptr || block->space() < size)) {
    block->release();
    block = nullptr;
  }
  return block;
}

void* CodecBlockAllocator::malloc(size_t nbytes) {
  char* raw = nullptr;
  if (nbytes == kPooled && !t_cacheGone && t_cache.count > 0) {
    // Last in, first out: with count 3 this takes buffers[2] and leaves count at 2.
    raw = t_cache.buffers[--t_cache.count];
  } else {
    raw = static_cast<char*>(std::malloc(kHeader + nbytes));
    if (raw == nullptr) return nullptr;
  }
  std::memcpy(raw, &nbytes, sizeof nbytes);
  return raw + kHeader;
}

void* CodecBlockAllocator::calloc(size_t nbytes, char initial_value) {
  void* p = malloc(nbytes);
  if (p != nullptr) std::memset(p, initial_value, nbytes);
  return p;
}

void* CodecBlockAllocator::calloc(size_t n_elem, size_t elem_size, char initial_value) {
  // Tested by division before the product is formed, because an overflowing product would wrap to
  // a small size. An elem_size of 0 skips the division.
  if (elem_size != 0 && n_elem > static_cast<size_t>(-1) / elem_size) return nullptr;
  return calloc(n_elem * elem_size, initial_value);
}

void CodecBlockAllocator::free(void* ptr) {
  if (ptr == nullptr) return;
  char* raw = static_cast<char*>(ptr) - kHeader;
  size_t nbytes = 0;
  std::memcpy(&nbytes, raw, sizeof nbytes);
  if (nbytes == kPooled && !t_cacheGone && t_cache.count < CACHE_BUFFERS) {
    // The cached pointer is the start of the header, not the address the caller had, just as
    // malloc expects it.
    t_cache.buffers[t_cache.count++] = raw;
    return;
  }
  std::free(raw);
}

}  // namespace Network
}  // namespace P2P
