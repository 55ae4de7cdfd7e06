#include "Private_Switch/Cmd/CmdGetOC.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <list>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/IndexTandem.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetOC::CmdGetOC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 103);
  setType(TYPE_REQUEST);
}

CmdGetOC::~CmdGetOC() {}

void CmdGetOC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetOC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetOC::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdGetOC::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdGetOC::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdGetOC::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

void CmdGetOC::setFreeCapability(uint8_t v) {
  getProtoTable().setField(60039, new ProtoAny(v));
}

uint8_t CmdGetOC::getFreeCapability() { return SwitchCmdField::getU8(getProtoTable(), 60039); }

void CmdGetOC::setBufIndex(uint64_t v) {
  getProtoTable().setField(60022, new ProtoAny(v));
}

uint64_t CmdGetOC::getBufIndex() { return SwitchCmdField::getU64(getProtoTable(), 60022); }

void CmdGetOC::setU32List(const std::vector<uint32_t>& v) {
  getProtoTable().setField(60054, new ProtoAny(v));
}

int CmdGetOC::getU32List(std::vector<uint32_t>& out) { return SwitchCmdField::getList(getProtoTable(), 60054, out); }

void CmdGetOC::setHasToken(uint8_t v) {
  getProtoTable().setField(60085, new ProtoAny(v));
}

uint8_t CmdGetOC::getHasToken() { return SwitchCmdField::getU8(getProtoTable(), 60085); }

void CmdGetOC::setToken(ACE_Message_Block* block) { getProtoTable().setField(60086, new ProtoAny(block)); }

int CmdGetOC::getToken(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60086, out); }

void CmdGetOC::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdGetOC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

void CmdGetOC::setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes) {
  getProtoTable().setField(60052, new ProtoAny(rs, nodes));
}

int CmdGetOC::getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out) {
  return SwitchCmdField::getNodeList(getProtoTable(), 60052, rs, out);
}

void CmdGetOC::setByteList(const std::vector<uint8_t>& v) {
  getProtoTable().setField(10008, new ProtoAny(v));
}

int CmdGetOC::getByteList(std::vector<uint8_t>& out) { return SwitchCmdField::getList(getProtoTable(), 10008, out); }

void CmdGetOC::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdGetOC::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

void CmdGetOC::setDestAddr(const P2P::Network::Proto_Addr& v) { m_destAddr = v; }

void CmdGetOC::setCandidateAddr(const ACE_INET_Addr& udp, const ACE_INET_Addr& tcp) {
  m_candidateUDP = udp;
  m_candidateTCP = tcp;
}

namespace {

// Unset addresses of this IPv6-enabled build are of another family.
bool hasIPv4(const ACE_INET_Addr& a) { return a.get_type() == AF_INET && a.get_ip_address() != 0; }

// The source point can serve other clients: it holds at least one piece.
bool canServe(FloodSPSmartPt& sp) {
  if (sp.empty()) return false;
  FloodSPBuffer* buffer = sp->getBuffer();
  return buffer != nullptr && buffer->getPICount(P2P::Network::IndexTandem(0, 0)) > 0;
}

}  // namespace

int CmdGetOC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  using P2P::Network::Proto_Addr;
  using P2P::System::ErrorCode;
  using SwitchCmdField::answerError;
  const uint32_t requestId = getRequestID();
  const std::string uuid = getSourceUUID();
  const bool atDC = getOP() == 1;
  NetServerInterface* nsi = nullptr;
  std::vector<Proto_Addr> rs;
  if (atDC) {
    nsi = Connector::instance()->getNetServerInterface();
    if (nsi == nullptr) return answerError(requestId, 3296, transport, addr);
    if (!nsi->isDC(uuid.c_str(), false)) return answerError(requestId, 3005, transport, addr);
    nsi->getRSList(uuid.c_str(), rs);
  } else {
    P2P::Network::NetworkController::instance()->getRSByUUID(uuid.c_str(), rs);
  }
  if (rs.empty()) return answerError(requestId, 3303, transport, addr);
  P2P::Network::NodeSmartPt node;
  if (getNode(rs, node) < 0 || node.node() == nullptr) return answerError(requestId, 3212, transport, addr);

  ACE_INET_Addr requester = SwitchCmdField::requesterOf(transport, addr);
  const bool differs = node.node()->getRemoteIntIP(rs) != requester.get_ip_address();
  Proto_Addr outside = node.node()->getRemoteAddr(rs);
  if (P2P::Network::NetworkUtil::updateNodeRemoteIP(transport, &requester, outside, false))
    node.node()->setRemoteAddr(rs, outside);

  Proto_Addr checking;
  FloodSPSmartPt sp;
  if (atDC) {
    if (nsi->getSourceRSAddr(uuid.c_str(), checking) < 0 || checking.getIntIP() == 0)
      return answerError(requestId, ErrorCode::TYPE_SWITCH, 4001, transport, addr);
  } else {
    FloodSPManager::instance()->getSP(uuid.c_str(), sp);
    if (!canServe(sp)) {
      DistController* dist = DistController::instance();
      DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
      if (seed != nullptr && seed->isIntegratedSrc(uuid.c_str()) && getRS() == 4) {
        const ErrorCode started = seed->receiveStartRequest(uuid.c_str(), 0);
        // Started, or already starting: the requester asks again.
        if (started() || started.getErrorCode() == 3249 || started.getErrorCode() == 3228)
          return answerError(requestId, ErrorCode::TYPE_SWITCH, 4004, transport, addr);
        return answerError(requestId, static_cast<unsigned short>(started.getType()),
                           static_cast<unsigned int>(started.getErrorCode()), transport, addr);
      }
      return answerError(requestId, 3228, transport, addr);
    }
    checking = rs.front();
  }

  const bool hasToken = getHasToken() != 0;
  ACE_Message_Block token;
  if (hasToken) getToken(token);
  Proto_Addr from;
  if (SwitchCmdField::tlTypeOf(transport) == P2P::Network::TransportLayer::TYPE_UDP)
    from.setUDPAddr(requester);
  else
    from.setTCPAddr(requester);
  if (!P2P::SecurityController::SCClient::instance()->verifyToken(hasToken ? &token : nullptr, rs, checking, from,
                                                                    differs))
    return answerError(requestId, 3286, transport, addr);

  std::vector<uint32_t> known;
  getU32List(known);
  const uint64_t index = getBufIndex();
  if (atDC) {
    std::list<uint32_t> excluded(known.begin(), known.end());
    nsi->addOCRequest(uuid.c_str(), node.node(), getRS(), getFreeCapability(), index, excluded, false, requestId,
                      transport, &requester);
    return 0;
  }
  FloodSPConnectionBase* connection = sp->getConnection();
  if (connection == nullptr || !connection->acceptsOCRequest()) return answerError(requestId, 3228, transport, addr);
  const int handled = connection->handleOCRequest(node.node(), getRS(), getFreeCapability(), index, known, requestId,
                                                  transport, requester);
  // A part that refuses answers nothing itself: the requester hears why.
  if (handled < 0) return answerError(requestId, static_cast<unsigned int>(-handled), transport, addr);
  return 0;
}

int CmdGetOC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                          ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  if (answer != nullptr && answer->getType() == TYPE_RESPONSE && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH &&
      answer->getCommandID() == 103) {
    CmdGetOC* got = dynamic_cast<CmdGetOC*>(answer);
    if (got != nullptr) {
      FloodSPSmartPt sp;
      FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp);
      const std::vector<P2P::Network::Proto_Addr> rs = SwitchCmdField::sourceRS(m_sourceUUID, sp.get());
      if (!rs.empty()) SwitchCmdField::storeAnsweredNodes(got->getProtoTable(), m_sourceUUID, rs);
      setResponseState(2);
      return 0;
    }
    ACE_INET_Addr peer;
    SwitchCmdField::serverOf(*this, addr, peer);
    ACE_ERROR((LM_ERROR, "[CmdGetOC::do_response]cmd cast error, peer: %C, src:%C\n",
               SwitchCmdField::ipPort(peer).c_str(), m_sourceUUID.c_str()));
  } else if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer)) {
    // The candidate has started serving the source: it is worth one more try.
    if (error->getErrorCode() == 4004 && (hasIPv4(m_candidateUDP) || hasIPv4(m_candidateTCP))) {
      FloodSPSmartPt sp;
      FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp);
      if (!sp.empty()) sp->addRelayCandidate(m_candidateUDP, m_candidateTCP);
    }
  }
  setResponseState(3);
  return -1;
}

}  // namespace Switch
}  // namespace P2P
