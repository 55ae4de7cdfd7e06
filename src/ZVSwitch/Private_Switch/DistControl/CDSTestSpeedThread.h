#ifndef ZV_SWITCH_CDSTESTSPEEDTHREAD_H
#define ZV_SWITCH_CDSTESTSPEEDTHREAD_H

#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <set>

namespace P2P {
namespace Network {
class P2PLink;
}
namespace Switch {

// The CDS side of the speed tests: the links a client asked to be sent test
// data on. For now it keeps the link ids only and runs no thread of its own.
// A member of the distribution controller; any thread.
class CDSTestSpeedThread {
 public:
  CDSTestSpeedThread() : running_(true), started_(false) {}
  virtual ~CDSTestSpeedThread() {}

  // Marks the thread started; 0.
  int init();
  bool binited() const { return started_.load(); }
  // Adds the link's id unless present; 0. The link is not kept or released.
  int insertLink(P2P::Network::P2PLink* link);
  // 0, or -1 when the id was absent.
  int eraseLink(uint32_t linkId);
  // Clears the running flag.
  void stop();
  int fini();

 private:
  CDSTestSpeedThread(const CDSTestSpeedThread&) = delete;
  CDSTestSpeedThread& operator=(const CDSTestSpeedThread&) = delete;

  ACE_Thread_Mutex lock_;
  std::set<uint32_t> links_;
  std::atomic<bool> running_;
  std::atomic<bool> started_;
};

}  // namespace Switch
}  // namespace P2P

#endif
