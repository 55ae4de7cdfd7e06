#include "Private_Switch/Cmd/CmdCDSStopDownload.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSStopDownload::CmdCDSStopDownload() : m_op(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 145);
  setType(TYPE_REQUEST);
}

CmdCDSStopDownload::~CmdCDSStopDownload() {}

void CmdCDSStopDownload::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCDSStopDownload::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCDSStopDownload::setOP(uint8_t v) {
  m_op = v;
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdCDSStopDownload::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdCDSStopDownload::setCDSAddr(const P2P::Network::Proto_Addr& v) { m_cdsAddr = v; }

}  // namespace Switch
}  // namespace P2P
