/*
 * Builds request 205, which carries a source UUID, an 8-bit operation code and a 64-bit reserved
 * value. The setters store the numbers at fixed widths that the getters expect again. do_request
 * gives the reply of a node without the switch interface.
 */
#include "Private_NetServer/cmd/CmdManageDynamicPortal.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdManageDynamicPortal::CmdManageDynamicPortal() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 205);
  setType(TYPE_REQUEST);
}

CmdManageDynamicPortal::~CmdManageDynamicPortal() {}

void CmdManageDynamicPortal::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdManageDynamicPortal::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdManageDynamicPortal::setOperation(uint8_t v) {
  // The code is stored unchecked, so validating it is up to the receiver; 3, for example, asks for
  // the role state.
  getProtoTable().setField(60040, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdManageDynamicPortal::getOperation() {
  return SwitchCmdField::getU8(getProtoTable(), 60040);
}

void CmdManageDynamicPortal::setReserved(uint64_t v) {
  getProtoTable().setField(60072, new ProtoAny(static_cast<uint64_t>(v)));
}

uint64_t CmdManageDynamicPortal::getReserved() {
  return SwitchCmdField::getU64(getProtoTable(), 60072);
}

int CmdManageDynamicPortal::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  // The error type is TYPE_NETSERVER here, whereas requests such as CmdGetSeed pass TYPE_NETWORK.
  // Code that tells errors apart has to look at the type as well as the error code.
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETSERVER, ServerCmdReply::NO_SWITCH_INTERFACE, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
