#include "Private_Switch/Cmd/CmdRemoveDC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRemoveDC::CmdRemoveDC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 128);
  setType(TYPE_REQUEST);
}

CmdRemoveDC::~CmdRemoveDC() {}

void CmdRemoveDC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRemoveDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdRemoveDC::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRemoveDC::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdRemoveDC::setDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdRemoveDC::getDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

}  // namespace Switch
}  // namespace P2P
