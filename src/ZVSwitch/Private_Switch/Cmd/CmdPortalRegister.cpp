#include "Private_Switch/Cmd/CmdPortalRegister.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdPortalRegister::CmdPortalRegister() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 124);
  setType(TYPE_REQUEST);
}

CmdPortalRegister::~CmdPortalRegister() {}

void CmdPortalRegister::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdPortalRegister::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdPortalRegister::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdPortalRegister::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) { return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out); }

void CmdPortalRegister::setTag(const char* v) {
  getProtoTable().setField(60041, new ProtoAny(v, false));
}

std::string CmdPortalRegister::getTag() { return SwitchCmdField::getText(getProtoTable(), 60041); }

void CmdPortalRegister::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdPortalRegister::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

void CmdPortalRegister::setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes) {
  getProtoTable().setField(60052, new ProtoAny(rs, nodes));
}

int CmdPortalRegister::getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out) { return SwitchCmdField::getNodeList(getProtoTable(), 60052, rs, out); }

void CmdPortalRegister::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdPortalRegister::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

}  // namespace Switch
}  // namespace P2P
