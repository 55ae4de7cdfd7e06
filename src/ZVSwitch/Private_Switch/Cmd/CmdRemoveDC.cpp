#include "Private_Switch/Cmd/CmdRemoveDC.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/Connector.h"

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
  return P2P::Network::NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
}

}  // namespace Switch
}  // namespace P2P
