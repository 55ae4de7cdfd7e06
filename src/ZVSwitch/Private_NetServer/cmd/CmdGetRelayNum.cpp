/*
 * Builds request 233, which carries a list of source UUIDs and a list of 32-bit relay counts. The
 * sender fills the sources, and the answer brings back unknown sources in the same field plus
 * counts for the others.
 */
#include "Private_NetServer/cmd/CmdGetRelayNum.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdGetRelayNum::CmdGetRelayNum() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 233);
  setType(TYPE_REQUEST);
}

CmdGetRelayNum::~CmdGetRelayNum() {}

void CmdGetRelayNum::setSources(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
  // The answer's counts follow request order, so this copy is needed to match them. Asked for A,
  // B, C and answered with B unknown and counts 5, 7, the sender reads A as 5 and C as 7.
  m_keptSources = v;
}

int CmdGetRelayNum::getSources(std::vector<std::string>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60059, out);
}

void CmdGetRelayNum::setRelayNums(const std::vector<uint32_t>& v) {
  getProtoTable().setField(60062, new ProtoAny(v));
}

int CmdGetRelayNum::getRelayNums(std::vector<uint32_t>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60062, out);
}

int CmdGetRelayNum::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RDC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
