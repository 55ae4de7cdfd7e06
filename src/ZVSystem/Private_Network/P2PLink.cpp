#include "Private_Network/P2PLink.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <memory>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "Private_System/ZVIdentity.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using P2P::System::SystemTimer;

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

const size_t kDebugStringMax = 119;
const unsigned int kStatisticsMs = 3;

unsigned int nextIdentity() {
  P2P::System::ZVIdentity* identity = P2P::System::ZVIdentity::instance();
  return identity != nullptr ? identity->next() : 0;
}

void* codeParameter(unsigned int code) { return reinterpret_cast<void*>(static_cast<uintptr_t>(code)); }

std::atomic<P2PLink::StateObserver> g_stateObserver(nullptr);

}  // namespace

void P2PLink::setStateObserver(StateObserver observer) { g_stateObserver.store(observer); }

P2PLink::P2PLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                 TransportLayerCallBack* callBack)
    : m_transport(nullptr),
      m_closed(false),
      m_identity(nextIdentity()),
      m_healthCheck(manager != nullptr ? manager->getHealthCheck() : true),
      m_linkType(LINK_TCP),
      m_state(STATE_INIT),
      m_prevState(STATE_INIT),
      m_cause(CAUSE_NON),
      m_createModel(model),
      m_peerLinkIdentity(0),
      m_stateTime(SystemTimer::gettimeofday()),
      m_prevStateTime(ACE_Time_Value::zero),
      m_linkManager(manager),
      m_refCount(1),
      m_dying(false),
      m_rs(rs),
      m_lastSendTime(m_stateTime),
      m_lastRecvTime(m_stateTime),
      m_sendBytes(0),
      m_recvBytes(0),
      m_reportedSend(0),
      m_reportedRecv(0),
      m_statTime(m_stateTime),
      m_sendAtStat(0),
      m_recvAtStat(0),
      m_sendRate(0),
      m_recvRate(0) {
  m_callBack = callBack;
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr) mm->registerHandler(this);
}

P2PLink::~P2PLink() {
  leaveMessageManager();
  detachTransport(false);
}

void P2PLink::detachTransport(bool closeIt) {
  TransportLayer* old = nullptr;
  {
    Guard guard(m_tlLock);
    old = m_transport;
    m_transport = nullptr;
  }
  if (old == nullptr) return;
  old->registerCallBack(nullptr);
  if (closeIt) old->close_tl();
  old->release_ref();
}

// ---- Transport part ----

unsigned int P2PLink::getMQCount() {
  Guard guard(m_tlLock);
  return m_transport != nullptr ? m_transport->getMQCount() : 0;
}

int P2PLink::sendData_tl(ACE_Message_Block* data, ACE_INET_Addr*) {
  Guard guard(m_tlLock);
  if (m_transport == nullptr || data == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  // The transport may consume the block: its length is taken first.
  const size_t length = data->length();
  m_lastSendTime = SystemTimer::gettimeofday();
  int rc = m_transport->sendData_tl(data, &m_peerAddress);
  if (rc != -1) m_sendBytes += static_cast<uint32_t>(length);
  return rc;
}

int P2PLink::sendData_tl(Command* command, ACE_INET_Addr* to) {
  Guard guard(m_tlLock);
  if (m_transport == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  m_lastSendTime = SystemTimer::gettimeofday();
  ACE_INET_Addr* target = getConState() != STATE_NOT_CONNECTED ? &m_peerAddress : to;
  return m_transport->sendData_tl(command, target);
}

int P2PLink::close_tl() {
  if (getInternalStates() != STATE_ERROR) {
    cause(CAUSE_CLOSE);
    setInternalStates(STATE_ERROR);
  }
  TransportLayer* old = nullptr;
  {
    Guard guard(m_tlLock);
    if (m_closed) return 1;
    m_closed = true;
    m_conState = STATE_CLOSED;
    old = m_transport;
    m_transport = nullptr;
  }
  if (old != nullptr) {
    old->registerCallBack(nullptr);
    old->close_tl();
    old->release_ref();
  }
  notifyLinkClosed();
  return 1;
}

void P2PLink::notifyLinkClosed() {
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr && m_linkManager != nullptr) {
    mm->postMessage(m_linkManager->getMsgHandle(), LinkManager::MSG_LINK_CLOSED, codeParameter(m_identity));
  }
}

int P2PLink::getLocalAddress_tl(ACE_INET_Addr& out) {
  Guard guard(m_tlLock);
  if (m_transport == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  return m_transport->getLocalAddress_tl(out);
}

int P2PLink::getq_tl(ACE_Message_Block*& out, ACE_Time_Value* wait) {
  Guard guard(m_tlLock);
  return m_transport != nullptr ? m_transport->getq_tl(out, wait) : 0;
}

int P2PLink::getRemoteAddress_tl(ACE_INET_Addr& out) {
  out = m_peerAddress;
  return 1;
}

unsigned int P2PLink::addref() { return ++m_refCount; }

unsigned int P2PLink::release_ref() {
  const unsigned int left = --m_refCount;
  if (left == 0) {
    if (m_dying.exchange(true)) return 0;
    // A reference held for the link's own step (a request naming the link)
    // can be the last one when the other holders let go meanwhile: the step
    // still runs in the link, so it goes once its onMessage has returned.
    MessageManager* mm = MessageManager::instance();
    if (mm != nullptr && mm->afterOwnMessage(this, &P2PLink::destroyAfterMessage)) return 0;
    destroyAfterMessage(this);
  }
  return left;
}

void P2PLink::destroyAfterMessage(P2P::System::MessageHandler* handler) {
  P2PLink* link = static_cast<P2PLink*>(handler);
  // Out of the message manager before any part of the kind is destroyed:
  // a message thread may still be inside this link's onMessage.
  link->leaveMessageManager();
  delete link;
}

void P2PLink::leaveMessageManager() {
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr && getMsgHandle() != 0) mm->deRegisterHandler(getMsgHandle());
}

unsigned int P2PLink::referenceCount() { return m_refCount.value(); }

TransportLayer* P2PLink::getCarrier_tl() {
  Guard guard(m_tlLock);
  return m_transport != nullptr ? m_transport : this;
}

void P2PLink::registerCallBack(TransportLayerCallBack* callBack) {
  Guard guard(m_cbLock);
  m_callBack = callBack;
}

TransportLayerCallBack* P2PLink::getCallBack() {
  Guard guard(m_cbLock);
  return m_callBack;
}

// ---- The link's own operations ----

int P2PLink::svc() {
  statistics();
  return 1;
}

const wchar_t* P2PLink::stateName(unsigned short state) {
  switch (state) {
    case STATE_INIT:
      return L"STATE_INIT";
    case STATE_NORMAL:
      return L"STATE_NORMAL";
    case STATE_ERROR:
      return L"STATE_ERROR";
    default:
      return L"STATE_UNKNOWN";
  }
}

const wchar_t* P2PLink::causeName() {
  switch (m_cause) {
    case CAUSE_NON:
      return L"CAUSE_NON";
    case CAUSE_CLOSE:
      return L"CAUSE_CLOSE";
    case CAUSE_SOCKET_CLOSE:
      return L"CAUSE_SOCKET_CLOSE";
    case CAUSE_PEERSIDE_RESET:
      return L"CAUSE_PEERSIDE_RESET";
    case CAUSE_TIMEOUT:
      return L"CAUSE_TIMEOUT";
    case CAUSE_UUID:
      return L"CAUSE_UUID";
    case CAUSE_HELTHCHECK:
      return L"CAUSE_HELTHCHECK";
    case CAUSE_LINKHOLEPINGFORWARD:
      return L"CAUSE_LINKHOLEPINGFORWARD";
    case CAUSE_CREATEPEER:
      return L"CAUSE_CREATEPEER";
    case CAUSE_NOMORERESOUCE:
      return L"CAUSE_NOMORERESOUCE";
    default:
      return L"CAUSE_UNKOWN";
  }
}

bool P2PLink::isNormal() { return getConState() == STATE_CONNECTED; }

int P2PLink::createLink() { return 1; }

int P2PLink::createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                               unsigned char firewall, unsigned char natType) {
  m_peerLinkIdentity = peerLinkID;
  m_peerNode.setRemoteIP(m_rs, address);
  m_peerNode.setLocalIP(address);
  m_peerNode.setFirewallValue(m_rs, firewall);
  m_peerNode.setNATType(m_rs, natType);
  const unsigned int port = address.get_port_number();
  if (transport != nullptr && transport->getTLType() == TYPE_UDP) {
    m_peerNode.setRemoteUDPPort(m_rs, port);
    m_peerNode.setLocalUDPPort(port);
  } else {
    m_peerNode.setRemoteTCPPort(m_rs, port);
    m_peerNode.setLocalTCPPort(port);
  }
  return 1;
}

void P2PLink::setTransportLayer(TransportLayer* transport) {
  TransportLayer* old = nullptr;
  {
    Guard guard(m_tlLock);
    old = m_transport;
    m_transport = transport;
    if (transport != nullptr) transport->addref();
  }
  if (old != nullptr) {
    old->registerCallBack(nullptr);
    old->release_ref();
  }
  if (transport != nullptr) becomeCallBack(transport);
}

void P2PLink::becomeCallBack(TransportLayer* transport) {
  // Outside the transport lock: a transport delivers under its callback lock
  // and the link's upcalls (answers, do_error, getCarrier_tl) take the
  // transport lock there.
  transport->addref();
  transport->registerCallBack(this);
  bool still;
  {
    Guard guard(m_tlLock);
    still = m_transport == transport;
  }
  // Detached meanwhile: the detaching side may have cleared the callback
  // before this registration.
  if (!still) transport->registerCallBack(nullptr);
  transport->release_ref();
}

TransportLayer* P2PLink::getTransportLayer() {
  Guard guard(m_tlLock);
  return m_transport;
}

CmdCreateP2PLink* P2PLink::newCreateRequest(uint16_t slot) {
  CommandManager* manager = CommandManager::instance();
  if (manager == nullptr) return nullptr;
  NodeInformation* local = NodeInformation::instance();
  CmdCreateP2PLink* request = new CmdCreateP2PLink();
  request->setRequestID(manager->increase());
  request->setType(Command::TYPE_REQUEST);
  request->setLinkType(static_cast<uint8_t>(m_linkType));
  request->setLinkID(m_identity);
  request->setNATType(local != nullptr ? local->getNATType(m_rs) : 0);
  request->setFirewall(local != nullptr ? local->getFirewallValue(m_rs) : 0xFF);
  request->setSlot(slot);
  request->setLink(this);
  request->setRSVec(CmdCreateP2PLink::FIELD_RS, m_rs);
  return request;
}

int P2PLink::createPeerHandler(ACE_INET_Addr address) {
  CmdCreateP2PLink* request = newCreateRequest(0);
  if (request == nullptr) return -1;
  CommandManager* manager = CommandManager::instance();
  int rc = -1;
  {
    Guard guard(m_tlLock);
    if (m_transport != nullptr) rc = manager->sendCommand(request, m_transport, &address);
  }
  request->release();
  return rc;
}

int P2PLink::state_init() { return 1; }

int P2PLink::state_normal() { return 1; }

int P2PLink::state_error() { return 1; }

int P2PLink::onCreatP2PLinkCmdResponse(unsigned int peerLinkID) {
  if (peerLinkID != 0) m_peerLinkIdentity = peerLinkID;
  return 1;
}

void P2PLink::onDoError(unsigned int errorCode) {
  ACE_ERROR((LM_ERROR, "[P2PLink::onDoError:%u]error code %d \n", m_identity, static_cast<int>(errorCode)));
  if (errorCode == 10054) {
    cause(CAUSE_PEERSIDE_RESET);
    setInternalStates(STATE_ERROR);
  } else if (errorCode == 168) {
    cause(CAUSE_NOMORERESOUCE);
    setInternalStates(STATE_ERROR);
  }
}

void P2PLink::healthCheck() {}

// ---- Callback part ----

int P2PLink::handle_data(ACE_Message_Block* data, TransportLayer*, ACE_INET_Addr* peer) {
  m_lastRecvTime = SystemTimer::gettimeofday();
  Guard guard(m_cbLock);
  if (data != nullptr) m_recvBytes += static_cast<uint32_t>(data->length());
  if (m_callBack == nullptr) return 1;
  return m_callBack->handle_data(data, this, peer);
}

int P2PLink::handle_command(Command* command, TransportLayer*, ACE_INET_Addr* peer) {
  m_lastRecvTime = SystemTimer::gettimeofday();
  Guard guard(m_cbLock);
  if (m_callBack != nullptr) return m_callBack->handle_command(command, this, peer);
  CommandManager* manager = CommandManager::instance();
  return manager != nullptr ? manager->handleCommand(command, this, peer) : -1;
}

const char* P2PLink::getInstanceName() { return "P2PLink"; }

int P2PLink::close(TransportLayer*) { return 1; }

void P2PLink::onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) {}

int P2PLink::do_error(TransportLayer* from, ErrorCode error) {
  unsigned int code = 0;
  const char* format = nullptr;
  if (error.getType() == ErrorCode::TYPE_ACE && error.getErrorCode() == 10054) {
    code = 10054;
    format = "[ P2PLink::do_error:%d]Link from %s to %s is reset\n";
  } else if (error.getType() == ErrorCode::TYPE_NETWORK && error.getErrorCode() == 168) {
    code = 168;
    format = "[ P2PLink::do_error:%d]Link from %s to %s is no more slot\n";
  } else {
    return 1;
  }
  ACE_INET_Addr local;
  ACE_INET_Addr remote = m_peerAddress;
  {
    Guard guard(m_tlLock);
    TransportLayer* transport = from != nullptr ? from : m_transport;
    if (transport != nullptr) {
      transport->getLocalAddress_tl(local);
      if (transport->getTLType() == TYPE_TCP) transport->getRemoteAddress_tl(remote);
    }
  }
  ACE_ERROR((LM_ERROR, format, static_cast<int>(m_identity), addrText(local).c_str(), addrText(remote).c_str()));
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr) mm->postMessage(getMsgHandle(), MSG_DO_ERROR, codeParameter(code));
  return 1;
}

// ---- Messages ----

void P2PLink::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  switch (msg->type) {
    case MSG_SVC:
    case MSG_STATE_CHANGED:
      svc();
      break;
    case MSG_NOTIFY_STATE:
      notifyTLState();
      break;
    case MSG_DO_ERROR:
      onDoError(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(msg->parameter)));
      break;
    default:
      break;
  }
}

// ---- State machine ----

void P2PLink::cause(unsigned short value) {
  // Two failures can race (the socket's close and its reset come on different
  // loop threads): the one that lost must not rewrite the cause afterwards.
  Guard guard(m_stateLock);
  if (m_state != STATE_ERROR) m_cause = value;
}

unsigned short P2PLink::getInternalStates() {
  Guard guard(m_stateLock);
  return m_state;
}

void P2PLink::setInternalStates(unsigned short state) {
  bool notify = false;
  {
    Guard guard(m_stateLock);
    if (state == m_state) return;
    if (m_state == STATE_ERROR) {
      ACE_ERROR((LM_ERROR, "[P2PLink::setInternalStates:%u:%u]Can't transform states from STATE_ERROR to %u \n",
                 m_identity, m_peerLinkIdentity, static_cast<unsigned>(state)));
      return;
    }
    const ACE_Time_Value now = SystemTimer::gettimeofday();
    m_prevState = m_state;
    m_prevStateTime = m_stateTime;
    m_state = state;
    m_stateTime = now;
    if (state == STATE_NORMAL) {
      m_conState = STATE_CONNECTED;
      m_lastSendTime = now;
      m_lastRecvTime = now;
      notify = true;
    } else if (state == STATE_ERROR) {
      notify = m_conState != STATE_CLOSED;
      m_conState = STATE_CLOSED;
    } else {
      notify = m_conState != STATE_NOT_CONNECTED;
      m_conState = STATE_NOT_CONNECTED;
    }
    StateObserver observer = g_stateObserver.load();
    if (observer != nullptr) observer(this, state);
  }
  if (notify) notifyTLState();
  notifyInternalStateChange();
}

void P2PLink::restoreInternalStates() {
  Guard guard(m_stateLock);
  // STATE_ERROR is final: a kind stepping back after a failed attempt must not
  // revive a link that was closed meanwhile.
  if (m_state == STATE_ERROR) return;
  const unsigned short current = m_state;
  m_state = m_prevState;
  m_prevState = current;
  m_stateTime = m_prevStateTime;
}

void P2PLink::notifyInternalStateChange() {
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr) mm->postMessage(getMsgHandle(), MSG_STATE_CHANGED, nullptr);
}

void P2PLink::notifyTLState() {
  Guard guard(m_cbLock);
  if (m_callBack != nullptr) m_callBack->onStateChange(this, getConState());
}

bool P2PLink::stateTimeOutCheck(unsigned int seconds) {
  ACE_Time_Value since;
  {
    Guard guard(m_stateLock);
    since = m_stateTime;
  }
  const ACE_Time_Value now = SystemTimer::gettimeofday();
  if (now < since) return false;
  return static_cast<unsigned long>((now - since).sec()) > seconds;
}

// ---- Accounting ----

void P2PLink::statistics() {
  Guard guard(m_stateLock);
  const ACE_Time_Value now = SystemTimer::gettimeofday();
  if (!P2P::System::isTimeElapsedAt(now, m_statTime, kStatisticsMs)) return;
  const uint32_t sent = m_sendBytes.load();
  const uint32_t received = m_recvBytes.load();
  if (now < m_statTime) {
    // The clock went back: no interval to divide by, start a new one.
    m_statTime = now;
    m_sendAtStat = sent;
    m_recvAtStat = received;
    return;
  }
  ACE_UINT64 ms = 0;
  (now - m_statTime).msec(ms);
  if (ms == 0) return;
  // 64-bit: a 32-bit product wraps once about 4.29 MB pass in one interval.
  const ACE_UINT64 sendRate = static_cast<ACE_UINT64>(static_cast<uint32_t>(sent - m_sendAtStat)) * 1000u / ms;
  const ACE_UINT64 recvRate = static_cast<ACE_UINT64>(static_cast<uint32_t>(received - m_recvAtStat)) * 1000u / ms;
  m_sendRate = sendRate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sendRate);
  m_recvRate = recvRate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(recvRate);
  m_statTime = now;
  m_sendAtStat = sent;
  m_recvAtStat = received;
}

unsigned int P2PLink::getSendBytes() {
  const uint32_t total = m_sendBytes.load();
  return total - m_reportedSend.exchange(total);
}

unsigned int P2PLink::getReceivedBytes() {
  const uint32_t total = m_recvBytes.load();
  return total - m_reportedRecv.exchange(total);
}

void P2PLink::markReported() {
  m_reportedSend.store(m_sendBytes.load());
  m_reportedRecv.store(m_recvBytes.load());
}

// ---- Debug text ----

std::wstring P2PLink::debugString() {
  std::wstring local;
  ACE_INET_Addr remote = m_peerAddress;
  {
    Guard guard(m_tlLock);
    if (m_transport != nullptr) {
      ACE_INET_Addr addr;
      if (m_transport->getLocalAddress_tl(addr) != -1) {
        std::unique_ptr<wchar_t[]> text(NetworkUtil::INET_To_Char(addr));
        local = text.get();
      }
      if (m_transport->getTLType() == TYPE_TCP) m_transport->getRemoteAddress_tl(remote);
    }
  }
  std::unique_ptr<wchar_t[]> remoteText(NetworkUtil::INET_To_Char(remote));
  const bool active = m_createModel == MODEL_ACTIVE;
  std::wstring text = active ? L"Activate" : L"Passive";
  text += L" ";
  text += zv::platform::fromUtf8(getInstanceName());
  text += L" ip ";
  text += local;
  text += active ? L" >>" : L" <<";
  text += L" ip ";
  text += remoteText.get();
  if (text.size() > kDebugStringMax) text.resize(kDebugStringMax);
  return text;
}

}  // namespace Network
}  // namespace P2P
