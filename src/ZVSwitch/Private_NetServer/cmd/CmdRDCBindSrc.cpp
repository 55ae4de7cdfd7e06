/*
 * Builds request 240, which carries an RDC list, a source UUID, an RS address and a source
 * descriptor. All four sit in the command's field table under their own numbers, and setter and
 * getter must agree on each. do_request gives the reply of a node without the RDC role.
 */
#include "Private_NetServer/cmd/CmdRDCBindSrc.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdRDCBindSrc::CmdRDCBindSrc() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 240);
  setType(TYPE_REQUEST);
}

CmdRDCBindSrc::~CmdRDCBindSrc() {}

void CmdRDCBindSrc::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdRDCBindSrc::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdRDCBindSrc::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRDCBindSrc::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdRDCBindSrc::setRSAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRDCBindSrc::getRSAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

void CmdRDCBindSrc::setSource(P2P::Network::Source& v) {
  // Passes the address of the caller's object to ProtoAny, unlike the address and list setters,
  // which pass the value itself. The header merely forward-declares Source, so its definition
  // comes from the include above.
  getProtoTable().setField(60088, new ProtoAny(&v));
}

int CmdRDCBindSrc::getSource(P2P::Network::Source& out) {
  // Fills the caller's object and returns a status, where the UUID and address getters return the
  // value directly.
  return SwitchCmdField::getSource(getProtoTable(), 60088, out);
}

int CmdRDCBindSrc::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RDC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
