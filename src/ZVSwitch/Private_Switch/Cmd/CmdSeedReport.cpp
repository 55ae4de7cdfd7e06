#include "Private_Switch/Cmd/CmdSeedReport.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdSeedReport::CmdSeedReport() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 106);
  setType(TYPE_REQUEST);
}

CmdSeedReport::~CmdSeedReport() {}

void CmdSeedReport::setUUIDList(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdSeedReport::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

void CmdSeedReport::setFirewall(uint8_t v) {
  getProtoTable().setField(60020, new ProtoAny(v));
}

uint8_t CmdSeedReport::getFirewall() { return SwitchCmdField::getU8(getProtoTable(), 60020); }

void CmdSeedReport::setNATType(uint8_t v) {
  getProtoTable().setField(60017, new ProtoAny(v));
}

uint8_t CmdSeedReport::getNATType() { return SwitchCmdField::getU8(getProtoTable(), 60017); }

void CmdSeedReport::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdSeedReport::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdSeedReport::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdSeedReport::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdSeedReport::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdSeedReport::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

}  // namespace Switch
}  // namespace P2P
