/*
 * Keeps a mutex-guarded set of link ids beside two atomic flags; init, stop and fini only set
 * flags, so fini has no thread to wait for.
 */
#include "Private_Switch/DistControl/CDSTestSpeedThread.h"

#include <ace/Guard_T.h>

#include "Private_Network/P2PLink.h"

namespace P2P {
namespace Switch {

int CDSTestSpeedThread::init() {
  started_ = true;
  return 0;
}

int CDSTestSpeedThread::insertLink(P2P::Network::P2PLink* link) {
  if (link == nullptr) return 0;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  // The set swallows a repeated id, so one eraseLink undoes several inserts.
  links_.insert(link->getID());
  return 0;
}

int CDSTestSpeedThread::eraseLink(uint32_t linkId) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return links_.erase(linkId) != 0 ? 0 : -1;
}

void CDSTestSpeedThread::stop() { running_ = false; }

int CDSTestSpeedThread::fini() {
  stop();
  return 0;
}

}  // namespace Switch
}  // namespace P2P
