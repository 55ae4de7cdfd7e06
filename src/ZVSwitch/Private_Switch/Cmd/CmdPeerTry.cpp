#include "Private_Switch/Cmd/CmdPeerTry.h"

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdPeerTry::CmdPeerTry() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 137);
  setType(TYPE_REQUEST);
}

CmdPeerTry::~CmdPeerTry() {}

void CmdPeerTry::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdPeerTry::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdPeerTry::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdPeerTry::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) { return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out); }

int CmdPeerTry::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const std::string uuid = getSourceUUID();
  FloodSPSmartPt sp;
  if (uuid.empty() || FloodSPManager::instance()->getSP(uuid.c_str(), sp) != 0 || sp.empty())
    return SwitchCmdField::answerError(getRequestID(), 20, 3102, transport, addr);
  const RSVec rs = SwitchCmdField::sourceRS(uuid, nullptr);
  P2P::Network::NodeSmartPt node;
  if (rs.empty() || getNode(rs, node) < 0) return SwitchCmdField::answerError(getRequestID(), 20, 3289, transport, addr);
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  FloodSPConnectionBase* connection = sp->getConnection();
  if (connection != nullptr) connection->addPeerTry(1, true, node.node(), link != nullptr ? link->getIdentity() : 0);
  sp.reset(nullptr);
  NodeManager::instance()->addNode(uuid.c_str(), node.node(), 0);
  return P2P::Network::NetworkUtil::sendResponseOKCmd(getRequestID(), transport, addr) == -1 ? -1 : 1;
}

void CmdPeerTry::forgetPeer() {
  if (m_sourceUUID.empty() || m_peerUUID.empty()) return;
  NodeManager::instance()->removeNode(m_sourceUUID.c_str(), m_peerUUID.c_str(), false);
  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) != 0 || sp.empty()) return;
  FloodSPConnectionBase* connection = sp->getConnection();
  if (connection != nullptr) connection->removePeerTry(m_peerUUID);
}

int CmdPeerTry::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                            ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  if (answer != nullptr && answer->getIDPre() == P2P::Network::CMD_PRE_NETWORK && answer->getCommandID() == 2) {
    setResponseState(2);
    return 0;
  }
  forgetPeer();
  setResponseState(3);
  return 0;
}

int CmdPeerTry::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  CmdCodedBase::do_error(error, transport, addr);
  setResponseState(3);
  if (getType() == TYPE_RESPONSE || getType() == TYPE_ERROR_RESPONSE) return 0;
  forgetPeer();
  return 1;
}

}  // namespace Switch
}  // namespace P2P
