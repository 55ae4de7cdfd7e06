#ifndef ZV_SWITCH_FLOODSPMESSAGEHANDLER_H
#define ZV_SWITCH_FLOODSPMESSAGEHANDLER_H

#include <atomic>

#include "Private_System/MessageHandler.h"

namespace P2P {
namespace Switch {

class FloodSourcePoint;

// The message handler of a source point: its parts post to it through the
// message manager (getMsgHandle) and it acts on a message-manager thread.
// The constructor registers it; a derived class calls deregister first in
// its own destructor so that no message reaches a half-destroyed handler.
// The source point owns the handler; the handler does not own it.
class FloodSPMessageHandler : public P2P::System::MessageHandler {
 public:
  // No source point; registered and active.
  FloodSPMessageHandler();
  virtual ~FloodSPMessageHandler();

  // Set before messages come; not owned.
  void setSourcePoint(FloodSourcePoint* sp) { sp_.store(sp, std::memory_order_release); }
  bool isActive() const { return active_.load(std::memory_order_acquire); }

 protected:
  FloodSourcePoint* sourcePoint() const { return sp_.load(std::memory_order_acquire); }
  // Leaves the message manager, waiting for a delivery in progress; once only.
  void deregister();

 private:
  FloodSPMessageHandler(const FloodSPMessageHandler&) = delete;
  FloodSPMessageHandler& operator=(const FloodSPMessageHandler&) = delete;

  std::atomic<FloodSourcePoint*> sp_;
  std::atomic<bool> active_;
  std::atomic<bool> registered_;
};

}  // namespace Switch
}  // namespace P2P

#endif
