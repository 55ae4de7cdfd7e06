/*
 * Carries a relay's registration to the DC of a source and handles both ends of the exchange. At
 * the DC, do_request checks role, node, token and link information before it calls addRelay, then
 * answers at once or files a request that is answered later. At the requester, do_response or
 * do_error reports the outcome to the source point, which it finds through the uuid and DC address
 * kept in members. Both setSourceUUID and setDCAddr therefore have to be called before the command
 * is sent.
 */
#include "Private_Switch/Cmd/CmdAddRelay.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <list>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/Ground/PushedPICodec.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdAddRelay::CmdAddRelay() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 127);
  setType(TYPE_REQUEST);
}

CmdAddRelay::~CmdAddRelay() {}

// Keeps a member copy besides the field, because the answer handlers look up the source point by
// it. Null is kept as an empty string, which makes them skip that lookup.
void CmdAddRelay::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdAddRelay::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdAddRelay::setLinkInfo(ACE_Message_Block* block) { getProtoTable().setField(60087, new ProtoAny(block)); }

int CmdAddRelay::getLinkInfo(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdAddRelay::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdAddRelay::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

void CmdAddRelay::setHasToken(uint8_t v) {
  getProtoTable().setField(60085, new ProtoAny(v));
}

uint8_t CmdAddRelay::getHasToken() { return SwitchCmdField::getU8(getProtoTable(), 60085); }

void CmdAddRelay::setToken(ACE_Message_Block* block) { getProtoTable().setField(60086, new ProtoAny(block)); }

int CmdAddRelay::getToken(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60086, out); }

void CmdAddRelay::setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes) {
  getProtoTable().setField(60052, new ProtoAny(rs, nodes));
}

int CmdAddRelay::getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out) {
  return SwitchCmdField::getNodeList(getProtoTable(), 60052, rs, out);
}

void CmdAddRelay::setByteList(const std::vector<uint8_t>& v) {
  getProtoTable().setField(10008, new ProtoAny(v));
}

int CmdAddRelay::getByteList(std::vector<uint8_t>& out) { return SwitchCmdField::getList(getProtoTable(), 10008, out); }

void CmdAddRelay::setU32List(const std::vector<uint32_t>& v) {
  getProtoTable().setField(60054, new ProtoAny(v));
}

int CmdAddRelay::getU32List(std::vector<uint32_t>& out) { return SwitchCmdField::getList(getProtoTable(), 60054, out); }

// Stays in the member and is not written to the field table; the answer handlers use it to tell
// which DC the outcome belongs to.
void CmdAddRelay::setDCAddr(const P2P::Network::Proto_Addr& v) { m_dcAddr = v; }

// The checks run in order of dependency: the root server list is needed to decode the node, and
// the node to compare its address for the token check. A failed check returns at once, so addRelay
// sees only requests that passed them all.
int CmdAddRelay::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  using P2P::Network::Proto_Addr;
  using SwitchCmdField::answerError;
  const uint32_t requestId = getRequestID();
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return answerError(requestId, 3296, transport, addr);
  const std::string uuid = getSourceUUID();
  if (!nsi->isDC(uuid.c_str(), true)) return answerError(requestId, 3005, transport, addr);
  std::vector<Proto_Addr> rs;
  nsi->getRSList(uuid.c_str(), rs);
  if (rs.empty()) return answerError(requestId, 3303, transport, addr);
  P2P::Network::NodeSmartPt node;
  if (getNode(rs, node) < 0 || node.node() == nullptr) return answerError(requestId, 3212, transport, addr);

  ACE_INET_Addr requester = SwitchCmdField::requesterOf(transport, addr);
  const bool udp = SwitchCmdField::tlTypeOf(transport) == P2P::Network::TransportLayer::TYPE_UDP;
  // Compares the outside IP the node states with the one observed. A difference is no refusal by
  // itself; it is passed to verifyToken.
  const bool differs = node.node()->getRemoteIntIP(rs) != requester.get_ip_address();
  // A NAT can map the UDP socket to a port the node does not know, so when the IPs agree the
  // observed port is taken. Over TCP the observed port belongs to a different socket and is left
  // out.
  if (!differs && udp) node.node()->setRemoteUDPPort(rs, requester.get_port_number());

  Proto_Addr dc;
  // This address selects the key the token is checked against, so the request ends here when it is
  // missing or zero.
  if (nsi->getSourceRSAddr(uuid.c_str(), dc) < 0 || dc.getIntIP() == 0)
    return answerError(requestId, P2P::System::ErrorCode::TYPE_SWITCH, 4001, transport, addr);
  const bool hasToken = getHasToken() != 0;
  ACE_Message_Block token;
  if (hasToken) getToken(token);
  Proto_Addr from;
  if (udp)
    from.setUDPAddr(requester);
  else
    from.setTCPAddr(requester);
  // Null tells verifyToken that the request flagged no token, as distinct from an empty block.
  if (!P2P::SecurityController::SCClient::instance()->verifyToken(hasToken ? &token : nullptr, rs, dc, from,
                                                                    differs))
    return answerError(requestId, 3286, transport, addr);

  ACE_Message_Block info;
  if (getLinkInfo(info) < 0) return answerError(requestId, 3289, transport, addr);
  uint8_t stepKB = 0, gapA = 0, gapB = 0, freeCapability = 0, roleState = 0, dcoPri = 0, bufferValue = 0,
          partnerValue = 0;
  uint64_t firstIndex = 0, position = 0;
  bool flagL = false;
  TandemSet set;
  // The outputs are used only after a result of 0. Role state, DCO priority, free capability and
  // position go on to the registration; the other values are dropped.
  if (PushedPICodec::parsePushedLinkInfo(info, stepKB, firstIndex, position, gapA, gapB, freeCapability,
                                            roleState, dcoPri, flagL, bufferValue, partnerValue, set) != 0)
    return answerError(requestId, 3221, transport, addr);

  // A negative result doubles as the error code: -3221, for example, would be answered as 3221.
  const int added = nsi->addRelay(uuid.c_str(), node.node(), roleState, dcoPri, freeCapability, position);
  if (added < 0) {
    // A DC that has just handed its source over stays silent: the requester
    // learns the new DC from its report.
    if (!nsi->isDC(uuid.c_str(), true) && (nsi->isDC(uuid.c_str(), false) || nsi->isDCO(uuid.c_str(), false)))
      return -1;
    return answerError(requestId, static_cast<unsigned int>(-added), transport, addr);
  }

  std::vector<uint32_t> known;
  getU32List(known);
  // Only a list holding a single 0 takes this short way and gets two empty lists. An empty list,
  // or one such as [0, 7], goes on to the request filed below.
  if (known.size() == 1 && known[0] == 0) {
    CmdAddRelay* answer = new CmdAddRelay();
    answer->setNodeList(rs, std::vector<P2P::Network::NodeSmartPt>());
    answer->setByteList(std::vector<uint8_t>());
    return P2P::Network::NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
  }
  std::list<uint32_t> excluded(known.begin(), known.end());
  // The request id, transport and requester address go along because the answer is sent after this
  // method has returned; the 0 below reports that none was sent here.
  nsi->addOCRequest(uuid.c_str(), node.node(), roleState, freeCapability, position, excluded, true, requestId,
                    transport, &requester);
  return 0;
}

// Reports the outcome to the source point, if it still exists, and stores the answered nodes only
// on success.
int CmdAddRelay::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                             ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  FloodSPSmartPt sp;
  if (!m_sourceUUID.empty()) FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp);
  // The null test has to come first. The closing dynamic_cast establishes the class that the
  // static_cast further down relies on, which the id alone would not.
  const bool success = answer != nullptr && answer->getType() == TYPE_RESPONSE &&
                       answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH && answer->getCommandID() == 127 &&
                       dynamic_cast<CmdAddRelay*>(answer) != nullptr;
  if (!success) {
    // A null answer makes this cast null too and so takes the branch without error details.
    if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer)) {
      // The node asked is no DC of the source (any more).
      if (error->getErrorType() == 20 && error->getErrorCode() == 3005 && !sp.empty()) {
        sp->adoptDC(m_dcAddr, true);
        sp->removeDC(m_dcAddr);
      }
      ACE_ERROR((LM_ERROR, "[CmdAddRelay::do_response]Failed to add Relay, error code:%u.\n",
                 static_cast<unsigned>(error->getErrorCode())));
    } else {
      ACE_ERROR((LM_ERROR, "[CmdAddRelay::do_response]Failed to add Relay, no error info.\n"));
    }
  }
  // Runs for both outcomes, with the second argument true on failure. A DC address whose IP is 0
  // is skipped.
  if (!sp.empty() && m_dcAddr.getIntIP() != 0) sp->adoptDC(m_dcAddr, !success);
  // Returns before the cast below, since a failed answer can be null or of another class.
  if (!success) {
    setResponseState(3);
    return 0;
  }
  CmdAddRelay* got = static_cast<CmdAddRelay*>(answer);
  SwitchCmdField::storeAnsweredNodes(got->getProtoTable(), m_sourceUUID,
                                     SwitchCmdField::sourceRS(m_sourceUUID, sp.get()));
  setResponseState(2);
  return 0;
}

// Gives the source point the same failure signal as a refused answer, but does not call removeDC.
// State 3 is set even when the source point is gone.
int CmdAddRelay::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  if (!m_sourceUUID.empty() && m_dcAddr.getIntIP() != 0) {
    FloodSPSmartPt sp;
    FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp);
    if (!sp.empty()) sp->adoptDC(m_dcAddr, true);
  }
  setResponseState(3);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
