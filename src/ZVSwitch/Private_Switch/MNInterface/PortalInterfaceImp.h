#ifndef ZV_SWITCH_PORTALINTERFACEIMP_H
#define ZV_SWITCH_PORTALINTERFACEIMP_H

#include "Private_Switch/Ground/PortalInterface.h"

namespace P2P {
namespace Switch {

// The switch's portal side for the server roles. The connector creates it
// (one reference), holds it and releases it. No state; server roles' threads.
class PortalInterfaceImp : public PortalInterface {
 public:
  // The source point's role state (-1 for role parts without one); -3102
  // without a source point.
  int getSPRoleState(const char* id) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
