#include "Private_Network/P2PTCPLink.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <cstdint>
#include <memory>

#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using P2P::System::MessageManager;

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

const uint16_t kTestCommandID = 4;

void* stateParameter(unsigned int state) { return reinterpret_cast<void*>(static_cast<uintptr_t>(state)); }

}  // namespace

P2PTCPLink::P2PTCPLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       TransportLayerCallBack* callBack)
    : P2PLink(rs, model, manager, callBack) {
  setLinkType(LINK_TCP);
}

P2PTCPLink::~P2PTCPLink() {
  // No message may reach this kind's onMessage once its part is going.
  leaveMessageManager();
  detachTransport(true);
}

P2PLink* P2PTCPLink::make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                          TransportLayerCallBack* callBack) {
  return new P2PTCPLink(rs, model, manager, callBack);
}

// ---- Opening ----

int P2PTCPLink::createLink() {
  Proto_Addr proxy;
  std::string user;
  std::string password;
  NetworkController* controller = NetworkController::instance();
  if (controller != nullptr) controller->getProxyInfo(proxy, user, password);
  const int rc = proxy.getIntIP() != 0 ? createTCPHandler(proxy, user, password) : createTCPHandler();
  return rc == -1 ? -1 : 1;
}

ACE_INET_Addr P2PTCPLink::targetAddress() {
  ACE_INET_Addr target = m_peerNode.getRemoteAddr(m_rs).getTCPAddr();
  NodeInformation* local = NodeInformation::instance();
  if (local != nullptr && local->getRemoteIntIP(m_rs) == m_peerNode.getRemoteIntIP(m_rs)) {
    target.set(static_cast<u_short>(m_peerNode.getLocalTCPPort()), static_cast<ACE_UINT32>(m_peerNode.getLocalIntIP()),
               1, 0);
  }
  return target;
}

int P2PTCPLink::createTCPHandler() {
  ACE_INET_Addr target = targetAddress();
  setInternalStates(STATE_CREATETCP);
  TCPSvcHandler* handler = nullptr;
  if (NetworkUtil::createTCPConnection(target, handler, false, nullptr, ACE_Time_Value(CONNECT_TIMEOUT_S),
                                       TransportLayer::ALIVE_SHORT) == -1 ||
      handler == nullptr) {
    return connectFailed(target);
  }
  return attachNew(handler, target);
}

int P2PTCPLink::createTCPHandler(Proto_Addr& proxy, std::string& user, std::string& password) {
  ACE_INET_Addr target = targetAddress();
  m_createLimit = PROXY_CREATETCP_TIMEOUT_S;
  setInternalStates(STATE_CREATETCP);
  TransportLayer* tunnel = nullptr;
  // Not waited for: the clock steps see the tunnel's connection state turn 1.
  if (NetworkUtil::createTCPProxyConnection(m_rs, target, tunnel, proxy, user, password, false,
                                            static_cast<int>(PROXY_CONNECT_TIMEOUT_S)) == -1 ||
      tunnel == nullptr) {
    return connectFailed(target);
  }
  return attachNew(tunnel, target);
}

int P2PTCPLink::connectFailed(const ACE_INET_Addr& target) {
  const ErrorCode error = ErrorCode::getLastErrorCode();
  std::unique_ptr<wchar_t[]> text(NetworkUtil::INET_To_Char(target));
  ACE_ERROR((LM_ERROR, "[P2PLink::createTCPHandler] init TCP connection, error:%d, remote ip address:%s",
             error.getErrorCode(), zv::platform::toUtf8(text.get()).c_str()));
  ErrorCode::setLastErrorCode(error.getType(), error.getErrorCode());
  restoreInternalStates();
  return -1;
}

int P2PTCPLink::attachNew(TransportLayer* handler, const ACE_INET_Addr& target) {
  bool attached = false;
  {
    Guard guard(m_tlLock);
    if (m_transport == nullptr && !m_closed) {
      // The creation reference becomes the link's.
      m_transport = handler;
      m_peerAddress = target;
      attached = true;
    }
  }
  if (!attached) {
    // Nobody else would ever drop the creation reference or close it.
    handler->registerCallBack(nullptr);
    handler->close_tl();
    handler->release_ref();
    return -1;
  }
  handler->aliveType(TransportLayer::ALIVE_LONG);
  becomeCallBack(handler);
  // A state the connection reached before the link became its callback was
  // reported to nobody.
  const TransportLayer::CONNECTIONSTATE state = transportState();
  if (state != STATE_NOT_CONNECTED) onStateChange(handler, state);
  return 1;
}

int P2PTCPLink::setTCPHandler(TransportLayer* transport) {
  if (transport == nullptr || transport->getTLType() != TYPE_TCP) return -1;
  {
    Guard guard(m_tlLock);
    if (m_transport != nullptr) return -1;
    m_transport = transport;
    transport->aliveType(TransportLayer::ALIVE_LONG);
    transport->getRemoteAddress_tl(m_peerAddress);
    transport->addref();
  }
  becomeCallBack(transport);
  setInternalStates(STATE_CREATETCP);
  return 1;
}

int P2PTCPLink::createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                                  unsigned char firewall, unsigned char natType) {
  // Only a TCP connection may carry the link: closing the link closes its
  // transport, which must never be the node's UDP socket. A TCP link answers
  // the same type, but a link inside it would take over its callback.
  if (transport == nullptr || transport->getTLType() != TYPE_TCP || dynamic_cast<P2PLink*>(transport) != nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  P2PLink::createPassiveLink(peerLinkID, transport, address, firewall, natType);
  setTransportLayer(transport);
  transport->aliveType(TransportLayer::ALIVE_LONG);
  m_peerAddress = address;
  setInternalStates(STATE_NORMAL);
  if (transportState() == STATE_CLOSED) onStateChange(transport, STATE_CLOSED);
  return 1;
}

// ---- State reports and messages ----

void P2PTCPLink::onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE state) {
  MessageManager* mm = MessageManager::instance();
  if (mm == nullptr ||
      mm->postMessage(getMsgHandle(), MSGTYPE_SOCKETSTATECHANGE, stateParameter(static_cast<unsigned>(state))) == -1) {
    ACE_ERROR((LM_ERROR,
               "[P2PTCPLink::onStateChange:%u] post MSGTYPE_SOCKETSTATECHANGE message error for state  state %d \n",
               getIdentity(), static_cast<int>(state)));
  }
}

void P2PTCPLink::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  P2PLink::onMessage(msg);
  if (msg->type != MSGTYPE_SOCKETSTATECHANGE) return;
  const unsigned int state = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(msg->parameter));
  if (state == STATE_CLOSED) {
    cause(CAUSE_SOCKET_CLOSE);
    setInternalStates(STATE_ERROR);
  }
  if (state == STATE_CONNECTED) state_createtcp();
}

int P2PTCPLink::onCreatP2PLinkCmdResponse(unsigned int peerLinkID) {
  if (peerLinkID != 0) setPeerLinkIdentity(peerLinkID);
  if (getInternalStates() == STATE_CREATEPEERHANDLER) {
    setInternalStates(STATE_NORMAL);
    MessageManager* mm = MessageManager::instance();
    if (mm != nullptr) mm->postMessage(getMsgHandle(), MSG_NOTIFY_STATE, nullptr);
  }
  return 1;
}

// ---- Steps ----

bool P2PTCPLink::moveFrom(unsigned short from, unsigned short to) {
  // Between these two states the connection state stays 0, so the callback
  // is not told and no callback lock is taken under the state lock.
  Guard guard(m_stateLock);
  if (m_state != from) return false;
  setInternalStates(to);
  return true;
}

TransportLayer::CONNECTIONSTATE P2PTCPLink::transportState() {
  Guard guard(m_tlLock);
  return m_transport != nullptr ? m_transport->getConState() : STATE_NOT_CONNECTED;
}

int P2PTCPLink::svc() {
  P2PLink::svc();
  switch (getInternalStates()) {
    case STATE_INIT:
      state_init();
      break;
    case STATE_CREATETCP:
      state_createtcp();
      break;
    case STATE_CREATEPEERHANDLER:
      state_createpeerhandler();
      break;
    case STATE_NORMAL:
      state_normal();
      break;
    case STATE_WAITINGCLOSE:
      state_waitingclose();
      break;
    case STATE_ERROR:
      state_error();
      break;
    default:
      break;
  }
  healthCheck();
  keepAlive();
  return 1;
}

int P2PTCPLink::state_createtcp() {
  const TransportLayer::CONNECTIONSTATE state = transportState();
  if (state != STATE_CONNECTED) {
    // A connection that never completes (a silent peer or proxy) would hold
    // the link here for ever.
    const bool closed = state == STATE_CLOSED;
    if (!closed && !stateTimeOutCheck(m_createLimit)) return 1;
    // Not under the state lock: entering STATE_ERROR tells the callback.
    if (getInternalStates() != STATE_CREATETCP) return 1;
    cause(closed ? CAUSE_SOCKET_CLOSE : CAUSE_TIMEOUT);
    setInternalStates(STATE_ERROR);
    if (!closed) {
      ACE_ERROR((LM_ERROR, "[P2PTCPLink::state_createtcp:%d]Time out occurred. Link: %W\n",
                 static_cast<int>(getIdentity()), debugString().c_str()));
    }
    return 1;
  }
  // Only from STATE_CREATETCP: the clock and the connection's report both
  // come here, and a link waiting to close must not ask the peer.
  if (!moveFrom(STATE_CREATETCP, STATE_CREATEPEERHANDLER)) return 1;
  if (createPeerHandler(ACE_INET_Addr()) == -1) {
    // Back without a state message: the next clock tries again.
    Guard guard(m_stateLock);
    if (m_state == STATE_CREATEPEERHANDLER) restoreInternalStates();
  }
  return 1;
}

int P2PTCPLink::state_createpeerhandler() {
  // The answer may have come in since svc looked at the state.
  if (getInternalStates() != STATE_CREATEPEERHANDLER || !stateTimeOutCheck(ANSWER_TIMEOUT_S)) return 1;
  cause(CAUSE_TIMEOUT);
  setInternalStates(STATE_ERROR);
  ACE_ERROR((LM_ERROR, "[P2PTCPLink::state_createpeerhandler:%d]Time out occurred. Link: %W",
             static_cast<int>(getIdentity()), debugString().c_str()));
  return 1;
}

int P2PTCPLink::state_waitingclose() {
  {
    Guard guard(m_tlLock);
    if (m_transport != nullptr && m_transport->getConState() == STATE_NOT_CONNECTED) return 1;
  }
  doClose();
  return 1;
}

void P2PTCPLink::healthCheck() {
  if (!getHealthCheck() || getConState() != STATE_CONNECTED) return;
  if (!P2P::System::isTimeElapsed(getLastReceiveTime(), HEALTHCHECK_MS)) return;
  cause(CAUSE_HELTHCHECK);
  setInternalStates(STATE_ERROR);
}

void P2PTCPLink::keepAlive() {
  if (!getHealthCheck() || getConState() != STATE_CONNECTED) return;
  if (!P2P::System::isTimeElapsed(getLastSendTime(), KEEPALIVE_MS)) return;
  CommandManager* manager = CommandManager::instance();
  CmdTest* test = new CmdTest();
  test->setType(Command::TYPE_ONEWAY);
  test->setRequestID(manager != nullptr ? manager->increase() : 0);
  sendData_tl(test, nullptr);
  test->release();
}

// ---- Receiving ----

int P2PTCPLink::handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) {
  if (command != nullptr && command->getCommandID() == kTestCommandID && command->getType() == Command::TYPE_ONEWAY) {
    m_lastRecvTime = P2P::System::SystemTimer::gettimeofday();
    return 1;
  }
  return P2PLink::handle_command(command, from, peer);
}

// ---- Closing ----

int P2PTCPLink::close_tl() {
  bool connecting = false;
  {
    Guard guard(m_tlLock);
    connecting = m_transport != nullptr && m_transport->getConState() == STATE_NOT_CONNECTED;
  }
  if (connecting && getInternalStates() != STATE_ERROR) {
    cause(CAUSE_CLOSE);
    setInternalStates(STATE_WAITINGCLOSE);
    return 1;
  }
  return doClose();
}

int P2PTCPLink::doClose() { return P2PLink::close_tl(); }

const wchar_t* P2PTCPLink::stateName(unsigned short state) {
  switch (state) {
    case STATE_CREATETCP:
      return L"STATE_CREATETCP";
    case STATE_CREATEPEERHANDLER:
      return L"STATE_CREATEPEERHANDLER";
    case STATE_WAITINGCLOSE:
      return L"STATE_WAITINGCLOSE";
    default:
      return P2PLink::stateName(state);
  }
}

}  // namespace Network
}  // namespace P2P
