// How the root servers see this node: its outside address per group and
// what follows when it changes, and the choice of firewall-testing nodes.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <cstring>
#include <new>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_NetServer/SeedServerInterface.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/Cmd/CmdNodeInfoChange.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace P2P {
namespace Switch {

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

const unsigned int kTesterMs = 10000;
const unsigned int kUnknownRegion = 2000;

}  // namespace

void SwitchController::checkRemoteIPChange(std::vector<Proto_Addr>& rs, P2P::Network::TransportLayer* transport,
                                           const ACE_INET_Addr& reported, const char* mtnBy, uint32_t* region) {
  NodeInformation* self = NodeInformation::instance();
  if (self == nullptr) return;
  Proto_Addr outside = self->getRemoteAddr(rs);
  const uint32_t oldIP = outside.getIntIP();
  ACE_INET_Addr from(reported);
  const bool changed = P2P::Network::NetworkUtil::updateNodeRemoteIP(transport, &from, outside, false);
  if (changed) self->setRemoteAddr(rs, outside);

  if (mtnBy != nullptr && *mtnBy != '\0' && std::strcmp(mtnBy, "UNK") != 0) self->setMtnBy(rs, mtnBy);
  if (region != nullptr && *region != 0 && *region != kUnknownRegion) self->setRegionCode(rs, *region);

  if (P2P::Network::NetworkUtil::isLocalMachineIP(reported)) {
    // The root server sees this machine's own address: nothing is between.
    if (self->getTCPFirewall(rs) != 0) self->setTCPFirewall(rs, 0);
    if (self->getNATType(rs) != 0) self->setNATType(rs, 0);
  } else {
    const unsigned char nat = self->getNATType(rs);
    if (nat == 0 || nat == 255) self->setNATType(rs, 1);
  }
  if (transport != nullptr && transport->getTLType() == P2P::Network::TransportLayer::TYPE_UDP &&
      self->getFirewallValue(rs) > 15)
    self->setUDPFirewall(rs, 0);

  if (!changed) return;
  const unsigned char firewall = self->getFirewallValue(rs);
  const bool behindSomething = NodeInformation::hasTCPFirewall(firewall) || NodeInformation::hasUDPFirewall(firewall) ||
                               self->getNATType(rs) != 0;
  if (behindSomething && !P2P::Network::isPrivateAddress(outside.getIntIP())) {
    noteSwitchStep("FirewallManagerHandler::remoteIPChanged");
    P2P::Network::FirewallManagerHandler* probing = P2P::Network::FirewallManagerHandler::instance();
    if (probing != nullptr) probing->remoteIPChanged(rs);
  }
  // Every source point reports to its DC again; the seeding side sends a
  // full report at its next run; the server roles are told here.
  FloodSPManager* spManager = FloodSPManager::instance();
  if (spManager != nullptr) {
    std::list<std::string> uuids;
    spManager->getAllSPUUID(uuids);
    for (const std::string& uuid : uuids) {
      FloodSPSmartPt sp;
      if (spManager->getSP(uuid.c_str(), sp) == 0 && !sp.empty()) sp->recontactDC();
    }
  }
  DistController* dist = DistController::instance();
  DistSeed* seeding = dist != nullptr ? dist->getSeed() : nullptr;
  if (seeding != nullptr) seeding->toReportAll();
  Connector* connector = Connector::instance();
  SeedServerInterface* seeds = connector != nullptr ? connector->getSeedServerInterface() : nullptr;
  if (seeds != nullptr) seeds->resetReportTimer();
  NetServerInterface* nsi = connector != nullptr ? connector->getNetServerInterface() : nullptr;
  if (nsi != nullptr) nsi->resetReportTimers();

  if (self->hasUDPFirewall(rs)) return;
  NodeManager* nodes = NodeManager::instance();
  if (nodes == nullptr) return;
  std::vector<Proto_Addr> peers;
  nodes->getOtherNodeAddr(oldIP, peers);
  for (const Proto_Addr& peer : peers) {
    CmdNodeInfoChange* cmd = new (std::nothrow) CmdNodeInfoChange();
    if (cmd == nullptr) continue;
    cmd->setNode(rs, self);
    cmd->setRSVec(60081, rs);
    P2P::Network::CmdSmartPt holder(cmd);
    noteSwitchStep((std::string("CmdNodeInfoChange ") + peer.getAddrStr()).c_str());
    if (P2P::Network::NetworkUtil::sendNotifyCmd(rs, holder, peer, 0, 0, nullptr) < 0)
      ACE_ERROR((LM_ERROR, "[SwitchController::checkRemoteIPChange]failed to tell %C of the new address\n",
                 peer.getAddrStr()));
  }
}

void SwitchController::getFirewallTestingNode(std::vector<Proto_Addr>& rsList, std::list<NodeInformation>& nodes) {
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  {
    Guard guard(stampLock_);
    if (!P2P::System::isTimeElapsedAt(now, firewallTesterStamp_, kTesterMs)) return;
    firewallTesterStamp_ = now;
  }
  noteSwitchStep("getFirewallTestingNode");
  FloodSPManager* manager = FloodSPManager::instance();
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (manager == nullptr || net == nullptr) return;
  const std::string key = P2P::Network::rsVecToKey(rsList);
  std::list<std::string> uuids;
  manager->getAllSPUUID(uuids);
  for (const std::string& uuid : uuids) {
    if (nodes.size() >= 3) break;
    std::vector<Proto_Addr> rs;
    net->getRSByUUID(uuid.c_str(), rs);
    if (P2P::Network::rsVecToKey(rs) != key) continue;
    FloodSPSmartPt sp;
    if (manager->getSP(uuid.c_str(), sp) < 0 || sp.empty()) continue;
    sp->getFirewallTestingNode(rsList, nodes);
  }
}

}  // namespace Switch
}  // namespace P2P
