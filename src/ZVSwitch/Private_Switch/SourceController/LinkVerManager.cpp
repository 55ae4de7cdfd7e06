/*
 * Keeps one version number per link id in a map, with lock_ held through each add, removal and
 * lookup; replacing a version takes a removal first.
 */
#include "Private_Switch/SourceController/LinkVerManager.h"

#include <ace/Guard_T.h>

namespace P2P {
namespace Switch {

LinkVerManager* LinkVerManager::instance() { return LinkVerManagerSingleton::getInstance(); }

void LinkVerManager::addLinkVer(uint32_t link, uint32_t version) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  versions_.emplace(link, version);
}

void LinkVerManager::removeLinkVer(uint32_t link) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  versions_.erase(link);
}

uint32_t LinkVerManager::getLinkVer(uint32_t link) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  auto found = versions_.find(link);
  // A stored version of 0 reads the same as a missing link.
  return found == versions_.end() ? 0 : found->second;
}

}  // namespace Switch
}  // namespace P2P
