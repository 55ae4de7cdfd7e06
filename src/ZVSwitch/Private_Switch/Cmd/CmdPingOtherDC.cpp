#include "Private_Switch/Cmd/CmdPingOtherDC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdPingOtherDC::CmdPingOtherDC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 133);
  setType(TYPE_REQUEST);
}

CmdPingOtherDC::~CmdPingOtherDC() {}

void CmdPingOtherDC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdPingOtherDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

}  // namespace Switch
}  // namespace P2P
