#include "Private_Switch/Cmd/CmdRecCDS.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRecCDS::CmdRecCDS() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 136);
  setType(TYPE_REQUEST);
}

CmdRecCDS::~CmdRecCDS() {}

void CmdRecCDS::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRecCDS::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdRecCDS::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdRecCDS::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

}  // namespace Switch
}  // namespace P2P
