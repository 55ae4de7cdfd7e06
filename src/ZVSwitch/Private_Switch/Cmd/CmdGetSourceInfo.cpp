#include "Private_Switch/Cmd/CmdGetSourceInfo.h"

#include "Private_Network/Source.h"
#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetSourceInfo::CmdGetSourceInfo() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 102);
  setType(TYPE_REQUEST);
}

CmdGetSourceInfo::~CmdGetSourceInfo() {}

void CmdGetSourceInfo::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetSourceInfo::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetSourceInfo::setSource(P2P::Network::Source* v) {
  getProtoTable().setField(60088, new ProtoAny(v));
}

int CmdGetSourceInfo::getSource(P2P::Network::Source& out) { return SwitchCmdField::getSource(getProtoTable(), 60088, out); }

}  // namespace Switch
}  // namespace P2P
