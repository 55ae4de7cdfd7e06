#ifndef ZV_SWITCH_PORTALINTERFACE_H
#define ZV_SWITCH_PORTALINTERFACE_H

#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"

// The switch's portal side as the server roles see it. The connector creates
// the switch's implementation with one reference, holds it and releases it at
// its destruction; the server roles receive it from _setServerInterface
// without a reference, add one if they keep it and release that. Called from
// the server roles' threads.
class ZVSWITCH_EXPORT PortalInterface : public P2P::Network::Reference {
 public:
  virtual int getSPRoleState(const char* id) = 0;
};

#endif
