#include "Private_Switch/Cmd/CmdGpDC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGpDC::CmdGpDC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 104);
  setType(TYPE_REQUEST);
}

CmdGpDC::~CmdGpDC() {}

void CmdGpDC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGpDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGpDC::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdGpDC::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

}  // namespace Switch
}  // namespace P2P
