// NAT pass-through: this node probes the outside UDP address of a peer
// behind a NAT, so that the peer's later datagrams find the path open.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <new>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdCheckAlive.h"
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

const unsigned int kRequestRenewMs = 60000;
const unsigned int kRoundMs = 20000;
// Sends per entry: the count goes past this after the fourth.
const int kLastSend = 3;

std::string natKey(std::vector<Proto_Addr>& rs, const std::string& uuid) {
  return P2P::Network::rsVecToKey(rs) + "~" + uuid;
}

}  // namespace

void SwitchController::addNATPass(std::vector<Proto_Addr>& rs, const std::string& nodeUuid, const ACE_INET_Addr& udp) {
  NodeInformation* self = NodeInformation::instance();
  const std::string key = natKey(rs, nodeUuid);
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  Guard guard(natLock_);
  std::map<std::string, ACE_Time_Value>::iterator last = lastNatRequest_.find(key);
  if (last == lastNatRequest_.end()) {
    lastNatRequest_[key] = now;
  } else {
    if (!P2P::System::isTimeElapsedAt(now, last->second, kRequestRenewMs)) return;
    last->second = now;
  }
  if (self != nullptr) {
    if (self->getUUID() == nodeUuid) return;
    const Proto_Addr outside = self->getRemoteAddr(rs);
    if (outside.getIntIP() == udp.get_ip_address() && outside.getUDPPort() == udp.get_port_number()) return;
  }
  if (natPassTable_.find(key) != natPassTable_.end()) return;
  NatPassInfo info;
  info.count = 0;
  info.addr = udp;
  info.rs = rs;
  natPassTable_[key] = info;
}

void SwitchController::OCNatPassthough() {
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  std::vector<std::pair<std::string, NatPassInfo> > round;
  {
    Guard guard(natLock_);
    if (natPassTable_.empty()) return;
    if (!P2P::System::isTimeElapsedAt(now, natPassStamp_, kRoundMs)) return;
    natPassStamp_ = now;
    for (std::map<std::string, NatPassInfo>::iterator it = natPassTable_.begin(); it != natPassTable_.end();) {
      round.push_back(*it);
      it->second.count += 1;
      if (it->second.count > kLastSend)
        it = natPassTable_.erase(it);
      else
        ++it;
    }
  }
  NodeInformation* self = NodeInformation::instance();
  const std::string selfUuid = self != nullptr ? self->getUUID() : std::string();
  for (std::pair<std::string, NatPassInfo>& entry : round) {
    NatPassInfo& info = entry.second;
    // The key ends in "~" and the peer's uuid.
    const std::string peer = entry.first.substr(entry.first.rfind('~') + 1);
    CmdCheckAlive* cmd = new (std::nothrow) CmdCheckAlive();
    if (cmd == nullptr) continue;
    cmd->setNodeUUID(selfUuid.c_str());
    cmd->setEntryUUID(peer);
    cmd->setRSVec(60081, info.rs);
    // The rounds are the retries: with the command manager's resends on top
    // an entry would be probed up to 16 times instead of at most 4.
    cmd->setRetry(0);
    P2P::Network::CmdSmartPt holder(cmd);
    Proto_Addr to;
    to.setIP(info.addr.get_ip_address());
    to.setUDPPort(info.addr.get_port_number());
    to.setTCPPort(info.addr.get_port_number());
    if (P2P::Network::NetworkUtil::sendRequestCmd(info.rs, holder, to, 0, 0, 0, nullptr) < 0)
      ACE_ERROR((LM_ERROR, "[SwitchController::OCNatPassthough]failed to send CmdCheckAlive to %C for %C\n",
                 to.getAddrStr(), peer.c_str()));
  }
}

void SwitchController::removeNATPass(std::vector<Proto_Addr>& rs, const char* nodeUuid, uint16_t port) {
  if (nodeUuid == nullptr) return;
  bool removed = false;
  {
    Guard guard(natLock_);
    removed = natPassTable_.erase(natKey(rs, nodeUuid)) > 0;
  }
  if (removed && port != 0) {
    NodeManager* nodes = NodeManager::instance();
    if (nodes != nullptr) nodes->saveRemoteUDPPort(rs, nodeUuid, port);
  }
}

void SwitchController::receivedNATPass(std::vector<Proto_Addr>& rs, const char* nodeUuid, uint16_t port,
                                       const ACE_INET_Addr& from) {
  if (nodeUuid == nullptr) return;
  const uint32_t fromIP = from.get_ip_address();
  const std::string key = natKey(rs, nodeUuid);
  // Only the node itself may say where its port is: anyone's probe naming
  // another uuid would otherwise rewrite that node's outside port.
  bool own = false;
  {
    Guard guard(natLock_);
    std::map<std::string, NatPassInfo>::iterator found = natPassTable_.find(key);
    if (found != natPassTable_.end() && found->second.addr.get_ip_address() == fromIP) {
      found->second.addr.set_port_number(port);
      own = true;
    }
  }
  NodeManager* nodes = NodeManager::instance();
  if (!own && fromIP != 0 && nodes != nullptr) own = nodes->isNodeAtIP(rs, nodeUuid, fromIP);
  if (!own) {
    ACE_ERROR((LM_ERROR, "[SwitchController::receivedNATPass]%C is not the sender's own uuid, port %u not stored\n",
               nodeUuid, static_cast<unsigned>(port)));
    return;
  }
  if (nodes != nullptr) nodes->saveRemoteUDPPort(rs, nodeUuid, port);
}

int SwitchController::getNATPassCount(std::vector<Proto_Addr>& rs, const std::string& nodeUuid) {
  Guard guard(natLock_);
  std::map<std::string, NatPassInfo>::const_iterator found = natPassTable_.find(natKey(rs, nodeUuid));
  return found != natPassTable_.end() ? found->second.count : -1;
}

}  // namespace Switch
}  // namespace P2P
