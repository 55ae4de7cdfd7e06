/*
 * Lets a node learn of a further DC through a peer. The peer's do_request picks an address from
 * its own source point; the asker's do_response does not store that address but sends a
 * CmdPingOtherDC to it, or queues one. The ping is made for m_sourceUUID, because the answer
 * brings back only the node address.
 */
#include "Private_Switch/Cmd/CmdGpDC.h"

#include <vector>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/CmdPingOtherDC.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGpDC::CmdGpDC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 104);
  setType(TYPE_REQUEST);
}

CmdGpDC::~CmdGpDC() {}

void CmdGpDC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGpDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGpDC::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdGpDC::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

int CmdGpDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  const std::string uuid = getSourceUUID();
  FloodSPSmartPt sp;
  // Both the return code and the pointer are tested, since sp is dereferenced right below.
  if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty())
    return SwitchCmdField::answerError(requestId, 3102, transport, addr);
  P2P::Network::Proto_Addr dc;
  bool found = sp->getRandomOtherDC(dc) >= 0;
  // The current DC is only the second choice, and counts only with a non-zero IPv4 address. If
  // getRandomOtherDC fails and the current DC's address is 0, the peer gets error 3005.
  if (!found) found = sp->getDCAddr(dc) >= 0 && dc.getIntIP() != 0;
  if (!found) return SwitchCmdField::answerError(requestId, 3005, transport, addr);
  CmdGpDC* answer = new CmdGpDC();
  answer->setType(TYPE_RESPONSE);
  answer->setNodeAddr(dc);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdGpDC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                         ACE_INET_Addr* addr) {
  // The base handling goes first, so that the response state set further down is the one that
  // remains.
  CmdCodedBase::do_response(answer, transport, addr);
  // A null answer, another type, prefix or id, or an object of another class all leave got null
  // and end in state 3.
  CmdGpDC* got = answer != nullptr && answer->getType() == TYPE_RESPONSE &&
                         answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH && answer->getCommandID() == 104
                     ? dynamic_cast<CmdGpDC*>(answer)
                     : nullptr;
  if (got == nullptr) {
    setResponseState(3);
    return -1;
  }
  const P2P::Network::Proto_Addr dc = got->getNodeAddr();
  // An address of 0 stands for none: no ping is made, yet the exchange still ends in state 2.
  if (dc.getIntIP() != 0) {
    CmdPingOtherDC* ping = new CmdPingOtherDC();
    ping->setSourceUUID(m_sourceUUID.c_str());
    ping->setDCAddr(dc);
    // The root server list is used twice: to judge the UDP firewall, and as the list handed on
    // with the ping on either path.
    std::vector<P2P::Network::Proto_Addr> rs;
    P2P::Network::NetworkController::instance()->getRSByUUID(m_sourceUUID.c_str(), rs);
    SwitchServices* controller = switchServices();
    if (controller != nullptr && P2P::Network::NodeInformation::instance()->hasUDPFirewall(rs)) {
      // The queue takes our reference.
      controller->addAsyncCmdInMap(rs, dc.getTCPAddr(), false, ping);
    } else {
      // The holder is made only on this path; on the other one the reference already belongs to
      // the queue.
      P2P::Network::CmdSmartPt held(ping);
      P2P::Network::NetworkUtil::sendRequestCmd(rs, held, dc, 0, 0, 0, nullptr);
    }
  }
  setResponseState(2);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
