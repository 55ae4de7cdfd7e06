#include "Private_Switch/Cmd/CmdGetPortal.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetPortal::CmdGetPortal() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 123);
  setType(TYPE_REQUEST);
}

CmdGetPortal::~CmdGetPortal() {}

void CmdGetPortal::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetPortal::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetPortal::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdGetPortal::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) { return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out); }

void CmdGetPortal::setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes) {
  getProtoTable().setField(60052, new ProtoAny(rs, nodes));
}

int CmdGetPortal::getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out) { return SwitchCmdField::getNodeList(getProtoTable(), 60052, rs, out); }

}  // namespace Switch
}  // namespace P2P
