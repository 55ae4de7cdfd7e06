#include "Private_Switch/DistControl/DistSPStartStopManager.h"

#include <ace/Guard_T.h>

#include "Private_Switch/SourceController/FloodSPManager.h"

namespace P2P {
namespace Switch {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

DistSPStartStopManager* DistSPStartStopManager::instance() { return DistSPStartStopManagerSingleton::getInstance(); }

int DistSPStartStopManager::startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* stream) {
  if (uuid == nullptr || stream != nullptr) return -1;
  Guard guard(lock_);
  auto found = requests_.find(uuid);
  if (found != requests_.end() && found->second.kind == kind) return 1;
  requests_[uuid] = Request{kind, kind != KIND_SEED};
  return 0;
}

int DistSPStartStopManager::stopSP(const char* uuid) {
  if (uuid == nullptr) return 0;
  Guard guard(lock_);
  requests_.erase(uuid);
  return 0;
}

void DistSPStartStopManager::takeEndedRequests(bool seed, std::list<std::string>& out) {
  std::list<std::string> candidates;
  {
    Guard guard(lock_);
    for (const auto& entry : requests_)
      if (entry.second.relay != seed) candidates.push_back(entry.first);
  }
  // The manager is asked without our lock held.
  FloodSPManager* manager = FloodSPManager::instance();
  std::list<std::string> ended;
  for (const std::string& uuid : candidates)
    if (manager == nullptr || !manager->isSPExisted(uuid.c_str())) ended.push_back(uuid);
  Guard guard(lock_);
  for (const std::string& uuid : ended)
    if (requests_.erase(uuid) != 0) out.push_back(uuid);
}

void DistSPStartStopManager::markAsRelayRequest(const char* uuid) {
  if (uuid == nullptr) return;
  Guard guard(lock_);
  auto found = requests_.find(uuid);
  if (found != requests_.end()) found->second.relay = true;
}

void DistSPStartStopManager::fini() {
  Guard guard(lock_);
  requests_.clear();
}

}  // namespace Switch
}  // namespace P2P
