/*
 * Builds one-way notice 208, whose payload is a single 16-bit count in field 60015. The sender
 * sets it before sending, and do_request here ends the command without reading it.
 */
#include "Private_NetServer/cmd/CmdBroadcastDegree.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdBroadcastDegree::CmdBroadcastDegree() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 208);
  setType(TYPE_ONEWAY);
}

CmdBroadcastDegree::~CmdBroadcastDegree() {}

void CmdBroadcastDegree::setDegree(uint16_t v) {
  // Stored as a 16-bit value to match getU16 in the getter; the range is 0 to 65535.
  getProtoTable().setField(60015, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdBroadcastDegree::getDegree() {
  return SwitchCmdField::getU16(getProtoTable(), 60015);
}

// A one-way command has no answer to fill, so neither the transport nor the address is used.
int CmdBroadcastDegree::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
