#include "Private_NetServer/cmd/CmdTellDCOStart.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdTellDCOStart::CmdTellDCOStart() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 218);
  setType(TYPE_REQUEST);
}

CmdTellDCOStart::~CmdTellDCOStart() {}

void CmdTellDCOStart::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
  m_keptSourceUUID = v != nullptr ? v : "";
}

std::string CmdTellDCOStart::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdTellDCOStart::setSourceRSAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdTellDCOStart::getSourceRSAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

void CmdTellDCOStart::setByteRate(uint32_t v) {
  getProtoTable().setField(60027, new ProtoAny(static_cast<uint32_t>(v)));
}

uint32_t CmdTellDCOStart::getByteRate() {
  return SwitchCmdField::getU32(getProtoTable(), 60027);
}

void CmdTellDCOStart::setDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60018, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdTellDCOStart::getDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60018);
}

void CmdTellDCOStart::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdTellDCOStart::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdTellDCOStart::setRSList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60048, new ProtoAny(v));
}

int CmdTellDCOStart::getRSList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60048, out);
}

int CmdTellDCOStart::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETSERVER, ServerCmdReply::CANNOT_BE_DCO, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
