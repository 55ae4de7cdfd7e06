#include "Private_Switch/DistSeed/DistSeed.h"

#include <ace/Guard_T.h>

#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace Switch {

int DistSeed::init(bool dynamicSeed) {
  dynamicSeed_ = dynamicSeed;
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  const bool cds = node != nullptr && (node->getType() & P2P::Network::NodeInformation::TYPE_CDS) != 0;
  return !cds && !dynamicSeed ? 1 : 0;
}

P2P::System::ErrorCode DistSeed::receiveStartRequest(const char* uuid, uint16_t kind) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  requests_.push_back(std::make_pair(std::string(uuid != nullptr ? uuid : ""), kind));
  return P2P::System::ErrorCode();
}

std::vector<std::pair<std::string, uint16_t> > DistSeed::startRequests() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return requests_;
}

void DistSeed::stopCalledByTaskManager(const char* uuid) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  stopped_.push_back(uuid != nullptr ? uuid : "");
}

std::vector<std::string> DistSeed::stoppedByTaskManager() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return stopped_;
}

int DistSeed::getZvSlicePIS(const std::string& uuid, TandemSet& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::map<std::string, TandemSet>::const_iterator it = slicePIS_.find(uuid);
  if (it == slicePIS_.end()) return -1;
  out = it->second;
  return 0;
}

void DistSeed::setZvSlicePIS(const std::string& uuid, const TandemSet& held) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  slicePIS_[uuid] = held;
}

}  // namespace Switch
}  // namespace P2P
