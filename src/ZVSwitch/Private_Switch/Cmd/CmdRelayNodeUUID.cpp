#include "Private_Switch/Cmd/CmdRelayNodeUUID.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRelayNodeUUID::CmdRelayNodeUUID() : CmdGetNodeUUID(156) {}

CmdRelayNodeUUID::~CmdRelayNodeUUID() {}

void CmdRelayNodeUUID::setTargetAddr(const ACE_INET_Addr& v) { getProtoTable().setField(60045, new ProtoAny(v)); }

int CmdRelayNodeUUID::getTargetAddr(ACE_INET_Addr& out) {
  return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out) ? 0 : -1;
}

void CmdRelayNodeUUID::setForwarded(bool v) {
  getProtoTable().setField(60040, new ProtoAny(static_cast<uint8_t>(v ? 1 : 0)));
}

bool CmdRelayNodeUUID::isForwarded() { return SwitchCmdField::getU8(getProtoTable(), 60040) != 0; }

}  // namespace Switch
}  // namespace P2P
