#include "Private_Switch/DistRelay/DistRelay.h"

#include <ace/Guard_T.h>

#include "Private_System/ThreadRole.h"

namespace P2P {
namespace Switch {

void DistRelay::getDedicatedSyncCDS(const std::string&, std::set<std::string>&) {}

void DistRelay::getDownloadingSrc(std::set<std::string>&) {}

int DistRelay::getRequestType(const std::string&) { return -1; }

void DistRelay::downloadFinished(const char* uuid, bool completed, bool dropData) {
  FinishedCall call;
  call.uuid = uuid != nullptr ? uuid : "";
  call.completed = completed;
  call.dropData = dropData;
  call.onMessageLoop = P2P::System::ThreadRole::current() == P2P::System::ThreadRole::ROLE_MESSAGE_LOOP;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  finished_.push_back(call);
}

std::vector<DistRelay::FinishedCall> DistRelay::finishedCalls() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return finished_;
}

}  // namespace Switch
}  // namespace P2P
