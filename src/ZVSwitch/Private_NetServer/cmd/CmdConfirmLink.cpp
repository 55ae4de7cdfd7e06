/*
 * Builds request 216, which carries a DC address and a source UUID. Besides the field sent to the
 * peer, the UUID is also held in a member of the command object. do_request gives the reply of a
 * node without the DC role.
 */
#include "Private_NetServer/cmd/CmdConfirmLink.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdConfirmLink::CmdConfirmLink() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 216);
  setType(TYPE_REQUEST);
}

CmdConfirmLink::~CmdConfirmLink() {}

void CmdConfirmLink::setDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdConfirmLink::getDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

void CmdConfirmLink::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
  // The member is separate from field 60000, so later changes to the field leave it alone. A null
  // v is kept as an empty text.
  m_keptSourceUUID = v != nullptr ? v : "";
}

std::string CmdConfirmLink::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

int CmdConfirmLink::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_DC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
