/*
 * Runs a peer link over one numbered slot of a UDP socket that other links share. Construction
 * books the slot; createLink then asks the peer for its link, and the answer, or createPassiveLink
 * on the other side, brings the link to STATE_NORMAL. Outgoing commands are encoded, framed with
 * both slot numbers and passed to the slot manager, while arriving datagrams are decoded and
 * handed to the base. svc drives the time-outs, health check and keep-alive. The transport and the
 * slot manager pointer change together under m_tlLock, and closing detaches both before giving the
 * slot back.
 */
#include "Private_Network/P2PUDPLinkV5.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cerrno>
#include <cstdint>

#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/SlotManager.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_System/Message.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "platform/SysError.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using P2P::System::SystemTimer;

namespace {

// The mutex is recursive, which the nesting here relies on: keepAlive holds m_tlLock while
// sendControlHead takes it again.
typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

// What Command::encoded starts with; a command that fits a datagram needs no more.
const size_t kEncodeBlock = 2048;

}  // namespace

P2PUDPLinkV5::P2PUDPLinkV5(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                           TransportLayerCallBack* callBack)
    : P2PLink(rs, model, manager, callBack), Slot(0, 0), m_slotManager(nullptr), m_heard(false) {
  setLinkType(LINK_UDP);
  // A virtual call made during construction runs this class's version, even when a derived link is
  // being built. The result is not needed here: a failed booking leaves m_slotManager null and its
  // reason in m_bookError.
  createUDPHandler();
}

P2PUDPLinkV5::~P2PUDPLinkV5() {
  // No message may reach this kind's onMessage once its part is going.
  leaveMessageManager();
  SlotManager* slots = nullptr;
  {
    Guard guard(m_tlLock);
    slots = m_slotManager;
    m_slotManager = nullptr;
  }
  // After a close the pointer is already null, so the number is not given back twice. The call is
  // made outside the lock, on the pointer taken out above.
  if (slots != nullptr) slots->unbookSlotNumber(static_cast<unsigned short>(getSlotNumber()));
}

P2PLink* P2PUDPLinkV5::make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                            TransportLayerCallBack* callBack) {
  return new P2PUDPLinkV5(rs, model, manager, callBack);
}

// ---- Slot booking ----

int P2PUDPLinkV5::createUDPHandler() {
  NetworkController* controller = NetworkController::instance();
  // No peer is known yet, hence the empty address. The lookup hands over a reference, which both
  // paths below release.
  TransportLayer* transport =
      controller != nullptr ? controller->getCommandTransportLayer(m_rs, ACE_INET_Addr(), true, true) : nullptr;
  if (transport == nullptr) {
    m_bookError = ErrorCode(ErrorCode::TYPE_NETWORK, 20);
    ErrorCode::setLastErrorCode(m_bookError);
    return -1;
  }
  SlotManager* slots = dynamic_cast<SlotManager*>(transport);
  if (slots == nullptr || slots->bookSlotNumber(this) == -1) {
    // The error is saved before the logging and the release, either of which might replace the
    // last error, and is set again afterwards. If the transport is no slot manager, nothing was
    // booked and {TYPE_NETWORK, 20} stands in for a booking error.
    m_bookError = slots != nullptr ? ErrorCode::getLastErrorCode() : ErrorCode(ErrorCode::TYPE_NETWORK, 20);
    ACE_ERROR((LM_ERROR, "[ P2PUDPLinkV5::createUDPHandler:%u]Booking the slot number error\n", getIdentity()));
    transport->release_ref();
    ErrorCode::setLastErrorCode(m_bookError);
    return -1;
  }
  setTransportLayer(transport);
  // Gives up only the reference from the lookup; the one closeWithCause releases later belongs to
  // m_transport.
  transport->release_ref();
  return 1;
}

void P2PUDPLinkV5::setTransportLayer(TransportLayer* transport) {
  // One lock covers both assignments, so a sender cannot find a slot manager that belongs to
  // another transport. A null transport also clears m_slotManager, because dynamic_cast of null
  // yields null.
  Guard guard(m_tlLock);
  P2PLink::setTransportLayer(transport);
  m_slotManager = dynamic_cast<SlotManager*>(transport);
}

// ---- Creating the link ----

int P2PUDPLinkV5::createLink() {
  // Entered before the request goes out: the answer may arrive on another thread, and setting this
  // state afterwards could overwrite the STATE_NORMAL it brought.
  setInternalStates(STATE_CREATEPEERHANDLER);
  ACE_INET_Addr address = m_peerNode.getRemoteAddr(m_rs).getUDPAddr();
  NodeInformation* local = NodeInformation::instance();
  // Behind the same outside address the peer is reached on its own network.
  if (local != nullptr && local->getRemoteIntIP(m_rs) == m_peerNode.getRemoteIntIP(m_rs)) {
    address = m_peerNode.getLocalAddr().getUDPAddr();
  }
  setPeerAddress(address);
  if (createPeerHandler(address) == -1) {
    // The cause is recorded before the state changes, here and in the time-out steps, so that
    // whoever reacts to STATE_ERROR finds the reason in place.
    cause(CAUSE_CREATEPEER);
    setInternalStates(STATE_ERROR);
  }
  return 1;
}

int P2PUDPLinkV5::createPeerHandler(ACE_INET_Addr address) {
  CmdCreateP2PLink* request = newCreateRequest(static_cast<uint16_t>(getSlotNumber()));
  if (request == nullptr) return -1;
  // If each try waits its full 3 s, the first send and three resends take 12 s, which fits inside
  // the 14 s that state_createpeerhandler allows. Raising either value means checking that limit
  // too.
  request->setTimeout(REQUEST_TIMEOUT_S, 0);
  request->setRetry(REQUEST_RETRY);
  NetworkController* controller = NetworkController::instance();
  // Looked up afresh for the peer's address instead of using m_transport, so this reference is
  // separate from the link's own and is released after the send.
  TransportLayer* transport =
      controller != nullptr ? controller->getCommandTransportLayer(m_rs, address, true, true) : nullptr;
  if (transport == nullptr) {
    request->release();
    return -1;
  }
  CommandManager* manager = CommandManager::instance();
  const int rc = manager != nullptr ? manager->sendCommand(request, transport, &address) : -1;
  request->release();
  transport->release_ref();
  return rc;
}

int P2PUDPLinkV5::onCreatP2PLinkCmdResponse(unsigned int peerLinkID) {
  P2PLink::onCreatP2PLinkCmdResponse(peerLinkID);
  setInternalStates(STATE_NORMAL);
  return 1;
}

int P2PUDPLinkV5::recordPassivePeer(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                                    unsigned char firewall, unsigned char natType) {
  P2PLink::createPassiveLink(peerLinkID, transport, address, firewall, natType);
  setPeerAddress(address);
  bool haveSlot = false;
  {
    Guard guard(m_tlLock);
    haveSlot = m_slotManager != nullptr;
  }
  // Without a slot the peer would be told slot 0, its command slot, and send
  // the link's traffic there: it gets the booking's error instead.
  if (!haveSlot) {
    // Set again because the booking failed back in the constructor, and other calls may have
    // changed the last error since.
    ErrorCode::setLastErrorCode(m_bookError);
    return -1;
  }
  return 1;
}

int P2PUDPLinkV5::createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                                    unsigned char firewall, unsigned char natType) {
  // On failure the state stays untouched, so a link without a slot does not reach STATE_NORMAL
  // this way.
  if (recordPassivePeer(peerLinkID, transport, address, firewall, natType) == -1) return -1;
  setInternalStates(STATE_NORMAL);
  return 1;
}

// ---- Step of the link ----

int P2PUDPLinkV5::svc() {
  P2PLink::svc();
  // The state is read once per call: a step that moves the link to STATE_ERROR leaves state_error
  // to a later svc.
  switch (getInternalStates()) {
    case STATE_INIT:
      state_init();
      break;
    case STATE_CREATEPEERHANDLER:
      state_createpeerhandler();
      break;
    case STATE_NORMAL:
      state_normal();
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

const wchar_t* P2PUDPLinkV5::stateName(unsigned short state) {
  if (state == STATE_CREATEPEERHANDLER) return L"STATE_CREATEPEERHANDLER";
  return P2PLink::stateName(state);
}

int P2PUDPLinkV5::state_normal() {
  // m_heard is never cleared, so the first datagram switches this test off for good; later silence
  // is left to healthCheck and its 30 s.
  if (getCreateModel() != MODEL_PASSIVE || m_heard || !m_healthCheck) return 1;
  if (!stateTimeOutCheck(PASSIVE_SILENCE_S)) return 1;
  cause(CAUSE_TIMEOUT);
  setInternalStates(STATE_ERROR);
  ACE_ERROR((LM_ERROR, "[P2PUDPLinkV5::state_normal:%d]Nothing heard from the peer. Link: %W",
             static_cast<int>(getIdentity()), debugString().c_str()));
  return 1;
}

int P2PUDPLinkV5::state_init() {
  // createLink and createPassiveLink both move a link out of STATE_INIT, so this ends one for
  // which neither did so in time.
  if (!stateTimeOutCheck(INIT_TIMEOUT_S)) return 1;
  cause(CAUSE_TIMEOUT);
  setInternalStates(STATE_ERROR);
  ACE_ERROR((LM_ERROR, "[P2PUDPLinkV5::state_init:%d]Time out occurred. Link: %W", static_cast<int>(getIdentity()),
             debugString().c_str()));
  return 1;
}

int P2PUDPLinkV5::state_createpeerhandler() {
  if (!stateTimeOutCheck(CREATEPEER_TIMEOUT_S)) return 1;
  cause(CAUSE_TIMEOUT);
  setInternalStates(STATE_ERROR);
  ACE_ERROR((LM_ERROR, "[P2PUDPLinkV5::state_createpeerhandler:%d]Time out occurred. Link: %W",
             static_cast<int>(getIdentity()), debugString().c_str()));
  return 1;
}

void P2PUDPLinkV5::healthCheck() {
  if (!m_healthCheck || getConState() != STATE_CONNECTED) return;
  // Control heads refresh m_lastRecvTime as well, so an idle peer that sends a head about every 10
  // s stays well inside the 30 s even if a single head is lost.
  if (!P2P::System::isTimeElapsed(m_lastRecvTime, HEALTH_CHECK_MS)) return;
  cause(CAUSE_HELTHCHECK);
  setInternalStates(STATE_ERROR);
}

void P2PUDPLinkV5::keepAlive() {
  if (!m_healthCheck || getConState() != STATE_CONNECTED) return;
  // Tested again under the lock: svc may run on two loop threads at once,
  // and the peer must see one head per quiet interval.
  Guard guard(m_tlLock);
  // sendControlHead renews m_lastSendTime under this same lock, so a second thread that waited
  // here finds the interval restarted and sends nothing.
  if (!P2P::System::isTimeElapsed(m_lastSendTime, KEEP_ALIVE_MS)) return;
  sendControlHead(UDPPackageV5::ERR_KEEP_ALIVE);
}

int P2PUDPLinkV5::sendControlHead(unsigned char errorNum) {
  Guard guard(m_tlLock);
  if (m_slotManager == nullptr) return -1;
  // The result of the send is not examined: 1 means the head was handed to the slot manager, not
  // that it reached the peer.
  m_slotManager->sendCtrlFlag(static_cast<unsigned short>(getSlotNumber()),
                              static_cast<unsigned short>(getPeerSlotNumber()), &m_peerAddress, errorNum);
  m_lastSendTime = SystemTimer::gettimeofday();
  return 1;
}

// ---- Sending ----

int P2PUDPLinkV5::sendPacket(const char* data, int length) {
  m_lastSendTime = SystemTimer::gettimeofday();
  Guard guard(m_tlLock);
  if (m_slotManager == nullptr) {
    errno = EWOULDBLOCK;
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, zv::platform::WSAEWOULDBLOCK_CODE);
    return -1;
  }
  if (length < 0) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return -1;
  }
  UDPPackageV5 head(static_cast<uint16_t>(getSlotNumber()), static_cast<uint16_t>(getPeerSlotNumber()),
                    UDPPackageV5::ERR_NONE, UDPPackageV5::VERSION);
  ACE_Message_Block* block = nullptr;
  int sent = -1;
  // Cleared so that a value found after a failure comes from this send and not from an earlier
  // call. When the payload is too long, errno can stay 0; then no last error is set and the log
  // shows 0.
  errno = 0;
  // The size test must come first, as the cast to unsigned short would otherwise cut the length:
  // 70000 would become 4464 and pass as a shorter payload.
  if (static_cast<size_t>(length) <= UDPPackageV5::MAX_POOLED_PAYLOAD &&
      UDPPackageV5::encodedUDPHead(block, head, data, static_cast<unsigned short>(length)) == 1) {
    sent = m_slotManager->sendPackage(block, &m_peerAddress);
    UDPPackageV5::releaseMessageBlock(block);
  }
  if (sent == -1) {
    const int error = errno != 0 ? zv::platform::lastSystemError() : 0;
    if (error != 0) ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, error);
    ACE_ERROR((LM_ERROR, "[P2PUDPLinkV5::sendPacket]Error Code: %d", error));
    return -1;
  }
  m_sendBytes += static_cast<uint32_t>(sent);
  return sent;
}

int P2PUDPLinkV5::sendData_tl(ACE_Message_Block*, ACE_INET_Addr*) {
  // The datagram link carries commands only: data sent here would be lost.
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
  return -1;
}

int P2PUDPLinkV5::sendData_tl(Command* command, ACE_INET_Addr*) {
  if (command == nullptr) return -1;
  ACE_Message_Block* body = new ACE_Message_Block(kEncodeBlock);
  if (!command->encoded(body)) {
    body->release();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    ACE_ERROR((LM_ERROR, "[P2PUDPLinkV5::sendData_tl]encode the command %C failed", command->comments().c_str()));
    return -1;
  }
  const size_t length = body->total_length();
  // sendPacket reads one contiguous run from rd_ptr, while total_length counts the whole chain. A
  // body continued in a second block is therefore refused even if its total would fit.
  if (length > UDPPackageV5::MAX_POOLED_PAYLOAD || body->cont() != nullptr) {
    body->release();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    ACE_ERROR((LM_ERROR, "[P2PUDPLinkV5::sendData_tl]command %C of %d bytes does not fit a datagram",
               command->comments().c_str(), static_cast<int>(length)));
    return -1;
  }
  const int sent = sendPacket(body->rd_ptr(), static_cast<int>(length));
  body->release();
  return sent == -1 ? -1 : 1;
}

// ---- Receiving ----

int P2PUDPLinkV5::handleUDPPackage(unsigned char errorNum, ACE_Message_Block* data) {
  m_lastRecvTime = SystemTimer::gettimeofday();
  // Set for control heads too, so a keep-alive alone proves to state_normal that the peer uses the
  // link.
  m_heard = true;
  if (errorNum != UDPPackageV5::ERR_NONE) {
    unsigned int message = 0;
    if (errorNum == UDPPackageV5::ERR_NO_SLOT) message = MSG_PEER_NO_SLOT;
    if (errorNum == UDPPackageV5::ERR_SLOT_CLOSED) message = MSG_PEER_CLOSED;
    MessageManager* mm = MessageManager::instance();
    // Closing is left to onMessage, so the link is not torn down inside the delivery of its own
    // datagram. Other error numbers leave message at 0 and only count as a sign of life.
    if (message != 0 && mm != nullptr) mm->postMessage(getMsgHandle(), message, nullptr);
    return 1;
  }
  if (data == nullptr || data->length() == 0) return 1;
  m_recvBytes += static_cast<uint32_t>(data->length());
  handleSlotPayload(data);
  return 1;
}

void P2PUDPLinkV5::handleSlotPayload(ACE_Message_Block* data) {
  Command* command = CommandFactory::decoded(data);
  // A payload that does not decode is dropped without an error; it has still refreshed the receive
  // time and the byte count.
  if (command == nullptr) return;
  ACE_INET_Addr peer = P2PLink::getPeerAddress();
  command->setInetAddr(peer);
  // The qualified name calls the base's version directly, bypassing an override in a derived
  // class. The reference from decoding is released once the call returns.
  P2PLink::handle_command(command, this, &peer);
  command->release();
}

// ---- Messages ----

void P2PUDPLinkV5::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  switch (msg->type) {
    case MSG_SLOT_TURN:
      handleSlotMessage(msg);
      break;
    case MSG_PEER_NO_SLOT:
      closeWithCause(CAUSE_PEERSIDE_RESET);
      break;
    case MSG_PEER_CLOSED:
      // A virtual call, so a derived link's own close_tl is the one that runs.
      close_tl();
      break;
    default:
      P2PLink::onMessage(msg);
      break;
  }
}

// ---- Closing ----

int P2PUDPLinkV5::close_tl() { return closeWithCause(CAUSE_CLOSE); }

int P2PUDPLinkV5::closeWithCause(unsigned short closeCause) {
  // A link already in error keeps its first cause: after a failed health check, a later close_tl
  // does not replace CAUSE_HELTHCHECK with CAUSE_CLOSE.
  if (getInternalStates() != STATE_ERROR) {
    cause(closeCause);
    setInternalStates(STATE_ERROR);
  }
  {
    Guard guard(m_tlLock);
    // Test and set happen under one lock, so when several threads close at once only one goes on
    // to the teardown; the others return 1, possibly before it has finished.
    if (P2PLink::m_closed) return 1;
    P2PLink::m_closed = true;
    m_conState = STATE_CLOSED;
  }
  // Called without the lock and with the transport still attached, so an override can still send
  // through the slot.
  onSlotClosing();
  TransportLayer* transport = nullptr;
  SlotManager* slots = nullptr;
  {
    Guard guard(m_tlLock);
    transport = m_transport;
    slots = m_slotManager;
    // From here on, a sendPacket or sendControlHead that takes the lock finds no slot manager and
    // returns -1.
    m_transport = nullptr;
    m_slotManager = nullptr;
  }
  if (transport != nullptr) {
    // The socket is the node's: only our slot goes, and the peer's link is told.
    if (slots != nullptr) {
      // The close head goes out while the number is still booked to this link; once given back,
      // the number no longer identifies it.
      slots->sendCtrlFlag(static_cast<unsigned short>(getSlotNumber()),
                          static_cast<unsigned short>(getPeerSlotNumber()), &m_peerAddress,
                          UDPPackageV5::ERR_SLOT_CLOSED);
      slots->unbookSlotNumber(static_cast<unsigned short>(getSlotNumber()));
    }
    // Must come last: slots points to this same object and has no reference of its own.
    transport->release_ref();
  }
  // Sent after the slot and the transport are gone and with no lock held here, so the link manager
  // hears of a finished close.
  notifyLinkClosed();
  return 1;
}

}  // namespace Network
}  // namespace P2P
