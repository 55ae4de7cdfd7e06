/*
 * Builds one-way notice 220, which carries two separate address lists in neighbouring fields. Each
 * list has its own setter and getter, and do_request here drops the notice without looking at
 * either.
 */
#include "Private_NetServer/cmd/CmdBroadcastIndexServer.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdBroadcastIndexServer::CmdBroadcastIndexServer() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 220);
  setType(TYPE_ONEWAY);
}

CmdBroadcastIndexServer::~CmdBroadcastIndexServer() {}

void CmdBroadcastIndexServer::setCDSServers(const std::vector<P2P::Network::Proto_Addr>& v) {
  // Field 60047 is for the servers with the CDS flag and 60048 for the rest. The class does not
  // sort or check the addresses, so the caller must split them before calling the two setters.
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdBroadcastIndexServer::getCDSServers(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdBroadcastIndexServer::setOtherServers(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60048, new ProtoAny(v));
}

int CmdBroadcastIndexServer::getOtherServers(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60048, out);
}

// Returns 0 with no reply, as the type set in the constructor is one-way.
int CmdBroadcastIndexServer::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
