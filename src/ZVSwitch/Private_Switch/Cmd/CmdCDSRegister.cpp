#include "Private_Switch/Cmd/CmdCDSRegister.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSRegister::CmdCDSRegister() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 134);
  setType(TYPE_REQUEST);
}

CmdCDSRegister::~CmdCDSRegister() {}

void CmdCDSRegister::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdCDSRegister::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

void CmdCDSRegister::setUUIDList(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdCDSRegister::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

void CmdCDSRegister::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdCDSRegister::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

void CmdCDSRegister::setName(const char* v) {
  getProtoTable().setField(10006, new ProtoAny(v, false));
}

std::string CmdCDSRegister::getName() { return SwitchCmdField::getText(getProtoTable(), 10006); }

void CmdCDSRegister::setCDSAddr(const P2P::Network::Proto_Addr& v) { m_cdsAddr = v; }

}  // namespace Switch
}  // namespace P2P
