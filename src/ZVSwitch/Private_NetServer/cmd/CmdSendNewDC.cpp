#include "Private_NetServer/cmd/CmdSendNewDC.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdSendNewDC::CmdSendNewDC() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 209);
  setType(TYPE_ONEWAY);
}

CmdSendNewDC::~CmdSendNewDC() {}

void CmdSendNewDC::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdSendNewDC::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdSendNewDC::setNewDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdSendNewDC::getNewDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

int CmdSendNewDC::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
