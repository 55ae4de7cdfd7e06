#include "Private_Switch/Cmd/CmdRelayExit.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRelayExit::CmdRelayExit() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 130);
  setType(TYPE_ONEWAY);
}

CmdRelayExit::~CmdRelayExit() {}

void CmdRelayExit::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdRelayExit::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdRelayExit::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRelayExit::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

int CmdRelayExit::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const std::string uuid = getSourceUUID();
  const std::string node = getNodeUUID();
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi != nullptr) nsi->relayExit(uuid.c_str(), node.c_str());
  ACE_INET_Addr from;
  if (addr != nullptr)
    from = *addr;
  else if (transport == nullptr || transport->getRemoteAddress_tl(from) < 0)
    return 0;
  P2P::Network::NodeSmartPt held;
  NodeManager* nodes = NodeManager::instance();
  if (nodes->getNode(uuid.c_str(), node.c_str(), held) < 0 || held.node() == nullptr) return 0;
  std::vector<P2P::Network::Proto_Addr> rs;
  RegistrySeam::rsOf(uuid, rs);
  if (held.node()->getRemoteIntIP(rs) != from.get_ip_address()) {
    ACE_DEBUG((LM_DEBUG, "[CmdRelayExit::do_request]exit of node:%C, uuid:%C not from its address:%C, kept\n",
               node.c_str(), uuid.c_str(), from.get_host_addr()));
    return 0;
  }
  nodes->removeNode(uuid.c_str(), node.c_str(), false);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
