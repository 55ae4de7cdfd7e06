#include "Private_NetServer/cmd/CmdStartSeed.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdStartSeed::CmdStartSeed() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 202);
  setType(TYPE_REQUEST);
}

CmdStartSeed::~CmdStartSeed() {}

void CmdStartSeed::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdStartSeed::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdStartSeed::setStartKind(uint8_t v) {
  getProtoTable().setField(20000, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdStartSeed::getStartKind() {
  return SwitchCmdField::getU8(getProtoTable(), 20000);
}

int CmdStartSeed::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETSERVER, ServerCmdReply::NO_SWITCH_INTERFACE, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
