#include "Private_Switch/Cmd/CmdGetDC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetDC::CmdGetDC() : m_rs(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 126);
  setType(TYPE_REQUEST);
}

CmdGetDC::~CmdGetDC() {}

void CmdGetDC::setSourceUUID(const char* v) {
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

}  // namespace Switch
}  // namespace P2P
