#ifndef ZV_SWITCH_BUFFERLRUMANAGER_H
#define ZV_SWITCH_BUFFERLRUMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>

#include <atomic>
#include <cstdint>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The piece store of the data buffers. For now only its capacity (20 MiB
// until the distribution controller sets it) and the count of pieces
// written to disk, which nothing writes yet. Any thread.
class BufferLRUManager {
 public:
  static const uint64_t DEFAULT_CAPACITY = 20971520;

  BufferLRUManager() : capacity_(DEFAULT_CAPACITY), writtenPieces_(0) {}
  virtual ~BufferLRUManager() {}
  static BufferLRUManager* instance();

  // Bytes.
  uint64_t getCapacity() const { return capacity_.load(); }
  void setCapacity(uint64_t bytes) { capacity_.store(bytes); }
  uint64_t getWrittenPieces() const { return writtenPieces_.load(); }

 private:
  BufferLRUManager(const BufferLRUManager&) = delete;
  BufferLRUManager& operator=(const BufferLRUManager&) = delete;

  std::atomic<uint64_t> capacity_;
  std::atomic<uint64_t> writtenPieces_;
};

typedef P2P::System::P2P_Singleton<BufferLRUManager, ACE_Recursive_Thread_Mutex> BufferLRUManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
