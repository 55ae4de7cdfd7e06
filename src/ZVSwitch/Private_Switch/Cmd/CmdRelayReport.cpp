#include "Private_Switch/Cmd/CmdRelayReport.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRelayReport::CmdRelayReport() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 129);
  setType(TYPE_REQUEST);
}

CmdRelayReport::~CmdRelayReport() {}

void CmdRelayReport::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdRelayReport::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdRelayReport::setPISet(ACE_Message_Block* block) {
  getProtoTable().setField(60087, new ProtoAny(block));
}

int CmdRelayReport::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdRelayReport::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRelayReport::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdRelayReport::setUUIDList(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdRelayReport::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

void CmdRelayReport::setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes) {
  getProtoTable().setField(60052, new ProtoAny(rs, nodes));
}

int CmdRelayReport::getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out) { return SwitchCmdField::getNodeList(getProtoTable(), 60052, rs, out); }

void CmdRelayReport::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdRelayReport::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

}  // namespace Switch
}  // namespace P2P
