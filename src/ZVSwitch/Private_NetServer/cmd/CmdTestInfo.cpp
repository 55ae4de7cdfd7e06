#include "Private_NetServer/cmd/CmdTestInfo.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdTestInfo::CmdTestInfo() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 230);
  setType(TYPE_ONEWAY);
}

CmdTestInfo::~CmdTestInfo() {}

void CmdTestInfo::setTestCode(uint16_t v) {
  getProtoTable().setField(60066, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdTestInfo::getTestCode() {
  return SwitchCmdField::getU16(getProtoTable(), 60066);
}

void CmdTestInfo::setArgument(const char* v) {
  getProtoTable().setField(60067, new ProtoAny(v, false));
}

std::string CmdTestInfo::getArgument() {
  return SwitchCmdField::getText(getProtoTable(), 60067);
}

int CmdTestInfo::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
