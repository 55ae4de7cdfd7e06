#include "Private_Switch/Cmd/CmdExchangeNodeInfo.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/NodeManager.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdExchangeNodeInfo::CmdExchangeNodeInfo() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 154);
  setType(TYPE_REQUEST);
}

CmdExchangeNodeInfo::~CmdExchangeNodeInfo() {}

void CmdExchangeNodeInfo::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdExchangeNodeInfo::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdExchangeNodeInfo::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdExchangeNodeInfo::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

int CmdExchangeNodeInfo::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const std::string uuid = getSourceUUID();
  if (uuid.empty()) return SwitchCmdField::answerError(getRequestID(), 20, 3290, transport, addr);
  const RSVec rs = SwitchCmdField::sourceRS(uuid, nullptr);
  P2P::Network::NodeSmartPt node;
  if (getNode(rs, node) < 0 || node.node() == nullptr)
    return SwitchCmdField::answerError(getRequestID(), 20, 3289, transport, addr);
  NodeManager::instance()->addNode(uuid.c_str(), node.node(), 0);
  CmdExchangeNodeInfo* answer = new CmdExchangeNodeInfo();
  answer->setType(TYPE_RESPONSE);
  answer->setNode(rs, P2P::Network::NodeInformation::instance());
  return SwitchCmdField::sendAnswer(answer, getRequestID(), transport, addr);
}

int CmdExchangeNodeInfo::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                     ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  if (answer == nullptr || answer->getIDPre() != P2P::Network::CMD_PRE_SWITCH || answer->getCommandID() != 154) {
    ACE_ERROR((LM_ERROR, "[CmdExchangeNodeInfo::do_response]response error\n"));
    setResponseState(3);
    return -1;
  }
  CmdExchangeNodeInfo* got = dynamic_cast<CmdExchangeNodeInfo*>(answer);
  if (got == nullptr) {
    ACE_ERROR((LM_ERROR, "[CmdExchangeNodeInfo::do_response]cast error\n"));
    setResponseState(3);
    return -1;
  }
  const RSVec rs = SwitchCmdField::sourceRS(m_sourceUUID, nullptr);
  P2P::Network::NodeSmartPt node;
  if (got->getNode(rs, node) < 0 || node.node() == nullptr) {
    ACE_ERROR((LM_ERROR, "[CmdExchangeNodeInfo::do_response]uuid error\n"));
    setResponseState(3);
    return -1;
  }
  NodeManager::instance()->addNode(m_sourceUUID.c_str(), node.node(), 0);
  setResponseState(2);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
