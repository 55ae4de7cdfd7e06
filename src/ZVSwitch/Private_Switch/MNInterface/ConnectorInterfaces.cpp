// The connector's own interface implementations are made here, beside them,
// so the connector itself knows only the interfaces.
#include "Private_Switch/MNInterface/MediaCallNetworkImp.h"
#include "Private_Switch/MNInterface/MiscInterfaceImp.h"
#include "Private_Switch/MNInterface/PortalInterfaceImp.h"
#include "Private_Switch/MNInterface/SeedInterfaceImp.h"
#include "Private_Switch/SourceController/Connector.h"

namespace P2P {
namespace Switch {

void Connector::makeOwnInterfaces(MediaCallNetworkInterface*& media, PortalInterface*& portal, SeedInterface*& seed,
                                  MiscInterface*& misc) {
  media = new MediaCallNetworkImp();
  portal = new PortalInterfaceImp();
  seed = new SeedInterfaceImp();
  misc = new MiscInterfaceImp();
}

}  // namespace Switch
}  // namespace P2P
