#include "Private_Switch/Cmd/CmdRelayExit.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRelayExit::CmdRelayExit() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 130);
  setType(TYPE_ONEWAY);
}

CmdRelayExit::~CmdRelayExit() {}

void CmdRelayExit::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdRelayExit::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdRelayExit::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRelayExit::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

}  // namespace Switch
}  // namespace P2P
