#include "Private_Switch/Cmd/CmdRelayReport.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Ground/PushedPICodec.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Util/ByteReader.h"
#include "Private_Util/ByteWriter.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRelayReport::CmdRelayReport() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 129);
  setType(TYPE_REQUEST);
}

CmdRelayReport::~CmdRelayReport() {}

void CmdRelayReport::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdRelayReport::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdRelayReport::setPISet(ACE_Message_Block* block) {
  getProtoTable().setField(60087, new ProtoAny(block));
}

int CmdRelayReport::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdRelayReport::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRelayReport::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdRelayReport::setUUIDList(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdRelayReport::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

void CmdRelayReport::setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes) {
  getProtoTable().setField(60052, new ProtoAny(rs, nodes));
}

int CmdRelayReport::getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out) { return SwitchCmdField::getNodeList(getProtoTable(), 60052, rs, out); }

void CmdRelayReport::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdRelayReport::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

namespace {

using P2P::Network::Proto_Addr;

using P2P::Util::ByteReader;
using P2P::Util::ByteWriter;

void putAddr(ByteWriter& out, const Proto_Addr& a) {
  out.be32(a.getIntIP());
  out.be16(a.getTCPPort());
  out.be16(a.getUDPPort());
}

// All eight bytes or none.
bool readAddr(ByteReader& in, Proto_Addr& a) {
  uint32_t ip = 0;
  uint16_t tcp = 0, udp = 0;
  if (in.remaining() < 8 || !in.be32(ip) || !in.be16(tcp) || !in.be16(udp)) return false;
  a.setIP(ip);
  a.setTCPPort(tcp);
  a.setUDPPort(udp);
  return true;
}

}  // namespace

int CmdRelayReport::encodeAnswerBlock(const RSVec& rs, const Proto_Addr& dc, const std::vector<Proto_Addr>& otherDCs,
                                      const std::vector<Proto_Addr>& dropDCs, const std::vector<uint8_t>& roles,
                                      const std::vector<uint64_t>& positions,
                                      const std::vector<ACE_INET_Addr>& natAddrs, bool designated, std::string& out) {
  const Proto_Addr own = P2P::Network::NodeInformation::instance()->getRemoteAddr(rs);
  return encodeAnswerBlock(own, dc, otherDCs, dropDCs, roles, positions, natAddrs, designated, out);
}

int CmdRelayReport::encodeAnswerBlock(const Proto_Addr& ownAddr, const Proto_Addr& dc,
                                      const std::vector<Proto_Addr>& otherDCs, const std::vector<Proto_Addr>& dropDCs,
                                      const std::vector<uint8_t>& roles, const std::vector<uint64_t>& positions,
                                      const std::vector<ACE_INET_Addr>& natAddrs, bool designated, std::string& out) {
  out.clear();
  if (roles.size() != positions.size()) return -1;
  const bool withDC = dc.getIntIP() != 0 && !(dc == ownAddr);
  const size_t a = std::min<size_t>(otherDCs.size(), 7);
  const size_t b = std::min<size_t>(dropDCs.size(), 15);
  const size_t m = std::min<size_t>(roles.size(), 7);
  const size_t s = std::min<size_t>(natAddrs.size(), 31);
  out.reserve(2 + (withDC ? 8 : 0) + 8 * a + 8 * b + 9 * m + 6 * s + 1);
  ByteWriter w(out);
  w.u8(static_cast<uint8_t>((withDC ? 0x80 : 0) | (a << 4) | b));
  w.u8(static_cast<uint8_t>((m << 5) | s));
  if (withDC) putAddr(w, dc);
  for (size_t i = 0; i < a; ++i) putAddr(w, otherDCs[i]);
  for (size_t i = 0; i < b; ++i) putAddr(w, dropDCs[i]);
  for (size_t i = 0; i < m; ++i) {
    w.u8(roles[i]);
    w.be64(positions[i]);
  }
  for (size_t i = 0; i < s; ++i) {
    w.be32(natAddrs[i].get_ip_address());
    w.be16(natAddrs[i].get_port_number());
  }
  w.u8(designated ? 1 : 0);
  return 0;
}

int CmdRelayReport::decodeAnswerBlock(const uint8_t* data, size_t size, AnswerBlock& out) {
  out = AnswerBlock();
  ByteReader r(data, size);
  uint8_t f0 = 0, f1 = 0;
  bool ok = r.u8(f0) && r.u8(f1);
  if (ok && (f0 & 0x80) != 0) {
    out.hasDC = true;
    ok = readAddr(r, out.dcAddr);
  }
  const size_t a = (f0 >> 4) & 0x07, b = f0 & 0x0f, m = (f1 >> 5) & 0x07, s = f1 & 0x1f;
  for (size_t i = 0; ok && i < a; ++i) {
    out.otherDCs.emplace_back();
    ok = readAddr(r, out.otherDCs.back());
  }
  for (size_t i = 0; ok && i < b; ++i) {
    out.dropDCs.emplace_back();
    ok = readAddr(r, out.dropDCs.back());
  }
  for (size_t i = 0; ok && i < m; ++i) {
    uint8_t role = 0;
    uint64_t position = 0;
    ok = r.u8(role) && r.be64(position);
    out.roles.push_back(role);
    out.positions.push_back(position);
  }
  for (size_t i = 0; ok && i < s; ++i) {
    uint32_t ip = 0;
    uint16_t port = 0;
    ok = r.be32(ip) && r.be16(port);
    ACE_INET_Addr nat;
    nat.set(port, ip, 1, 0);
    out.natAddrs.push_back(nat);
  }
  if (!ok) {
    out = AnswerBlock();
    return -1;
  }
  // An older DC may end the block before the flag.
  if (r.remaining() > 0) r.u8(out.designated);
  return 0;
}

int CmdRelayReport::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  ACE_Message_Block info;
  if (getPISet(info) < 0) return SwitchCmdField::answerError(requestId, 3289, transport, addr);
  const std::string node = getNodeUUID();
  const std::string uuid = getSourceUUID();
  uint8_t stepKB = 0, gapA = 0, gapB = 0, freeCapability = 0, roleState = 0, dcoPri = 0, bufferValue = 0,
          partnerValue = 0;
  uint64_t firstIndex = 0, position = 0;
  bool flagL = false;
  TandemSet held;
  if (PushedPICodec::parsePushedLinkInfo(info, stepKB, firstIndex, position, gapA, gapB, freeCapability,
                                            roleState, dcoPri, flagL, bufferValue, partnerValue, held) < 0)
    return SwitchCmdField::answerError(requestId, 3221, transport, addr);

  Proto_Addr newDC;
  std::vector<Proto_Addr> added, removed;
  std::vector<uint8_t> roles;
  std::vector<uint64_t> positions;
  std::vector<P2P::Network::NodeInformation*> peers;
  std::vector<std::string> natUUIDs;
  std::vector<ACE_INET_Addr> natAddrs;
  bool chosen = false;
  const int result = nsi->relayReport(uuid.c_str(), node.c_str(), transport, addr, roleState, dcoPri, freeCapability,
                                      position, newDC, added, removed, roles, positions, peers, natUUIDs, natAddrs,
                                      chosen);
  // Each peer comes with a reference of ours.
  std::vector<P2P::Network::NodeSmartPt> nodes;
  for (P2P::Network::NodeInformation* peer : peers) {
    if (peer == nullptr) continue;
    nodes.emplace_back();
    nodes.back().setNode(peer, false);
  }
  if (result < 0) return SwitchCmdField::answerError(requestId, static_cast<unsigned int>(-result), transport, addr);
  if (natUUIDs.size() != natAddrs.size() || roles.size() != positions.size() || roles.size() != nodes.size() ||
      nodes.size() != peers.size()) {
    const int sent = P2P::Network::NetworkUtil::sendResponseErrorCmd(requestId, 90, 3289, transport, addr, nullptr,
                                                                     nullptr);
    return sent == -1 ? -1 : 1;
  }
  std::vector<Proto_Addr> rs;
  nsi->getRSList(uuid.c_str(), rs);
  std::string block;
  encodeAnswerBlock(rs, newDC, added, removed, roles, positions, natAddrs, chosen, block);
  ACE_INET_Addr requester;
  if (addr != nullptr)
    requester = *addr;
  else if (transport != nullptr)
    transport->getRemoteAddress_tl(requester);

  CmdRelayReport* answer = new CmdRelayReport();
  answer->setType(TYPE_RESPONSE);
  SwitchCmdField::setBytes(answer->getProtoTable(), 60087, block.data(), block.size());
  answer->setUUIDList(natUUIDs);
  answer->setNodeList(rs, nodes);
  answer->setInetAddr(requester);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdRelayReport::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer)) {
    const unsigned code = error->getErrorCode();
    if (error->getErrorType() == 20 && (code == 3008 || code == 3005)) {
      FloodSPSmartPt sp;
      if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) >= 0 && !sp.empty()) {
        // Not registered there (the DC restarted): register again.
        if (code == 3008)
          sp->trackDC(m_dcAddr);
        else
          sp->dropDC(m_dcAddr);
      }
      setResponseState(2);
      return 0;
    }
  }
  CmdRelayReport* got = answer != nullptr && answer->getType() == TYPE_RESPONSE &&
                                answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH && answer->getCommandID() == 129
                            ? dynamic_cast<CmdRelayReport*>(answer)
                            : nullptr;
  if (got == nullptr) {
    setResponseState(3);
    return 1;
  }
  std::vector<Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRSByUUID(m_sourceUUID.c_str(), rs);
  ACE_Message_Block raw;
  got->getPISet(raw);
  std::vector<std::string> natUUIDs;
  got->getUUIDList(natUUIDs);
  std::vector<P2P::Network::NodeSmartPt> nodes;
  got->getNodeList(rs, nodes);
  AnswerBlock block;
  if (decodeAnswerBlock(reinterpret_cast<const uint8_t*>(raw.rd_ptr()), raw.length(), block) < 0) {
    ACE_ERROR((LM_ERROR, "[CmdRelayReport::do_response]bad answer block from dc:%C, uuid:%C\n",
               m_dcAddr.getAddrStr(), m_sourceUUID.c_str()));
    setResponseState(3);
    return -1;
  }

  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) >= 0 && !sp.empty()) {
    sp->setDesignated(m_dcAddr, block.designated != 0);
    if (block.hasDC) sp->changeDC(block.dcAddr);
    if (!block.otherDCs.empty()) sp->addOtherDC(block.otherDCs);
    for (const Proto_Addr& drop : block.dropDCs) sp->dropDC(drop);
    FloodSPConnectionBase* connection = sp->getConnection();
    // Peers beyond the block's entries carry no role or position.
    const size_t tries = std::min(nodes.size(), block.roles.size());
    for (size_t i = 0; connection != nullptr && i < tries; ++i)
      if (nodes[i].node() != nullptr) connection->tryConnectNode(nodes[i].node(), block.roles[i], block.positions[i]);
  }
  SwitchServices* controller = switchServices();
  const size_t nat = std::min(natUUIDs.size(), block.natAddrs.size());
  for (size_t j = 0; controller != nullptr && j < nat; ++j) controller->addNATPass(rs, natUUIDs[j], block.natAddrs[j]);
  setResponseState(2);
  return 0;
}

int CmdRelayReport::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) >= 0 && !sp.empty()) {
    // Only the DC's designated relay tells the RDCs; every relay leaves it.
    if (sp->isDesignated(m_dcAddr)) sp->removeDC(m_dcAddr);
    sp->dropDC(m_dcAddr);
  }
  ACE_ERROR((LM_ERROR, "DC track, failed to report to dc:%C %u, timeout!", m_dcAddr.getAddrStr(),
             static_cast<unsigned>(m_dcAddr.getUDPPort())));
  setResponseState(3);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
