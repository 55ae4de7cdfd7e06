#include "Private_Network/P2PPTCPLinkV5.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/PTCPHandlerV5.h"

namespace P2P {
namespace Network {

namespace {
typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;
}  // namespace

P2PPTCPLinkV5::P2PPTCPLinkV5(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                             TransportLayerCallBack* callBack)
    : P2PUDPLinkV5(rs, model, manager, callBack), m_handler(nullptr) {
  setLinkType(LINK_PTCP);
  m_handler = new PTCPHandlerV5(this);
}

P2PPTCPLinkV5::~P2PPTCPLinkV5() {
  delete m_handler;
  m_handler = nullptr;
}

P2PLink* P2PPTCPLinkV5::make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                             TransportLayerCallBack* callBack) {
  return new P2PPTCPLinkV5(rs, model, manager, callBack);
}

// ---- Sending ----

int P2PPTCPLinkV5::sendData_tl(ACE_Message_Block* data, ACE_INET_Addr*) {
  return m_handler->sendData_tl(data, &m_peerAddress);
}

int P2PPTCPLinkV5::sendData_tl(Command* command, ACE_INET_Addr*) {
  return m_handler->sendData_tl(command, &m_peerAddress);
}

unsigned int P2PPTCPLinkV5::getMQCount() { return m_handler->sendQueueSize(); }

// ---- States ----

int P2PPTCPLinkV5::svc() {
  P2PUDPLinkV5::svc();
  if (getInternalStates() == STATE_CONNECTING) state_connecting();
  return 1;
}

const wchar_t* P2PPTCPLinkV5::stateName(unsigned short state) {
  if (state == STATE_CONNECTING) return L"STATE_CONNECTING";
  return P2PUDPLinkV5::stateName(state);
}

int P2PPTCPLinkV5::state_connecting() {
  if (!stateTimeOutCheck(CONNECTING_TIMEOUT_S)) return 1;
  cause(CAUSE_TIMEOUT);
  setInternalStates(STATE_ERROR);
  ACE_ERROR((LM_ERROR, "[P2PPTCPLinkV5::state_connecting:%d]Time out occurred. Link: %W",
             static_cast<int>(getIdentity()), debugString().c_str()));
  return 1;
}

int P2PPTCPLinkV5::createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                                     unsigned char firewall, unsigned char natType) {
  if (recordPassivePeer(peerLinkID, transport, address, firewall, natType) == -1) return -1;
  setInternalStates(STATE_CONNECTING);
  return 1;
}

int P2PPTCPLinkV5::onCreatP2PLinkCmdResponse(unsigned int peerLinkID) {
  P2PLink::onCreatP2PLinkCmdResponse(peerLinkID);
  setInternalStates(STATE_CONNECTING);
  m_handler->connect();
  return 1;
}

void P2PPTCPLinkV5::onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE state) {
  if (state == STATE_CLOSED) {
    cause(CAUSE_SOCKET_CLOSE);
    setInternalStates(STATE_ERROR);
  } else if (state == STATE_CONNECTED && getInternalStates() == STATE_CONNECTING) {
    setInternalStates(STATE_NORMAL);
  }
}

// ---- Receiving ----

void P2PPTCPLinkV5::handleSlotPayload(ACE_Message_Block* data) {
  m_handler->notifyPacket(data->rd_ptr(), static_cast<int>(data->length()));
}

int P2PPTCPLinkV5::handle_command(Command* command, TransportLayer*, ACE_INET_Addr* peer) {
  Guard guard(m_cbLock);
  if (m_callBack != nullptr) return m_callBack->handle_command(command, this, peer);
  CommandManager* manager = CommandManager::instance();
  return manager != nullptr ? manager->handleCommand(command, this, peer) : -1;
}

int P2PPTCPLinkV5::handle_data(ACE_Message_Block* data, TransportLayer*, ACE_INET_Addr* peer) {
  Guard guard(m_cbLock);
  if (m_callBack == nullptr) return 1;
  return m_callBack->handle_data(data, this, peer);
}

// ---- Closing ----

void P2PPTCPLinkV5::onSlotClosing() { m_handler->closeHandler(); }

}  // namespace Network
}  // namespace P2P
