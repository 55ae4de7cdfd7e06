#include "Private_Network/Cmd/CmdCreateP2PLink.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Slot.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

// The slot part of a link of the kinds that run over a UDP slot (2 and 3); null otherwise.
Slot* slotOf(P2PLink* link, uint8_t linkType) {
  if (link == nullptr || (linkType != P2PLink::LINK_UDP && linkType != P2PLink::LINK_PTCP)) return nullptr;
  return dynamic_cast<Slot*>(link);
}

// A link may be carried only by a transport of its own (a TCP connection, a
// proxy tunnel to the peer, the UDP socket). A link nested in another link
// would take over the outer link's connection and callback.
bool carriedByLink(TransportLayer* transport) { return dynamic_cast<P2PLink*>(transport) != nullptr; }

}  // namespace

CmdCreateP2PLink::CmdCreateP2PLink() : m_link(nullptr) {
  setCommandID(CMD_PRE_NETWORK, 9);
  setType(TYPE_REQUEST);
}

CmdCreateP2PLink::CmdCreateP2PLink(const CmdCreateP2PLink& other) : CmdCodedBase(other), m_link(nullptr) {}

CmdCreateP2PLink::~CmdCreateP2PLink() { setLink(nullptr); }

void CmdCreateP2PLink::setLink(P2PLink* link) {
  if (link != nullptr) link->addref();
  if (m_link != nullptr) m_link->release_ref();
  m_link = link;
}

// Values are read from a copy: reading a value consumes it, and a field may be read again.

uint8_t CmdCreateP2PLink::getLinkType() {
  ProtoAny* value = getProtoTable().getField(FIELD_LINK_TYPE);
  return value != nullptr ? ProtoAny(*value).getUINT8() : 0;
}

void CmdCreateP2PLink::setLinkType(uint8_t type) { getProtoTable().setField(FIELD_LINK_TYPE, new ProtoAny(type)); }

uint32_t CmdCreateP2PLink::getLinkID() {
  ProtoAny* value = getProtoTable().getField(FIELD_LINK_ID);
  return value != nullptr ? ProtoAny(*value).getUINT32() : 0;
}

void CmdCreateP2PLink::setLinkID(uint32_t id) { getProtoTable().setField(FIELD_LINK_ID, new ProtoAny(id)); }

uint8_t CmdCreateP2PLink::getFirewall() {
  ProtoAny* value = getProtoTable().getField(FIELD_FIREWALL);
  return value != nullptr ? ProtoAny(*value).getUINT8() : 0;
}

void CmdCreateP2PLink::setFirewall(uint8_t firewall) {
  getProtoTable().setField(FIELD_FIREWALL, new ProtoAny(firewall));
}

uint8_t CmdCreateP2PLink::getNATType() {
  ProtoAny* value = getProtoTable().getField(FIELD_NAT_TYPE);
  return value != nullptr ? ProtoAny(*value).getUINT8() : 0;
}

void CmdCreateP2PLink::setNATType(uint8_t natType) {
  getProtoTable().setField(FIELD_NAT_TYPE, new ProtoAny(natType));
}

uint16_t CmdCreateP2PLink::getSlot() {
  ProtoAny* value = getProtoTable().getField(FIELD_SLOT);
  return value != nullptr ? ProtoAny(*value).getUINT16() : 0;
}

void CmdCreateP2PLink::setSlot(uint16_t slot) { getProtoTable().setField(FIELD_SLOT, new ProtoAny(slot)); }

int CmdCreateP2PLink::do_request(TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr peer;
  if (addr != nullptr) {
    peer = *addr;
  } else if (transport != nullptr) {
    transport->getRemoteAddress_tl(peer);
  }
  std::vector<Proto_Addr> rs;
  getRSVec(FIELD_RS, RS_VERSION, rs);
  const uint32_t linkID = getLinkID();
  const uint8_t linkType = getLinkType();
  const uint8_t firewall = getFirewall();
  const uint8_t natType = getNATType();

  // A request over a link is answered with an error, as a failed creation.
  const bool nested = carriedByLink(transport);
  if (nested) ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
  LinkManager* manager = nested ? nullptr : LinkManager::instance();
  P2PLink* link = manager != nullptr ? manager->findLink(linkID, true, &peer) : nullptr;
  Slot* known = slotOf(link, linkType);
  if (known != nullptr && known->getPeerSlotNumber() != static_cast<int>(getSlot())) {
    // Not a resend: a resend comes from the slot the link knows. The peer
    // restarted and names one of its old link ids again (they repeat from
    // one start to the next); that old link has no other side left.
    ACE_ERROR((LM_WARNING,
               "[CmdCreateP2PLink::do_request]peer identity %d named again from another slot, link %d closed\n",
               static_cast<int>(linkID), static_cast<int>(link->getIdentity())));
    manager->closeLink(link->getIdentity());
    link->release_ref();
    link = nullptr;
  }
  if (link == nullptr) {
    if (manager != nullptr) {
      // The peer's address and slot go in before the link can report NORMAL: a send at that moment
      // would otherwise reach the peer's slot 0.
      const int peerSlot =
          linkType == P2PLink::LINK_UDP || linkType == P2PLink::LINK_PTCP ? static_cast<int>(getSlot()) : -1;
      link = manager->createPassiveLink(rs, linkID, transport, &peer, static_cast<P2PLink::LINKTYPE>(linkType),
                                        firewall, natType, peerSlot);
    }
    if (link == nullptr) {
      const ErrorCode error = ErrorCode::getLastErrorCode();
      NetworkUtil::sendResponseErrorCmd(getRequestID(), transport, addr);
      ACE_ERROR((LM_ERROR,
                 "[CmdCreateP2PLink::do_request]Error occurred when creating link, peer identity %d,error type "
                 "%d,error code %d\n",
                 static_cast<int>(linkID), error.getType(), error.getErrorCode()));
      return -1;
    }
  }

  CmdCreateP2PLink* answer = new CmdCreateP2PLink();
  answer->setType(TYPE_RESPONSE);
  answer->setRequestID(getRequestID());
  answer->setLinkType(linkType);
  answer->setLinkID(link->getIdentity());
  Slot* slot = slotOf(link, linkType);
  answer->setSlot(slot != nullptr ? static_cast<uint16_t>(slot->getSlotNumber()) : 0);
  answer->setNATType(natType);
  answer->setFirewall(firewall);
  answer->setRSVec(FIELD_RS, rs);
  CommandManager* commands = CommandManager::instance();
  const int rc = commands != nullptr ? commands->sendCommand(answer, transport, addr) : -1;
  answer->release();
  link->release_ref();
  if (rc == -1) {
    ACE_ERROR((LM_ERROR, "[CmdCreateP2PLink::do_request]Error occurred when sending it to peer side,peer identity %d\n",
               static_cast<int>(linkID)));
    return -1;
  }
  return 1;
}

int CmdCreateP2PLink::do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr*) {
  if (answer == nullptr) return -1;
  answer->addref();
  setResponseCommand(answer);
  if (answer->getIDPre() == CMD_PRE_NETWORK && answer->getCommandID() == 1) {
    CmdResponseError* error = dynamic_cast<CmdResponseError*>(answer);
    if (m_link != nullptr && error != nullptr) {
      m_link->do_error(transport, ErrorCode(error->getErrorType(), static_cast<int>(error->getErrorCode())));
    }
    setResponseState(3);
    return -1;
  }
  CmdCreateP2PLink* created = dynamic_cast<CmdCreateP2PLink*>(answer);
  if (m_link != nullptr) {
    Slot* slot = slotOf(m_link, static_cast<uint8_t>(m_link->getLinkType()));
    if (slot != nullptr && created != nullptr) slot->setPeerSlotNumber(created->getSlot());
    m_link->onCreatP2PLinkCmdResponse(created != nullptr ? created->getLinkID() : 0);
  }
  setResponseState(2);
  return 1;
}

int CmdCreateP2PLink::do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr*) {
  if (error == 10054 && m_link != nullptr) m_link->do_error(transport, ErrorCode(ErrorCode::TYPE_ACE, 10054));
  ACE_ERROR((LM_ERROR, "[CmdCreateP2PLink::do_error] error\n"));
  setResponseState(3);
  return 1;
}

}  // namespace Network
}  // namespace P2P
