#include "Private_NetServer/cmd/CmdTestInfoRes.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdTestInfoRes::CmdTestInfoRes() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 231);
  setType(TYPE_ONEWAY);
}

CmdTestInfoRes::~CmdTestInfoRes() {}

void CmdTestInfoRes::setLine(const char* v) {
  getProtoTable().setField(60068, new ProtoAny(v, false));
}

std::string CmdTestInfoRes::getLine() {
  return SwitchCmdField::getText(getProtoTable(), 60068);
}

int CmdTestInfoRes::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
