#include "Private_Switch/Cmd/CmdRemoveDC.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRemoveDC::CmdRemoveDC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 128);
  setType(TYPE_REQUEST);
}

CmdRemoveDC::~CmdRemoveDC() {}

void CmdRemoveDC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRemoveDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdRemoveDC::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRemoveDC::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdRemoveDC::setDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdRemoveDC::getDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

int CmdRemoveDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  const std::string uuid = getSourceUUID();
  if (!nsi->isRDC(uuid.c_str())) return SwitchCmdField::answerError(requestId, 3006, transport, addr);
  std::vector<P2P::Network::Proto_Addr> left;
  nsi->removeDC(uuid.c_str(), getNodeAddr(), left);
  CmdRemoveDC* answer = new CmdRemoveDC();
  answer->setType(TYPE_RESPONSE);
  answer->setDCList(left);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdRemoveDC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                             ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  ACE_INET_Addr server;
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, true, &server);
  const std::string peer = known ? SwitchCmdField::ipPort(server) : std::string("unk");
  if (answer != nullptr && answer->getType() == TYPE_RESPONSE && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH &&
      answer->getCommandID() == 128) {
    CmdRemoveDC* got = dynamic_cast<CmdRemoveDC*>(answer);
    if (got == nullptr) {
      ACE_ERROR((LM_ERROR, "Failed to remove DC, cast Err"));
      setResponseState(3);
      return -1;
    }
    FloodSPSmartPt sp;
    if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) < 0 || sp.empty()) {
      ACE_ERROR((LM_ERROR, "Failed to remove DC, sp Err"));
      setResponseState(3);
      return -1;
    }
    std::vector<P2P::Network::Proto_Addr> left;
    got->getDCList(left);
    sp->addOtherDC(left);
    setResponseState(2);
    return 0;
  }
  if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer))
    ACE_ERROR((LM_ERROR, "Failed to remove DC, peer:%C, src:%C, error code:%u.", peer.c_str(), m_sourceUUID.c_str(),
               static_cast<unsigned>(error->getErrorCode())));
  else
    ACE_ERROR((LM_ERROR, "Failed to remove DC, peer:%C, src:%C, no error info.", peer.c_str(), m_sourceUUID.c_str()));
  setResponseState(3);
  return -1;
}

int CmdRemoveDC::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr server;
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, false, &server);
  ACE_ERROR((LM_ERROR, "Failed to remove DC, peer:%C, src:%C, timeout!\n",
             known ? SwitchCmdField::ipPort(server).c_str() : "unk", m_sourceUUID.c_str()));
  setResponseState(3);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
