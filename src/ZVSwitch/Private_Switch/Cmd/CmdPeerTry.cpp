#include "Private_Switch/Cmd/CmdPeerTry.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdPeerTry::CmdPeerTry() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 137);
  setType(TYPE_REQUEST);
}

CmdPeerTry::~CmdPeerTry() {}

void CmdPeerTry::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdPeerTry::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdPeerTry::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdPeerTry::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) { return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out); }

}  // namespace Switch
}  // namespace P2P
