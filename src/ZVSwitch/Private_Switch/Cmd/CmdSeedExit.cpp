/*
 * Carries a leaving node's address to a seed index server in one field; the receiver corrects that
 * address by where the notice came from and hands it to the seed server role, sending nothing
 * back.
 */
#include "Private_Switch/Cmd/CmdSeedExit.h"

#include <ace/Log_Msg.h>

#include "Private_NetServer/SeedServerInterface.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/Connector.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdSeedExit::CmdSeedExit() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 111);
  setType(TYPE_ONEWAY);
}

CmdSeedExit::~CmdSeedExit() {}

void CmdSeedExit::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdSeedExit::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

int CmdSeedExit::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  // The role is looked up first, so a node without it reads no field and corrects no address.
  SeedServerInterface* ssi = Connector::instance()->getSeedServerInterface();
  if (ssi == nullptr) {
    ACE_ERROR((LM_ERROR, "[CmdSeedExit::do_request]failed to get seed server.\n"));
    return -1;
  }
  // Corrected as the node's reports are, so that the exit finds the seeds
  // recorded under the address the reports came from.
  P2P::Network::Proto_Addr node = getNodeAddr();
  // Changes node in place, so it has to run before seedExit reads node.
  P2P::Network::NetworkUtil::updateNodeRemoteIP(transport, addr, node, false);
  ssi->seedExit(node);
  return 0;
}

int CmdSeedExit::do_error(unsigned int, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  ACE_ERROR((LM_ERROR, "[CmdSeedExit::do_error]\n"));
  setResponseState(3);
  return 1;
}

}  // namespace Switch
}  // namespace P2P
