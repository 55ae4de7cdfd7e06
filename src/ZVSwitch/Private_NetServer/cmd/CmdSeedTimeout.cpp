/*
 * Carries a single seed address as a one-way notice, so no answer is built and the sender gets no
 * result back.
 */
#include "Private_NetServer/cmd/CmdSeedTimeout.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdSeedTimeout::CmdSeedTimeout() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 201);
  setType(TYPE_ONEWAY);
}

CmdSeedTimeout::~CmdSeedTimeout() {}

// Field 60008 names the seed that failed, not the sender as it does in CmdRegisterDC.
void CmdSeedTimeout::setSeedAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdSeedTimeout::getSeedAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

// Returns 0 without touching transport or address.
int CmdSeedTimeout::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
