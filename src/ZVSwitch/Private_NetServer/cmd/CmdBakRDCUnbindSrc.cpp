/*
 * Builds request 237 of the server command family, which carries one source UUID in field 60000 of
 * the command's field table. The sender fills it through the setter and the receiver reads it
 * through the getter. do_request gives the reply of a node without the RDC role.
 */
#include "Private_NetServer/cmd/CmdBakRDCUnbindSrc.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdBakRDCUnbindSrc::CmdBakRDCUnbindSrc() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 237);
  setType(TYPE_REQUEST);
}

CmdBakRDCUnbindSrc::~CmdBakRDCUnbindSrc() {}

void CmdBakRDCUnbindSrc::setSourceUUID(const char* v) {
  // The new ProtoAny is handed to the table and no pointer to it is kept here. The getter must use
  // the same field number.
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdBakRDCUnbindSrc::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

int CmdBakRDCUnbindSrc::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RDC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
