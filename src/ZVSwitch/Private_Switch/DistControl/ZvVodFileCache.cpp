#include "Private_Switch/DistControl/ZvVodFileCache.h"

namespace P2P {
namespace Switch {

ZvVodFileCache* ZvVodFileCache::instance() { return ZvVodFileCacheSingleton::getInstance(); }

void ZvVodFileCache::fini() {}

}  // namespace Switch
}  // namespace P2P
