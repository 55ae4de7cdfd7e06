#include "Private_Switch/MNInterface/PortalInterfaceImp.h"

#include "Private_Switch/SourceController/SourcePointAccess.h"

namespace P2P {
namespace Switch {

int PortalInterfaceImp::getSPRoleState(const char* id) {
  SourcePointAccess::Facts facts;
  if (id == nullptr || !SourcePointAccess::instance()->getFacts(id, facts)) return -3102;
  return facts.roleState;
}

}  // namespace Switch
}  // namespace P2P
