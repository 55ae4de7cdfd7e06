#include "Private_Switch/Cmd/CmdPortalUnregister.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdPortalUnregister::CmdPortalUnregister() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 112);
  setType(TYPE_ONEWAY);
}

CmdPortalUnregister::~CmdPortalUnregister() {}

void CmdPortalUnregister::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdPortalUnregister::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdPortalUnregister::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdPortalUnregister::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdPortalUnregister::setTag(const char* v) {
  getProtoTable().setField(60041, new ProtoAny(v, false));
}

std::string CmdPortalUnregister::getTag() { return SwitchCmdField::getText(getProtoTable(), 60041); }

void CmdPortalUnregister::setU32List(const std::vector<uint32_t>& v) {
  getProtoTable().setField(60062, new ProtoAny(v));
}

int CmdPortalUnregister::getU32List(std::vector<uint32_t>& out) { return SwitchCmdField::getList(getProtoTable(), 60062, out); }

void CmdPortalUnregister::setInetAddrList(const std::vector<ACE_INET_Addr>& v) {
  getProtoTable().setField(60046, new ProtoAny(v));
}

int CmdPortalUnregister::getInetAddrList(std::vector<ACE_INET_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60046, out); }

}  // namespace Switch
}  // namespace P2P
