#include "Private_NetServer/cmd/CmdSendNofirewall.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdSendNofirewall::CmdSendNofirewall() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 225);
  setType(TYPE_REQUEST);
}

CmdSendNofirewall::~CmdSendNofirewall() {}

void CmdSendNofirewall::setPriority(uint8_t v) {
  getProtoTable().setField(60023, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdSendNofirewall::getPriority() {
  return SwitchCmdField::getU8(getProtoTable(), 60023);
}

void CmdSendNofirewall::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdSendNofirewall::getNodeAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

void CmdSendNofirewall::setRSVec(std::vector<P2P::Network::Proto_Addr>& rs) { setRSVec(60081, rs); }

void CmdSendNofirewall::getRSVec(std::vector<P2P::Network::Proto_Addr>& out) { getRSVec(60081, 2012, out); }

int CmdSendNofirewall::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_DC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
