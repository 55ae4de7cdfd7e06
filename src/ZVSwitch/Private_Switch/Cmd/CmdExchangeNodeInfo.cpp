#include "Private_Switch/Cmd/CmdExchangeNodeInfo.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdExchangeNodeInfo::CmdExchangeNodeInfo() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 154);
  setType(TYPE_REQUEST);
}

CmdExchangeNodeInfo::~CmdExchangeNodeInfo() {}

void CmdExchangeNodeInfo::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdExchangeNodeInfo::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdExchangeNodeInfo::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdExchangeNodeInfo::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

}  // namespace Switch
}  // namespace P2P
