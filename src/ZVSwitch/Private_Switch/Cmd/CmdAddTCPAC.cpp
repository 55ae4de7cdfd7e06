/*
 * Lets a requester have a peer connect to a given node over TCP for one source. The setters fill
 * the field table on the sending side; on the receiving side do_request reads it back, finds the
 * source point, decodes the node and hands it to that point's connection object. Each way out of
 * do_request sends an answer, either OK or an error code.
 */
#include "Private_Switch/Cmd/CmdAddTCPAC.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdAddTCPAC::CmdAddTCPAC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 117);
  setType(TYPE_REQUEST);
}

CmdAddTCPAC::~CmdAddTCPAC() {}

void CmdAddTCPAC::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdAddTCPAC::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

void CmdAddTCPAC::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdAddTCPAC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdAddTCPAC::setBufIndex(uint64_t v) {
  getProtoTable().setField(60022, new ProtoAny(v));
}

uint64_t CmdAddTCPAC::getBufIndex() { return SwitchCmdField::getU64(getProtoTable(), 60022); }

void CmdAddTCPAC::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdAddTCPAC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

int CmdAddTCPAC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  const std::string uuid = getSourceUUID();
  FloodSPSmartPt sp;
  // The source point has to be found first, because its root server list is needed to decode the
  // node.
  if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty())
    return SwitchCmdField::answerError(requestId, 3102, transport, addr);
  std::vector<P2P::Network::Proto_Addr> rs = sp->getRS();
  P2P::Network::NodeSmartPt node;
  if (getNode(rs, node) < 0 || node.node() == nullptr) {
    ACE_ERROR((LM_ERROR, "[CmdAddTCPAC::do_request]no node to connect to, src:%C", uuid.c_str()));
    return SwitchCmdField::answerError(requestId, 10, transport, addr);
  }
  FloodSPConnectionBase* connection = sp->getConnection();
  // Without a connection object the result is -1 and follows the same path as a refusal: the sign
  // is dropped, so -1 is answered as code 1.
  const int added = connection != nullptr ? connection->addTCPActiveConnection(node.node(), getRS(), getBufIndex()) : -1;
  if (added < 0) {
    const P2P::Network::Proto_Addr outside = node.node()->getRemoteAddr(rs);
    ACE_ERROR((LM_ERROR, "[CmdAddTCPAC::do_request]failed to add tcp ac for peer:%C", outside.getAddrStr()));
    return SwitchCmdField::answerError(requestId, static_cast<unsigned int>(-added), transport, addr);
  }
  // OK means that addTCPActiveConnection returned no negative result; it does not tell the
  // requester that the TCP connection is already established.
  return P2P::Network::NetworkUtil::sendResponseOKCmd(requestId, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
