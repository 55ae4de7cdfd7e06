/*
 * Carries three lists that describe an RDC's sources by position, plus the RDC's own address.
 * Entry i of the sources, of the other RDCs and of the first flags belongs to the same source, so
 * the sender builds them in one order and the receiver walks them with one index.
 */
#include "Private_NetServer/cmd/CmdReportRDCSrcInfo.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdReportRDCSrcInfo::CmdReportRDCSrcInfo() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 229);
  setType(TYPE_REQUEST);
}

CmdReportRDCSrcInfo::~CmdReportRDCSrcInfo() {}

void CmdReportRDCSrcInfo::setRDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdReportRDCSrcInfo::getRDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

// UUIDs go in through a SwitchCmdField helper instead of a ProtoAny built here, yet they come out
// through the same getList() as the other lists.
void CmdReportRDCSrcInfo::setSources(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdReportRDCSrcInfo::getSources(std::vector<std::string>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60059, out);
}

// A source without another RDC still takes a slot. For sources A, B, C where B has none, the list
// is the other RDC of A, a zero address, the other RDC of C; leaving B out would move C's entry
// onto B.
void CmdReportRDCSrcInfo::setOtherRDCs(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdReportRDCSrcInfo::getOtherRDCs(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

// Flags are 16-bit elements, and their count is not compared with the other two lists here.
void CmdReportRDCSrcInfo::setFirstFlags(const std::vector<uint16_t>& v) {
  getProtoTable().setField(60060, new ProtoAny(v));
}

int CmdReportRDCSrcInfo::getFirstFlags(std::vector<uint16_t>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60060, out);
}

int CmdReportRDCSrcInfo::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RS, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
