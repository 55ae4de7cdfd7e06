#ifndef ZV_SWITCH_MEDIACALLNETWORKINTERFACE_H
#define ZV_SWITCH_MEDIACALLNETWORKINTERFACE_H

#include <cstdint>

#include "Private_Network/Reference.h"

// What the media layer asks of the switch. Implemented by the switch, handed
// to the media layer without an added reference (the switch keeps it alive).
class MediaCallNetworkInterface : public P2P::Network::Reference {
 public:
  // A player's seek, in bytes of the source file including its raw meta header.
  virtual int setPlayPosition(const char* id, uint64_t position) { return -1; }
};

#endif
