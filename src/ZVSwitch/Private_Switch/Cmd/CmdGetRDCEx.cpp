#include "Private_Switch/Cmd/CmdGetRDCEx.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetRDCEx::CmdGetRDCEx() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 100);
  setType(TYPE_REQUEST);
}

CmdGetRDCEx::~CmdGetRDCEx() {}

void CmdGetRDCEx::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetRDCEx::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetRDCEx::setHasToken(uint8_t v) {
  getProtoTable().setField(60085, new ProtoAny(v));
}

uint8_t CmdGetRDCEx::getHasToken() { return SwitchCmdField::getU8(getProtoTable(), 60085); }

void CmdGetRDCEx::setToken(ACE_Message_Block* block) {
  getProtoTable().setField(60086, new ProtoAny(block));
}

int CmdGetRDCEx::getToken(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60086, out); }

void CmdGetRDCEx::setDomainLimit(const wchar_t* v) {
  getProtoTable().setField(10023, new ProtoAny(v));
}

std::wstring CmdGetRDCEx::getDomainLimit() { return SwitchCmdField::getWText(getProtoTable(), 10023); }

void CmdGetRDCEx::setIPAddress(uint32_t v) {
  getProtoTable().setField(60003, new ProtoAny(v));
}

uint32_t CmdGetRDCEx::getIPAddress() { return SwitchCmdField::getU32(getProtoTable(), 60003); }

void CmdGetRDCEx::setPort(uint16_t v) {
  getProtoTable().setField(60005, new ProtoAny(v));
}

uint16_t CmdGetRDCEx::getPort() { return SwitchCmdField::getU16(getProtoTable(), 60005); }

void CmdGetRDCEx::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetRDCEx::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

void CmdGetRDCEx::setMtnBy(const char* v) {
  getProtoTable().setField(60009, new ProtoAny(v, false));
}

std::string CmdGetRDCEx::getMtnBy() { return SwitchCmdField::getText(getProtoTable(), 60009); }

void CmdGetRDCEx::setRegionCode(uint32_t v) {
  getProtoTable().setField(60010, new ProtoAny(v));
}

uint32_t CmdGetRDCEx::getRegionCode() { return SwitchCmdField::getU32(getProtoTable(), 60010); }

}  // namespace Switch
}  // namespace P2P
