#include "Private_Switch/Cmd/CmdKickLink.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdKickLink::CmdKickLink() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 121);
  setType(TYPE_ONEWAY);
}

CmdKickLink::~CmdKickLink() {}

void CmdKickLink::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdKickLink::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

}  // namespace Switch
}  // namespace P2P
