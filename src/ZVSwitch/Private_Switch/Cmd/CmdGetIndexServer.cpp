#include "Private_Switch/Cmd/CmdGetIndexServer.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetIndexServer::CmdGetIndexServer() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 110);
  setType(TYPE_REQUEST);
}

CmdGetIndexServer::~CmdGetIndexServer() {}

void CmdGetIndexServer::setCount(uint8_t v) {
  getProtoTable().setField(60002, new ProtoAny(v));
}

uint8_t CmdGetIndexServer::getCount() { return SwitchCmdField::getU8(getProtoTable(), 60002); }

void CmdGetIndexServer::setAddrList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetIndexServer::getAddrList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

void CmdGetIndexServer::setIndexServerList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60048, new ProtoAny(v));
}

int CmdGetIndexServer::getIndexServerList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60048, out); }

}  // namespace Switch
}  // namespace P2P
