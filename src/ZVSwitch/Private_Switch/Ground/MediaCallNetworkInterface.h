#ifndef ZV_SWITCH_MEDIACALLNETWORKINTERFACE_H
#define ZV_SWITCH_MEDIACALLNETWORKINTERFACE_H

#include <cstdint>

#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"

// What the media layer asks of the switch. The connector creates the
// switch's implementation with one reference, holds it and releases it at its
// destruction; the media layer receives it through _regStreamModule without
// an added reference and does not release it. Called from the media layer's
// threads.
class ZVSWITCH_EXPORT MediaCallNetworkInterface : public P2P::Network::Reference {
 public:
  // A player's seek, in bytes of the source file including its raw meta header.
  virtual int setPlayPosition(const char* id, uint64_t position) { return -1; }
};

#endif
