/*
 * Builds request 221, which carries a DC list and a list of 16-bit degrees. The request and its
 * answer share the DC list field, so its meaning depends on the direction. Batch number, wanted
 * count and source stay in members on the sender's side.
 */
#include "Private_NetServer/cmd/CmdGetLinkDC.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

// Both integers would be indeterminate without these initialisers; the string member starts empty
// by itself.
CmdGetLinkDC::CmdGetLinkDC() : m_keptDCsWanted(0), m_keptLinkBatch(0) {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 221);
  setType(TYPE_REQUEST);
}

CmdGetLinkDC::~CmdGetLinkDC() {}

void CmdGetLinkDC::setDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetLinkDC::getDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

void CmdGetLinkDC::setDegrees(const std::vector<uint16_t>& v) {
  // Nothing here ties the degrees to the addresses in 60047, so the caller keeps the two lists
  // matched.
  getProtoTable().setField(60060, new ProtoAny(v));
}

int CmdGetLinkDC::getDegrees(std::vector<uint16_t>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60060, out);
}

int CmdGetLinkDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_DC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
