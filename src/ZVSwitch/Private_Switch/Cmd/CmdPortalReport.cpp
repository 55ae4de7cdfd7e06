#include "Private_Switch/Cmd/CmdPortalReport.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdPortalReport::CmdPortalReport() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 109);
  setType(TYPE_REQUEST);
}

CmdPortalReport::~CmdPortalReport() {}

void CmdPortalReport::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdPortalReport::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdPortalReport::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdPortalReport::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdPortalReport::setCurIndex(uint64_t v) {
  getProtoTable().setField(60021, new ProtoAny(v));
}

uint64_t CmdPortalReport::getCurIndex() { return SwitchCmdField::getU64(getProtoTable(), 60021); }

void CmdPortalReport::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdPortalReport::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

void CmdPortalReport::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdPortalReport::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

}  // namespace Switch
}  // namespace P2P
