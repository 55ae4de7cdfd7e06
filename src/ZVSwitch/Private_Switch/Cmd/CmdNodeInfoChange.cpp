#include "Private_Switch/Cmd/CmdNodeInfoChange.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/SourceController/NodeManager.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdNodeInfoChange::CmdNodeInfoChange() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 131);
  setType(TYPE_ONEWAY);
}

CmdNodeInfoChange::~CmdNodeInfoChange() {}

void CmdNodeInfoChange::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdNodeInfoChange::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) { return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out); }

int CmdNodeInfoChange::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  RSVec rs;
  getRSVec(60081, 2012, rs);
  P2P::Network::NodeSmartPt node;
  if (getNode(rs, node) < 0) return -1;
  ACE_INET_Addr from;
  if (addr != nullptr)
    from = *addr;
  else if (transport != nullptr)
    transport->getRemoteAddress_tl(from);
  const unsigned int claimed = node.node()->getRemoteIntIP(rs);
  if (claimed == 0 || from.get_type() != AF_INET || from.get_ip_address() != claimed) {
    ACE_ERROR((LM_ERROR, "[CmdNodeInfoChange::do_request]node %C does not come from its new address, from %C\n",
               node.node()->getUUID_cstr(), SwitchCmdField::ipPort(from).c_str()));
    return -1;
  }
  NodeManager::instance()->nodeInfoChanged(rs, node.node());
  return 0;
}

}  // namespace Switch
}  // namespace P2P
