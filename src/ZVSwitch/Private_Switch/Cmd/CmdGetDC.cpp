/*
 * Carries one question and its answer about where a source can be downloaded from; the same class
 * serves as both. The requester fills the field table and sends the command, an RDC of the source
 * runs do_request, where the net server interface makes the choice, and a second CmdGetDC takes
 * the result back. The requester's original object then receives that answer in do_response and
 * hands its parts to the source point found by uuid. It relies on its own copies of the source
 * uuid and role, so both setters must run before sending.
 */
#include "Private_Switch/Cmd/CmdGetDC.h"

#include <ace/Log_Msg.h>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Switch/Ground/PortalStart.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetDC::CmdGetDC() : m_rs(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 126);
  setType(TYPE_REQUEST);
}

CmdGetDC::~CmdGetDC() {}

void CmdGetDC::setSourceUUID(const char* v) {
  // do_response and do_error find the source through this copy, not through the field table. An
  // empty copy makes do_response skip the source point lookup and end in state 3.
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetDC::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdGetDC::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdGetDC::setMtnBy(const char* v) {
  getProtoTable().setField(60009, new ProtoAny(v, false));
}

std::string CmdGetDC::getMtnBy() { return SwitchCmdField::getText(getProtoTable(), 60009); }

void CmdGetDC::setRegionCode(uint32_t v) {
  getProtoTable().setField(60010, new ProtoAny(v));
}

uint32_t CmdGetDC::getRegionCode() { return SwitchCmdField::getU32(getProtoTable(), 60010); }

void CmdGetDC::setDCMode(uint8_t v) {
  getProtoTable().setField(10002, new ProtoAny(v));
}

uint8_t CmdGetDC::getDCMode() { return SwitchCmdField::getU8(getProtoTable(), 10002); }

void CmdGetDC::setRS(uint8_t v) {
  // Kept because do_response compares the role sent with the role answered. Without a call it
  // stays 0, which matches neither promotion pair there.
  m_rs = v;
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdGetDC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

void CmdGetDC::setTag(const char* v) {
  getProtoTable().setField(60041, new ProtoAny(v, false));
}

std::string CmdGetDC::getTag() { return SwitchCmdField::getText(getProtoTable(), 60041); }

void CmdGetDC::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdGetDC::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdGetDC::setFirewall(uint8_t v) {
  getProtoTable().setField(60020, new ProtoAny(v));
}

uint8_t CmdGetDC::getFirewall() { return SwitchCmdField::getU8(getProtoTable(), 60020); }

void CmdGetDC::setNATType(uint8_t v) {
  getProtoTable().setField(60017, new ProtoAny(v));
}

uint8_t CmdGetDC::getNATType() { return SwitchCmdField::getU8(getProtoTable(), 60017); }

void CmdGetDC::setDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetDC::getDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

void CmdGetDC::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60048, new ProtoAny(v));
}

int CmdGetDC::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60048, out); }

// Relay lists are plain socket addresses with one field per protocol, while the DC and RDC lists
// carry Proto_Addr, which holds a UDP and a TCP address together.
void CmdGetDC::setUDPRelayList(const std::vector<ACE_INET_Addr>& v) {
  getProtoTable().setField(10000, new ProtoAny(v));
}

int CmdGetDC::getUDPRelayList(std::vector<ACE_INET_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 10000, out); }

void CmdGetDC::setTCPRelayList(const std::vector<ACE_INET_Addr>& v) {
  getProtoTable().setField(10001, new ProtoAny(v));
}

int CmdGetDC::getTCPRelayList(std::vector<ACE_INET_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 10001, out); }

void CmdGetDC::setCurIndex(uint64_t v) {
  getProtoTable().setField(60021, new ProtoAny(v));
}

uint64_t CmdGetDC::getCurIndex() { return SwitchCmdField::getU64(getProtoTable(), 60021); }

void CmdGetDC::setIndexBase(uint64_t v) {
  getProtoTable().setField(60072, new ProtoAny(v));
}

uint64_t CmdGetDC::getIndexBase() { return SwitchCmdField::getU64(getProtoTable(), 60072); }

void CmdGetDC::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdGetDC::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

namespace {

using P2P::Network::Proto_Addr;

// allocateDC hands out relays as Proto_Addr but the relay fields take ACE_INET_Addr. One entry
// comes out for each that goes in, in the same order, so an empty list stays empty.
std::vector<ACE_INET_Addr> udpAddrs(const std::vector<Proto_Addr>& list) {
  std::vector<ACE_INET_Addr> out;
  for (const Proto_Addr& a : list) out.push_back(a.getUDPAddr());
  return out;
}

std::vector<ACE_INET_Addr> tcpAddrs(const std::vector<Proto_Addr>& list) {
  std::vector<ACE_INET_Addr> out;
  for (const Proto_Addr& a : list) out.push_back(a.getTCPAddr());
  return out;
}

}  // namespace

// Refuses first, then allocates, then answers. A refusal returns what answerError gives; otherwise
// the result is 1 once the answer is sent and -1 if sending fails.
int CmdGetDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  ACE_INET_Addr requester = SwitchCmdField::requesterOf(transport, addr);
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) {
    ACE_ERROR((LM_ERROR, "[CmdGetDC::do_request]nsi is null\n"));
    return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  }
  const std::string uuid = getSourceUUID();
  if (!nsi->isRDC(uuid.c_str())) {
    ACE_ERROR((LM_ERROR, "[CmdGetDC::do_request]not rdc,uuid:%C\n", uuid.c_str()));
    return SwitchCmdField::answerError(requestId, 3006, transport, addr);
  }
  const std::string nodeUUID = getNodeUUID();
  const uint8_t dcMode = getDCMode();
  const uint8_t role = getRS();
  const std::string tag = getTag();
  const std::string mtnBy = getMtnBy();
  const uint32_t region = getRegionCode();
  const uint8_t firewall = getFirewall();
  const uint8_t natType = getNATType();
  Proto_Addr node = getNodeAddr();
  // Has to run before allocateDC, which takes node as the requester's address and would otherwise
  // work with the address exactly as declared.
  P2P::Network::NetworkUtil::updateNodeRemoteIP(transport, &requester, node, false);

  uint8_t answerRole = 0;
  // Preset because these outputs are sent even when allocateDC returns a negative result but names
  // RDCs.
  uint64_t pieceIndex = 0, indexBase = 0;
  std::vector<Proto_Addr> dcs, udpRelays, tcpRelays, rdcs;
  const int result =
      nsi->allocateDC(uuid.c_str(), nodeUUID.c_str(), dcMode, role, tag.c_str(), node, mtnBy.c_str(), region,
                      firewall, natType, answerRole, pieceIndex, indexBase, dcs, udpRelays, tcpRelays, rdcs);
  // RDCs named instead are an answer too: the requester asks them.
  if (result < 0 && rdcs.empty()) {
    ACE_ERROR((LM_ERROR, "[CmdGetDC::do_request]fail,uuid:%C\n", uuid.c_str()));
    // Codes travel as positive numbers: a result of -3006 goes out as 3006. The same result with
    // one address in rdcs does not get here and is answered with a CmdGetDC.
    return SwitchCmdField::answerError(requestId, static_cast<unsigned int>(-result), transport, addr);
  }
  CmdGetDC* answer = new CmdGetDC();
  answer->setRS(answerRole);
  answer->setCurIndex(pieceIndex);
  answer->setDCList(dcs);
  answer->setUDPRelayList(udpAddrs(udpRelays));
  answer->setTCPRelayList(tcpAddrs(tcpRelays));
  answer->setIndexBase(indexBase);
  answer->setRDCList(rdcs);
  // Lets the requester notice that its outside address has changed; do_response passes it to
  // checkRemoteIPChange.
  answer->setInetAddr(requester);
  return P2P::Network::NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
}

// The order is fixed: note the server, sort out the kind of answer, report the address seen, then
// feed the source point. State 2 is set only after all parts are handed over, and each failure
// ends in state 3 with -1.
int CmdGetDC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                          ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  ACE_INET_Addr server;
  // Runs before the answer is examined, so a server that replies with an error is noted as having
  // answered too. do_error passes false in the same place.
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, true, &server);
  const std::string from = known ? SwitchCmdField::ipPort(server) : "unk";
  FloodSPSmartPt sp;
  if (!m_sourceUUID.empty()) FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp);

  CmdGetDC* got = nullptr;
  // Type, prefix and id must all match before the cast is tried. A null answer fails this test and
  // the next, since dynamic_cast of null gives null, and ends in the branch without error info.
  if (answer != nullptr && answer->getType() == TYPE_RESPONSE && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH &&
      answer->getCommandID() == 126) {
    got = dynamic_cast<CmdGetDC*>(answer);
    if (got == nullptr) ACE_ERROR((LM_ERROR, "[CmdGetDC::do_response]Failed to get DC, cast Err\n"));
  } else if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer)) {
    ACE_ERROR((LM_ERROR, "[CmdGetDC::do_response]Failed to get DC from:%C, src:%C, error code:%u.\n", from.c_str(),
               m_sourceUUID.c_str(), static_cast<unsigned>(error->getErrorCode())));
  } else {
    ACE_ERROR((LM_ERROR, "[CmdGetDC::do_response]Failed to get DC from:%C, src:%C, no error info.\n", from.c_str(),
               m_sourceUUID.c_str()));
  }
  // Common exit for the three failures above, each of which has already logged its own reason.
  if (got == nullptr) {
    setResponseState(3);
    return -1;
  }

  ACE_INET_Addr seen;
  // Comes before the check of sp, so a changed outside address is still noticed when the source
  // point is already gone.
  if (got->getInetAddr(seen)) {
    std::vector<Proto_Addr> rs = SwitchCmdField::sourceRS(m_sourceUUID, sp.get());
    SwitchServices* controller = switchServices();
    if (controller != nullptr) controller->checkRemoteIPChange(rs, transport, seen, nullptr, nullptr);
  }
  if (sp.empty()) {
    ACE_ERROR((LM_ERROR, "[CmdGetDC::do_response]Failed to get DC, sp Err\n"));
    setResponseState(3);
    return -1;
  }

  const uint8_t answeredRole = got->getRS();
  // The index base matters to the portal only, so it is passed on just for an answered role of 1,
  // under the source's uuid.
  if (answeredRole == 1) {
    PortalStart* portal = Connector::instance()->getPortalStart();
    if (portal != nullptr) portal->setIndexBase(m_sourceUUID.c_str(), got->getIndexBase());
  }
  FloodSPRoleSwitch* role = sp->getRoleSwitch();
  // Goes by the role held until now, because setRoleCode runs further down. A source point without
  // a role object takes the piece index as well.
  if (role == nullptr || !role->isPortalRole()) sp->setDCInfo(got->getCurIndex());

  std::vector<Proto_Addr> dcs, rdcs;
  got->getDCList(dcs);
  sp->addOtherDC(dcs);
  std::vector<ACE_INET_Addr> udp, tcp;
  got->getUDPRelayList(udp);
  got->getTCPRelayList(tcp);
  sp->setRelayCandidates(udp, tcp);

  // Only the RDC's promotion of a downloading requester changes its role.
  const uint8_t sent = m_rs;
  // Compares with the role sent in this request, not with the current one. Sent 1 and answered 3,
  // or sent 2 and answered 4, pass; sent 1 and answered 4 changes nothing.
  if (role != nullptr && answeredRole != sent &&
      ((sent == 1 && answeredRole == 3) || (sent == 2 && answeredRole == 4))) {
    // Only the half that matches the transport is filled in. With an unknown server the address
    // stays as constructed, and the role is still switched.
    Proto_Addr rdc;
    if (known && SwitchCmdField::tlTypeOf(transport) == P2P::Network::TransportLayer::TYPE_UDP)
      rdc.setUDPAddr(server);
    else if (known)
      rdc.setTCPAddr(server);
    role->setRoleCode(answeredRole, rdc);
  }

  got->getRDCList(rdcs);
  if (!rdcs.empty()) {
    // The new list must be in place before getDC runs, so that the follow-up question can go to
    // the RDCs just named.
    sp->getRdcManager().setRDC(rdcs, false);
    // RDCs not asked lately are asked at once.
    sp->getDC(false);
  }
  setResponseState(2);
  return 0;
}

int CmdGetDC::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr server;
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, false, &server);
  // The string made by ipPort is a temporary that lives until the log call ends, so its c_str()
  // may be used here but not stored.
  ACE_ERROR((LM_ERROR, "[CmdGetDC::do_error]Failed to get DC from:%C, src:%C, timeout!\n",
             known ? SwitchCmdField::ipPort(server).c_str() : "unk", m_sourceUUID.c_str()));
  // The failure shows in the state only; the return value is 0.
  setResponseState(3);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
