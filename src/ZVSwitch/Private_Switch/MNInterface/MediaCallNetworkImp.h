#ifndef ZV_SWITCH_MEDIACALLNETWORKIMP_H
#define ZV_SWITCH_MEDIACALLNETWORKIMP_H

#include "Private_Switch/Ground/MediaCallNetworkInterface.h"

namespace P2P {
namespace Switch {

// The switch's answer to the media layer. The connector creates it (one
// reference), holds it and releases it; the media layer gets it without a
// reference. No state; called from the media layer's threads.
class MediaCallNetworkImp : public MediaCallNetworkInterface {
 public:
  // A player's seek on a source played on demand: 0; -3102 no source point,
  // -3290 not an on-demand player, -205 source not valid, -3289 position
  // outside [raw meta length, file length].
  int setPlayPosition(const char* id, uint64_t position) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
