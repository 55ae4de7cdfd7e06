#include "Private_NetServer/cmd/CmdTellDCOver.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdTellDCOver::CmdTellDCOver() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 232);
  setType(TYPE_REQUEST);
}

CmdTellDCOver::~CmdTellDCOver() {}

void CmdTellDCOver::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdTellDCOver::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

int CmdTellDCOver::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_DC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
