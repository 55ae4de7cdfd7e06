#include "Private_Switch/Cmd/CmdRecCDS.h"

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistController.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRecCDS::CmdRecCDS() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 136);
  setType(TYPE_REQUEST);
}

CmdRecCDS::~CmdRecCDS() {}

void CmdRecCDS::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRecCDS::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdRecCDS::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdRecCDS::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

int CmdRecCDS::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  if (!DistController::isCDSNode()) return SwitchCmdField::answerError(requestId, 3309, transport, addr);
  P2P::Network::Proto_Addr node = getNodeAddr();
  P2P::Network::NetworkUtil::updateNodeRemoteIP(transport, addr, node, false);
  DistController* dist = DistController::instance();
  if (dist != nullptr) dist->addRootNotifyCDSAddr(node);
  ACE_INET_Addr from;
  if (addr != nullptr)
    from = *addr;
  else if (transport != nullptr)
    transport->getRemoteAddress_tl(from);
  CmdRecCDS* answer = new CmdRecCDS();
  answer->setInetAddr(from);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdRecCDS::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                           ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  setResponseState(2);
  return dynamic_cast<CmdRecCDS*>(answer) != nullptr ? 0 : 1;
}

}  // namespace Switch
}  // namespace P2P
