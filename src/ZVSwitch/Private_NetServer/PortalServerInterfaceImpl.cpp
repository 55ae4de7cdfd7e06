/*
 * Each call fetches the RDC pointer afresh through rdcRole and passes its arguments on unchanged;
 * nothing is cached here, so a call made before the controller's init has created the role simply
 * takes the no-role path.
 */
#include "Private_NetServer/PortalServerInterfaceImpl.h"

#include "Private_NetServer/LightRDC.h"
#include "Private_NetServer/ServNetworkController.h"

namespace P2P {
namespace NetServer {

namespace {
// Null means either that no controller could be made or that it holds no RDC; callers treat both
// alike. The pointer is borrowed and must not be deleted. The controller's fini stops the RDC
// without clearing the pointer, so later calls still reach the stopped role.
LightRDC* rdcRole() {
  ServNetworkController* c = ServNetworkController::instance();
  return c != nullptr ? c->getRDC() : nullptr;
}
}  // namespace

PortalServerInterfaceImpl::PortalServerInterfaceImpl() {}

PortalServerInterfaceImpl::~PortalServerInterfaceImpl() {}

void PortalServerInterfaceImpl::getPortals(const char* uuid, const ACE_INET_Addr& requester,
                                           std::vector<P2P::Network::NodeInformation*>& portals) {
  LightRDC* rdc = rdcRole();
  // Without the role the list stays exactly as the caller passed it, with no result to tell that
  // apart from an RDC that added nothing.
  if (rdc != nullptr) rdc->getPortals(uuid, requester, portals);
}

int PortalServerInterfaceImpl::registerPortal(const char* uuid, P2P::Network::NodeInformation* portal, const char* tag,
                                              std::vector<P2P::Network::Proto_Addr>& out) {
  LightRDC* rdc = rdcRole();
  // The RDC's own result passes through unchanged; on the -1 made here, out has not been touched.
  return rdc != nullptr ? rdc->registerPortal(uuid, portal, tag, out) : -1;
}

int PortalServerInterfaceImpl::unregisterPortal(const char* uuid, const char* portalUUID, const char* tag) {
  LightRDC* rdc = rdcRole();
  return rdc != nullptr ? rdc->unregisterPortal(uuid, portalUUID, tag) : -1;
}

void PortalServerInterfaceImpl::reportPortal(const char* uuid, const char* portalUUID,
                                             P2P::Network::TransportLayer* transport, ACE_INET_Addr* from,
                                             uint64_t index, std::vector<P2P::Network::Proto_Addr>& out) {
  LightRDC* rdc = rdcRole();
  if (rdc != nullptr) rdc->reportPortal(uuid, portalUUID, transport, from, index, out);
}

}  // namespace NetServer
}  // namespace P2P
