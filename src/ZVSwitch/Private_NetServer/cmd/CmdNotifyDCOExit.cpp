/*
 * Builds one-way notice 227, which names a source by its UUID in field 60000. The sender expects
 * no answer, and do_request here drops the notice.
 */
#include "Private_NetServer/cmd/CmdNotifyDCOExit.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdNotifyDCOExit::CmdNotifyDCOExit() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 227);
  setType(TYPE_ONEWAY);
}

CmdNotifyDCOExit::~CmdNotifyDCOExit() {}

void CmdNotifyDCOExit::setSourceUUID(const char* v) {
  // Unlike the setter in CmdDCOReport, this one keeps no copy, as there is no answer to match
  // later.
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdNotifyDCOExit::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

int CmdNotifyDCOExit::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
