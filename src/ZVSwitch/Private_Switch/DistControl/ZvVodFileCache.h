#ifndef ZV_SWITCH_ZVVODFILECACHE_H
#define ZV_SWITCH_ZVVODFILECACHE_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The on-demand video cache file. For now it opens no file, so fini closes
// nothing. Host thread.
class ZvVodFileCache {
 public:
  ZvVodFileCache() {}
  virtual ~ZvVodFileCache() {}
  static ZvVodFileCache* instance();

  // 0: there is no cache file to open yet.
  int init() { return 0; }
  void fini();

 private:
  ZvVodFileCache(const ZvVodFileCache&) = delete;
  ZvVodFileCache& operator=(const ZvVodFileCache&) = delete;
};

typedef P2P::System::P2P_Singleton<ZvVodFileCache, ACE_Recursive_Thread_Mutex> ZvVodFileCacheSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
