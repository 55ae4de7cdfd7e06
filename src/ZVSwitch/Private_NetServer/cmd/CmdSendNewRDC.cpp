#include "Private_NetServer/cmd/CmdSendNewRDC.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdSendNewRDC::CmdSendNewRDC() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 236);
  setType(TYPE_REQUEST);
}

CmdSendNewRDC::~CmdSendNewRDC() {}

void CmdSendNewRDC::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdSendNewRDC::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdSendNewRDC::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdSendNewRDC::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdSendNewRDC::setInList(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdSendNewRDC::getInList() {
  return SwitchCmdField::getU8(getProtoTable(), 60040);
}

int CmdSendNewRDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RDC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
