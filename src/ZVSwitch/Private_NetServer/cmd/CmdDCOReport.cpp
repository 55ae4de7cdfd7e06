/*
 * Builds request 243, a report that carries a source UUID and the reporter's own address. The
 * command object also holds values that do not travel, so the sender can tell what a reply or
 * time-out belongs to. do_request gives the reply of a node without the DC role.
 */
#include "Private_NetServer/cmd/CmdDCOReport.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdDCOReport::CmdDCOReport() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 243);
  setType(TYPE_REQUEST);
}

CmdDCOReport::~CmdDCOReport() {}

void CmdDCOReport::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
  // Assigning a null pointer to a std::string is undefined, so null becomes an empty text here.
  m_keptSourceUUID = v != nullptr ? v : "";
}

std::string CmdDCOReport::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdDCOReport::setDCOAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdDCOReport::getDCOAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

int CmdDCOReport::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_DC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
