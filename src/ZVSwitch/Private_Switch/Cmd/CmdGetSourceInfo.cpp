#include "Private_Switch/Cmd/CmdGetSourceInfo.h"

#include <ace/Log_Msg.h>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetSourceInfo::CmdGetSourceInfo() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 102);
  setType(TYPE_REQUEST);
}

CmdGetSourceInfo::~CmdGetSourceInfo() {}

void CmdGetSourceInfo::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetSourceInfo::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetSourceInfo::setSource(P2P::Network::Source* v) {
  getProtoTable().setField(60088, new ProtoAny(v));
}

int CmdGetSourceInfo::getSource(P2P::Network::Source& out) { return SwitchCmdField::getSource(getProtoTable(), 60088, out); }

int CmdGetSourceInfo::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                  ACE_INET_Addr* addr) {
  // The answer stays readable by whoever sent the request.
  CmdCodedBase::do_response(answer, transport, addr);
  if (answer != nullptr && answer->getType() == TYPE_RESPONSE && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH &&
      answer->getCommandID() == 102) {
    CmdGetSourceInfo* info = dynamic_cast<CmdGetSourceInfo*>(answer);
    P2P::Network::Source source;
    if (info != nullptr && info->getSource(source) >= 0) {
      source.setUUID(m_sourceUUID);
      SwitchController* controller = SwitchController::instance();
      if (controller != nullptr) controller->addSource(&source);
      setResponseState(2);
      return 1;
    }
  }
  P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer);
  if (error != nullptr)
    ACE_ERROR((LM_ERROR, "failed to get src for %C, error:%u", m_sourceUUID.c_str(),
               static_cast<unsigned>(error->getErrorCode())));
  setResponseState(3);
  return -1;
}

}  // namespace Switch
}  // namespace P2P
