#ifndef ZV_SWITCH_PORTALINTERFACE_H
#define ZV_SWITCH_PORTALINTERFACE_H

#include "Private_Network/Reference.h"

// The switch's portal side as the server roles see it.
class PortalInterface : public P2P::Network::Reference {
 public:
  virtual int getSPRoleState(const char* id) = 0;
};

#endif
