#include "Private_Switch/Cmd/CmdAddRelay.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdAddRelay::CmdAddRelay() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 127);
  setType(TYPE_REQUEST);
}

CmdAddRelay::~CmdAddRelay() {}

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

void CmdAddRelay::setDCAddr(const P2P::Network::Proto_Addr& v) { m_dcAddr = v; }

}  // namespace Switch
}  // namespace P2P
