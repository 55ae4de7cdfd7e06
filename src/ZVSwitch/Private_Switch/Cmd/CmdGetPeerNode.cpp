#include "Private_Switch/Cmd/CmdGetPeerNode.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetPeerNode::CmdGetPeerNode() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 118);
  setType(TYPE_REQUEST);
}

CmdGetPeerNode::~CmdGetPeerNode() {}

void CmdGetPeerNode::setRSVec(uint16_t fieldId, std::vector<P2P::Network::Proto_Addr>& rs) {
  m_rsCopy = rs;
  P2P::Network::CmdCodedBase::setRSVec(fieldId, rs);
}

void CmdGetPeerNode::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdGetPeerNode::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

}  // namespace Switch
}  // namespace P2P
