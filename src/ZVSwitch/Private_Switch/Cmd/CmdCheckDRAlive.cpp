#include "Private_Switch/Cmd/CmdCheckDRAlive.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCheckDRAlive::CmdCheckDRAlive() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 152);
  setType(TYPE_REQUEST);
}

CmdCheckDRAlive::~CmdCheckDRAlive() {}

void CmdCheckDRAlive::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCheckDRAlive::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCheckDRAlive::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdCheckDRAlive::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdCheckDRAlive::setCDSAddr(const P2P::Network::Proto_Addr& v) { m_cdsAddr = v; }

void CmdCheckDRAlive::setCapability(uint8_t high, uint8_t low) {
  getProtoTable().setField(60044, new ProtoAny(static_cast<uint16_t>(high << 8 | low)));
}

void CmdCheckDRAlive::getCapability(uint8_t& high, uint8_t& low) {
  if (getProtoTable().getField(60044) == nullptr) {
    high = low = 255;
    return;
  }
  const uint16_t both = SwitchCmdField::getU16(getProtoTable(), 60044);
  high = static_cast<uint8_t>(both >> 8);
  low = static_cast<uint8_t>(both & 0xFF);
}

}  // namespace Switch
}  // namespace P2P
