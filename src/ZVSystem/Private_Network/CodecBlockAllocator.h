#ifndef ZV_NETWORK_CODECBLOCKALLOCATOR_H
#define ZV_NETWORK_CODECBLOCKALLOCATOR_H

// Data-buffer allocator of the codec's own blocks. An encode of a small
// command is scratch for most callers (they copy the bytes out or write them
// and let go), so the 5120-byte buffer it needs is recycled through a small
// per-thread cache instead of a large malloc and free each time. Buffers of
// any other size pass through to the heap.
//
// Thread safe: a buffer may be freed on any thread; it joins that thread's
// cache (or the heap when the cache is full or the thread is ending).

#include <ace/Malloc_Allocator.h>

#include <cstddef>

class ACE_Message_Block;

namespace P2P {
namespace Network {

class CodecBlockAllocator : public ACE_New_Allocator {
 public:
  // How many buffers one thread keeps.
  static constexpr int CACHE_BUFFERS = 8;

  // The process-wide allocator; lives until the process ends.
  static CodecBlockAllocator* instance();

  // A new block of size bytes whose data buffer comes from this allocator;
  // null when memory runs out. The caller owns the block.
  static ACE_Message_Block* newBlock(size_t size);

  void* malloc(size_t nbytes) override;
  void* calloc(size_t nbytes, char initial_value = '\0') override;
  void* calloc(size_t n_elem, size_t elem_size, char initial_value = '\0') override;
  // ptr must come from this allocator's malloc or calloc.
  void free(void* ptr) override;
};

}  // namespace Network
}  // namespace P2P

#endif
