#include "Private_NetServer/cmd/CmdTellDCStart.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdTellDCStart::CmdTellDCStart() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 217);
  setType(TYPE_REQUEST);
}

CmdTellDCStart::~CmdTellDCStart() {}

void CmdTellDCStart::setDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdTellDCStart::getDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

void CmdTellDCStart::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdTellDCStart::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

int CmdTellDCStart::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETSERVER, ServerCmdReply::NO_DCO, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
