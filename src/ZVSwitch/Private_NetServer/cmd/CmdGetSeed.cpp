/*
 * Builds request 238, which asks for seeds of one source and brings back addresses with a 32-bit
 * value for each. The request side uses the UUID and the wanted number; the answer side uses the
 * two lists. do_request gives the reply of a node that is no seed server.
 */
#include "Private_NetServer/cmd/CmdGetSeed.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdGetSeed::CmdGetSeed() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 238);
  setType(TYPE_REQUEST);
}

CmdGetSeed::~CmdGetSeed() {}

void CmdGetSeed::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
  // Kept outside the field table so the sender still knows the source when the answer or time-out
  // comes; null is kept as empty.
  m_keptSourceUUID = v != nullptr ? v : "";
}

std::string CmdGetSeed::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdGetSeed::setSeedNum(uint16_t v) {
  getProtoTable().setField(60083, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdGetSeed::getSeedNum() {
  return SwitchCmdField::getU16(getProtoTable(), 60083);
}

void CmdGetSeed::setSeedList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetSeed::getSeedList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdGetSeed::setSeedValues(const std::vector<uint32_t>& v) {
  // The values go into a field apart from the addresses in 60047, so whoever fills the answer must
  // keep both lists in the same order.
  getProtoTable().setField(60062, new ProtoAny(v));
}

int CmdGetSeed::getSeedValues(std::vector<uint32_t>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60062, out);
}

int CmdGetSeed::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_SEED_SERVER, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
