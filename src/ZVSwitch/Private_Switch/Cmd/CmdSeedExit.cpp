#include "Private_Switch/Cmd/CmdSeedExit.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdSeedExit::CmdSeedExit() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 111);
  setType(TYPE_ONEWAY);
}

CmdSeedExit::~CmdSeedExit() {}

void CmdSeedExit::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdSeedExit::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

}  // namespace Switch
}  // namespace P2P
