#ifndef ZV_SWITCH_SEEDINTERFACE_H
#define ZV_SWITCH_SEEDINTERFACE_H

#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"

// The switch's seeding side as the server roles see it. Created, held and
// handed out as PortalInterface.
class ZVSWITCH_EXPORT SeedInterface : public P2P::Network::Reference {
 public:
  virtual bool hasSourcePoint(const char* id) = 0;
  virtual int getIntegratedSrcSize() = 0;
  virtual int startSeed(const char* id) = 0;
};

#endif
