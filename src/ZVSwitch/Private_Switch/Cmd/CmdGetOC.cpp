#include "Private_Switch/Cmd/CmdGetOC.h"

#include "Private_Network/ProtoAny.h"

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

}  // namespace Switch
}  // namespace P2P
