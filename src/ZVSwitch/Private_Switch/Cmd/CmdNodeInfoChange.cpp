#include "Private_Switch/Cmd/CmdNodeInfoChange.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdNodeInfoChange::CmdNodeInfoChange() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 131);
  setType(TYPE_ONEWAY);
}

CmdNodeInfoChange::~CmdNodeInfoChange() {}

void CmdNodeInfoChange::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdNodeInfoChange::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) { return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out); }

}  // namespace Switch
}  // namespace P2P
