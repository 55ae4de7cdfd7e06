#include "Private_Switch/Cmd/CmdCheckOC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCheckOC::CmdCheckOC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 105);
  setType(TYPE_REQUEST);
}

CmdCheckOC::~CmdCheckOC() {}

void CmdCheckOC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCheckOC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCheckOC::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdCheckOC::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdCheckOC::setBufIndex(uint64_t v) {
  getProtoTable().setField(60022, new ProtoAny(v));
}

uint64_t CmdCheckOC::getBufIndex() { return SwitchCmdField::getU64(getProtoTable(), 60022); }

void CmdCheckOC::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdCheckOC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

void CmdCheckOC::setFreeCapability(uint8_t v) {
  getProtoTable().setField(60039, new ProtoAny(v));
}

uint8_t CmdCheckOC::getFreeCapability() { return SwitchCmdField::getU8(getProtoTable(), 60039); }

void CmdCheckOC::setResult(uint8_t v) {
  getProtoTable().setField(60023, new ProtoAny(v));
}

uint8_t CmdCheckOC::getResult() { return SwitchCmdField::getU8(getProtoTable(), 60023); }

void CmdCheckOC::setPeerUUID(const std::string& v) { m_peerUUID = v; }

}  // namespace Switch
}  // namespace P2P
