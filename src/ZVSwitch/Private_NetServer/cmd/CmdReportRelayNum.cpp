/*
 * Reports a DC's counts for one source and carries the reply in the same numbered field table. The
 * sender fills source, counts and its own address; the RDC list and the seen address belong to the
 * answer. The source is also kept in a member, so the sender still has it when a time-out brings
 * no answer.
 */
#include "Private_NetServer/cmd/CmdReportRelayNum.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdReportRelayNum::CmdReportRelayNum() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 213);
  setType(TYPE_REQUEST);
}

CmdReportRelayNum::~CmdReportRelayNum() {}

// Null leaves the kept copy empty, since std::string cannot be built from a null pointer; the
// field receives the pointer unchanged.
void CmdReportRelayNum::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
  m_keptSourceUUID = v != nullptr ? v : "";
}

// Reads the table, not the kept copy, so it also serves a receiver, on which the setter was not
// called.
std::string CmdReportRelayNum::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdReportRelayNum::setRelayNum(uint16_t v) {
  getProtoTable().setField(60015, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdReportRelayNum::getRelayNum() {
  return SwitchCmdField::getU16(getProtoTable(), 60015);
}

void CmdReportRelayNum::setSeedNum(uint16_t v) {
  getProtoTable().setField(60083, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdReportRelayNum::getSeedNum() {
  return SwitchCmdField::getU16(getProtoTable(), 60083);
}

void CmdReportRelayNum::setDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdReportRelayNum::getDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

// The RDCs travel under 60047 here but under 60048 in CmdRegisterDC, where 60047 holds DCs; code
// moved between the two commands must change the number.
void CmdReportRelayNum::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdReportRelayNum::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdReportRelayNum::setSeenAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

// The address comes back through out with the helper's bool as status, whereas getDCAddr() returns
// its address by value with no status beside it.
bool CmdReportRelayNum::getSeenAddr(ACE_INET_Addr& out) {
  return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out);
}

int CmdReportRelayNum::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RDC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
