/*
 * Builds request 235, which carries a source UUID, a list of RDC addresses and one separate RDC
 * address. Setters store typed values under fixed field numbers and getters look up the same
 * numbers, so a number changed on one side breaks the pair. do_request is the reply of a node that
 * is not an RS.
 */
#include "Private_NetServer/cmd/CmdBindSrc.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdBindSrc::CmdBindSrc() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 235);
  setType(TYPE_REQUEST);
}

CmdBindSrc::~CmdBindSrc() {}

void CmdBindSrc::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdBindSrc::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdBindSrc::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdBindSrc::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdBindSrc::setRDCAddr(const P2P::Network::Proto_Addr& v) {
  // Independent of the list in 60047: setting one does not fill the other, so a sender that wants
  // both calls both setters.
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdBindSrc::getRDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

int CmdBindSrc::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  // The fields describe RDCs, but the missing role reported is the receiver's, hence NO_RS.
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RS, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
