/*
 * Builds request 219, whose one field set here is an RS address under 60008. The setter and getter
 * share that number, and do_request gives the reply of a node without the RDC role.
 */
#include "Private_NetServer/cmd/CmdGetRDCSrc.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdGetRDCSrc::CmdGetRDCSrc() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 219);
  setType(TYPE_REQUEST);
}

CmdGetRDCSrc::~CmdGetRDCSrc() {}

void CmdGetRDCSrc::setRSAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdGetRDCSrc::getRSAddr() {
  // Field numbers are shared between commands: 60008 is an RS address here but an RDC address in
  // CmdBindSrc, so it must be read through the right class.
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

int CmdGetRDCSrc::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RDC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
