#include "Private_NetServer/cmd/CmdUnbindSrc.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdUnbindSrc::CmdUnbindSrc() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 234);
  setType(TYPE_REQUEST);
}

CmdUnbindSrc::~CmdUnbindSrc() {}

void CmdUnbindSrc::setRDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdUnbindSrc::getRDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

void CmdUnbindSrc::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdUnbindSrc::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

int CmdUnbindSrc::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RS, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
