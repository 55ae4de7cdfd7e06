#ifndef ZV_SWITCH_LINKVERMANAGER_H
#define ZV_SWITCH_LINKVERMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <unordered_map>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The protocol version each peer announced when its link joined a source,
// by link id. Written by the link registries; any thread, under its own mutex.
class LinkVerManager {
 public:
  LinkVerManager() {}
  static LinkVerManager* instance();

  // An existing entry for link is kept as it is.
  void addLinkVer(uint32_t link, uint32_t version);
  void removeLinkVer(uint32_t link);
  // 0 when none is stored.
  uint32_t getLinkVer(uint32_t link);

 private:
  std::unordered_map<uint32_t, uint32_t> versions_;
  ACE_Thread_Mutex lock_;

  LinkVerManager(const LinkVerManager&) = delete;
  LinkVerManager& operator=(const LinkVerManager&) = delete;
};

typedef P2P::System::P2P_Singleton<LinkVerManager, ACE_Recursive_Thread_Mutex> LinkVerManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
