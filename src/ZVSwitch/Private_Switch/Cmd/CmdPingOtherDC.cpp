#include "Private_Switch/Cmd/CmdPingOtherDC.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/Connector.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdPingOtherDC::CmdPingOtherDC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 133);
  setType(TYPE_REQUEST);
}

CmdPingOtherDC::~CmdPingOtherDC() {}

void CmdPingOtherDC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdPingOtherDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

int CmdPingOtherDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  const std::string uuid = getSourceUUID();
  if (!nsi->isDC(uuid.c_str(), true)) return SwitchCmdField::answerError(requestId, 3005, transport, addr);
  return P2P::Network::NetworkUtil::sendResponseOKCmd(requestId, transport, addr) == -1 ? -1 : 1;
}

}  // namespace Switch
}  // namespace P2P
