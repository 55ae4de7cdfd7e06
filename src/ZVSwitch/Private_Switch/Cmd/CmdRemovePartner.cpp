#include "Private_Switch/Cmd/CmdRemovePartner.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRemovePartner::CmdRemovePartner() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 142);
  setType(TYPE_ONEWAY);
}

CmdRemovePartner::~CmdRemovePartner() {}

}  // namespace Switch
}  // namespace P2P
