#include "Private_Switch/Cmd/CmdMultiCDSRelayEx.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdMultiCDSRelayEx::CmdMultiCDSRelayEx() : CmdMultiCDSRelay(157) {}

CmdMultiCDSRelayEx::~CmdMultiCDSRelayEx() {}

CmdMultiCDSRelay* CmdMultiCDSRelayEx::createInstance() { return new CmdMultiCDSRelayEx(); }

void CmdMultiCDSRelayEx::setTargetAddr(const ACE_INET_Addr& v) { getProtoTable().setField(60045, new ProtoAny(v)); }

int CmdMultiCDSRelayEx::getTargetAddr(ACE_INET_Addr& out) {
  return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out) ? 0 : -1;
}

void CmdMultiCDSRelayEx::setForwarded(bool v) {
  getProtoTable().setField(60084, new ProtoAny(static_cast<uint8_t>(v ? 1 : 0)));
}

bool CmdMultiCDSRelayEx::isForwarded() { return SwitchCmdField::getU8(getProtoTable(), 60084) != 0; }

}  // namespace Switch
}  // namespace P2P
