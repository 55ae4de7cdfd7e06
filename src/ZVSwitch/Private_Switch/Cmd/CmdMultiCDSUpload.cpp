#include "Private_Switch/Cmd/CmdMultiCDSUpload.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdMultiCDSUpload::CmdMultiCDSUpload() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 149);
  setType(TYPE_REQUEST);
}

CmdMultiCDSUpload::~CmdMultiCDSUpload() {}

void CmdMultiCDSUpload::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdMultiCDSUpload::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdMultiCDSUpload::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdMultiCDSUpload::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdMultiCDSUpload::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdMultiCDSUpload::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdMultiCDSUpload::setSpeedKB(uint32_t v) {
  getProtoTable().setField(10018, new ProtoAny(v));
}

uint32_t CmdMultiCDSUpload::getSpeedKB() { return SwitchCmdField::getU32(getProtoTable(), 10018); }

void CmdMultiCDSUpload::setStateCode(uint16_t v) {
  getProtoTable().setField(10007, new ProtoAny(v));
}

uint16_t CmdMultiCDSUpload::getStateCode() { return SwitchCmdField::getU16(getProtoTable(), 10007); }

}  // namespace Switch
}  // namespace P2P
