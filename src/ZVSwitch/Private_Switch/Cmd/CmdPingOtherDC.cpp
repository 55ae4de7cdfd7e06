#include "Private_Switch/Cmd/CmdPingOtherDC.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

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

int CmdPingOtherDC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  if (answer != nullptr && answer->getIDPre() == P2P::Network::CMD_PRE_NETWORK && answer->getCommandID() == 2) {
    FloodSPSmartPt sp;
    if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) >= 0 && !sp.empty())
      sp->addOtherDC(std::vector<P2P::Network::Proto_Addr>(1, m_dcAddr));
    setResponseState(2);
    return 0;
  }
  if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer))
    ACE_ERROR((LM_ERROR, "Failed to ping dc:%C, error code:%u, uuid:%C.", m_dcAddr.getAddrStr(),
               static_cast<unsigned>(error->getErrorCode()), m_sourceUUID.c_str()));
  else
    ACE_ERROR((LM_ERROR, "Failed to ping dc:%C, no error info, uuid:%C.", m_dcAddr.getAddrStr(),
               m_sourceUUID.c_str()));
  setResponseState(3);
  return -1;
}

}  // namespace Switch
}  // namespace P2P
