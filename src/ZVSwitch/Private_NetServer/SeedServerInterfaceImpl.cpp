/*
 * Three different roles stand behind this one interface: the seed calls go to the seed index
 * server, reading the index-server lists goes to the RS and storing them goes to the RDC. The role
 * is looked up again on each call, so before the controller's init the no-role answers apply.
 */
#include "Private_NetServer/SeedServerInterfaceImpl.h"

#include "Private_NetServer/DistSeedIndexServer.h"
#include "Private_NetServer/LightRDC.h"
#include "Private_NetServer/LightRS.h"
#include "Private_NetServer/ServNetworkController.h"

namespace P2P {
namespace NetServer {

namespace {
ServNetworkController* controller() { return ServNetworkController::instance(); }

DistSeedIndexServer* seedRole() {
  ServNetworkController* c = controller();
  return c != nullptr ? c->getSeedServer() : nullptr;
}
}  // namespace

SeedServerInterfaceImpl::SeedServerInterfaceImpl() {}

SeedServerInterfaceImpl::~SeedServerInterfaceImpl() {}

// Tests only that the role object exists, so the answer stays true after the controller's fini,
// which stops the role but keeps its pointer.
bool SeedServerInterfaceImpl::isSeedServer() { return seedRole() != nullptr; }

int SeedServerInterfaceImpl::getIndexServers(uint8_t wanted, std::vector<P2P::Network::Proto_Addr>& cds,
                                             std::vector<P2P::Network::Proto_Addr>& sis) {
  ServNetworkController* c = controller();
  LightRS* rs = c != nullptr ? c->getRS() : nullptr;
  // Reading asks the RS while setIndexServers writes to the RDC. On a node with only the RS role
  // reading works and storing does nothing; with only the RDC role storing works and reading gives
  // -1 with both lists untouched.
  return rs != nullptr ? rs->getIndexServers(wanted, cds, sis) : -1;
}

void SeedServerInterfaceImpl::setIndexServers(std::vector<P2P::Network::Proto_Addr>& cds,
                                              std::vector<P2P::Network::Proto_Addr>& sis) {
  ServNetworkController* c = controller();
  LightRDC* rdc = c != nullptr ? c->getRDC() : nullptr;
  if (rdc != nullptr) rdc->setIndexServers(cds, sis);
}

void SeedServerInterfaceImpl::seedExit(const P2P::Network::Proto_Addr& node) {
  DistSeedIndexServer* seed = seedRole();
  if (seed != nullptr) seed->seedExit(node);
}

void SeedServerInterfaceImpl::seedReport(std::list<std::string>& uuids, uint8_t firewall, uint8_t natType, uint8_t op,
                                         const P2P::Network::Proto_Addr& node) {
  DistSeedIndexServer* seed = seedRole();
  if (seed != nullptr) seed->seedReport(uuids, firewall, natType, op, node);
}

DistSeedIndexServer* SeedServerInterfaceImpl::resetReportTimer() {
  DistSeedIndexServer* seed = seedRole();
  if (seed != nullptr) seed->resetReportTimer();
  // The controller still owns the returned object: the caller gets no reference and must not
  // delete it.
  return seed;
}

}  // namespace NetServer
}  // namespace P2P
