#include "Private_Switch/Cmd/CmdGetPeerNode.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/NodeManager.h"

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

int CmdGetPeerNode::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  RSVec rs;
  getRSVec(60081, 2012, rs);
  P2P::Network::NodeInformation* local = P2P::Network::NodeInformation::instance();
  if (local == nullptr || !local->isRemoteAddrSaved(rs))
    return P2P::Network::NetworkUtil::sendResponseErrorCmd(getRequestID(), transport, addr) == -1 ? -1 : 1;
  CmdGetPeerNode* answer = new CmdGetPeerNode();
  answer->setType(TYPE_RESPONSE);
  answer->setNode(rs, local);
  return P2P::Network::NetworkUtil::sendResponseCmd(answer, getRequestID(), transport, addr) == -1 ? -1 : 1;
}

int CmdGetPeerNode::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  if (answer == nullptr || answer->getIDPre() != P2P::Network::CMD_PRE_SWITCH || answer->getCommandID() != 118) {
    ACE_ERROR((LM_ERROR, "[CmdGetPeerNode::do_response]response error\n"));
    setResponseState(3);
    return -1;
  }
  CmdGetPeerNode* got = dynamic_cast<CmdGetPeerNode*>(answer);
  if (got == nullptr) {
    ACE_ERROR((LM_ERROR, "[CmdGetPeerNode::do_response]cast error\n"));
    setResponseState(3);
    return -1;
  }
  P2P::Network::NodeSmartPt node;
  if (got->getNode(m_rsCopy, node) < 0 || !node.node()->isRemoteAddrSaved(m_rsCopy) ||
      node.node()->getRemoteIntIP(m_rsCopy) == 0) {
    ACE_ERROR((LM_ERROR, "[CmdGetPeerNode::do_response]uuid error\n"));
    setResponseState(3);
    return -1;
  }
  NodeManager::instance()->addNode(m_sourceUUID.c_str(), node.node(), 0);
  setResponseState(2);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
