#include "Private_Switch/Cmd/CmdGetNodeUUID.h"

#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetNodeUUID::CmdGetNodeUUID() : CmdGetNodeUUID(153) {}

CmdGetNodeUUID::CmdGetNodeUUID(uint16_t id) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, id);
  setType(TYPE_REQUEST);
}

CmdGetNodeUUID::~CmdGetNodeUUID() {}

void CmdGetNodeUUID::setNodeUUID(const char* uuid) { getProtoTable().setField(60001, new ProtoAny(uuid, true)); }

std::string CmdGetNodeUUID::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdGetNodeUUID::setDestAddr(const P2P::Network::Proto_Addr& addr) { m_destAddr = addr; }

void CmdGetNodeUUID::setNodeAddr(const P2P::Network::Proto_Addr& addr) {
  getProtoTable().setField(60008, new ProtoAny(addr));
}

P2P::Network::Proto_Addr CmdGetNodeUUID::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

}  // namespace Switch
}  // namespace P2P
