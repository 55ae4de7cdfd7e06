#include "Private_Switch/Cmd/CmdRelayNodeUUID.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRelayNodeUUID::CmdRelayNodeUUID() : CmdGetNodeUUID(156) {}

CmdRelayNodeUUID::~CmdRelayNodeUUID() {}

void CmdRelayNodeUUID::setTargetAddr(const ACE_INET_Addr& v) { getProtoTable().setField(60045, new ProtoAny(v)); }

int CmdRelayNodeUUID::getTargetAddr(ACE_INET_Addr& out) {
  return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out) ? 0 : -1;
}

void CmdRelayNodeUUID::setForwarded(bool v) {
  getProtoTable().setField(60040, new ProtoAny(static_cast<uint8_t>(v ? 1 : 0)));
}

bool CmdRelayNodeUUID::isForwarded() { return SwitchCmdField::getU8(getProtoTable(), 60040) != 0; }

int CmdRelayNodeUUID::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr target;
  if (getTargetAddr(target) < 0 || target.get_ip_address() == 0) {
    ACE_ERROR((LM_ERROR, "[CmdRelayNodeUUID::do_request]no target\n"));
    return -1;
  }
  if (isForwarded()) {
    CmdRelayNodeUUID* answer = new CmdRelayNodeUUID();
    answer->setType(TYPE_RESPONSE);
    answer->setNodeUUID(P2P::Network::NodeInformation::instance()->getUUID_cstr());
    return SwitchCmdField::sendAnswer(answer, getRequestID(), transport, addr);
  }
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  if (link == nullptr) return -1;
  CmdRelayNodeUUID* copy = new CmdRelayNodeUUID();
  copy->setTargetAddr(target);
  copy->setForwarded(true);
  SwitchCmdField::ForwardedFrom from;
  from.linkID = link->getIdentity();
  from.forwarded = true;
  from.requestID = getRequestID();
  from.sender = SwitchCmdField::requesterOf(transport, addr);
  copy->setForwardedFrom(from);
  copy->setDestAddr(getDestAddr());
  if (getProtoVer() > 2011) {
    copy->setNodeAddr(getNodeAddr());
    copy->setNodeUUID(getNodeUUID().c_str());
  }
  P2P::Network::Proto_Addr to;
  to.setUDPAddr(target);
  std::vector<P2P::Network::Proto_Addr> rs;
  P2P::Network::NetworkController* network = P2P::Network::NetworkController::instance();
  if (network != nullptr) network->getRsRdcManager()->getAllRS(true, rs);
  // The command manager keeps the copy until the target answers.
  P2P::Network::CmdSmartPt held(copy);
  P2P::Network::NetworkUtil::sendRequestCmd(rs, held, to, 0, 0, 0, nullptr);
  return 0;
}

int CmdRelayNodeUUID::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                  ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  CmdRelayNodeUUID* got = dynamic_cast<CmdRelayNodeUUID*>(answer);
  const std::string uuid = got != nullptr ? got->getNodeUUID() : std::string();
  if (got == nullptr || uuid.empty()) {
    setResponseState(3);
    return -1;
  }
  if (m_from.forwarded) {
    P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
    P2P::Network::P2PLink* link = manager != nullptr ? manager->findLink(m_from.linkID, false, nullptr) : nullptr;
    if (link != nullptr) {
      CmdRelayNodeUUID* back = new CmdRelayNodeUUID();
      back->setType(TYPE_RESPONSE);
      back->setNodeUUID(uuid.c_str());
      ACE_INET_Addr sender = m_from.sender;
      SwitchCmdField::sendAnswer(back, m_from.requestID, link, sender.get_ip_address() != 0 ? &sender : nullptr);
      link->release_ref();
    }
    setResponseState(2);
    return 1;
  }
  CdsPeerUuidManager::instance()->savePeerUUID(getDestAddr(), uuid);
  setResponseState(2);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
