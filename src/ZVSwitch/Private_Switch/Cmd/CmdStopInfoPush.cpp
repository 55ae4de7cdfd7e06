#include "Private_Switch/Cmd/CmdStopInfoPush.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdStopInfoPush::CmdStopInfoPush() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 151);
  setType(TYPE_ONEWAY);
}

CmdStopInfoPush::~CmdStopInfoPush() {}

}  // namespace Switch
}  // namespace P2P
