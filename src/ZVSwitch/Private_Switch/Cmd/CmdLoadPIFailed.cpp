#include "Private_Switch/Cmd/CmdLoadPIFailed.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdLoadPIFailed::CmdLoadPIFailed() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 132);
  setType(TYPE_REQUEST);
}

CmdLoadPIFailed::~CmdLoadPIFailed() {}

void CmdLoadPIFailed::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdLoadPIFailed::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdLoadPIFailed::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdLoadPIFailed::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdLoadPIFailed::setPIRange(const P2P::Network::IndexTandem& v) {
  getProtoTable().setField(60049, new ProtoAny(v));
}

int CmdLoadPIFailed::getPIRange(P2P::Network::IndexTandem& out) { return SwitchCmdField::getRange(getProtoTable(), 60049, out); }

}  // namespace Switch
}  // namespace P2P
