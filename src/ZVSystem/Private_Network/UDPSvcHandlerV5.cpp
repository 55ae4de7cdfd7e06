#include "Private_Network/UDPSvcHandlerV5.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdlib.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Reactor.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/CommandSlot.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/MessageManager.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/Slot.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/ThreadRole.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/SysError.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

// Serialises remove_reference's close decision with its decrement. Not a member: once one release
// has decremented, another may reach zero and free the handler while the first still leaves the lock.
ACE_Thread_Mutex& releaseLock() {
  static ACE_Thread_Mutex* lock = new ACE_Thread_Mutex();
  return *lock;
}

const ACE_UINT16 kSlotBuckets = 1024;
const int kMaxSlotNumbers = 65535;
const int kRandomSlotPicks = 8;
const unsigned int kRecoverPauseMs = 1000;
const int kPortTries = 6;
const int kPortStep = 200;
const unsigned int kCloseNotifySeconds = 10;
// The transport's last error while closing.
const unsigned int kClosingError = 30;

// Asks for bytes of send and receive buffer on fd; privileged processes
// pass the kernel's cap. The sizes the kernel granted go to sndOut and rcvOut.
void askBuffers(ACE_HANDLE fd, int bytes, int& sndOut, int& rcvOut) {
  if (bytes > 0) {
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0)
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  socklen_t len = sizeof sndOut;
  if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndOut, &len) != 0) sndOut = -1;
  len = sizeof rcvOut;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvOut, &len) != 0) rcvOut = -1;
}

std::atomic<int> g_socketBuffer{UDPSvcHandlerV5::DEFAULT_SOCKET_BUFFER};

// The system error just seen, mapped; never 0.
int systemError() {
  int e = zv::platform::lastSystemError();
  return e != 0 ? e : EINVAL;
}

ACE_INET_Addr inet(u_short port, ACE_UINT32 ip) {
  ACE_INET_Addr addr;
  addr.set(port, ip, 1, 0);
  return addr;
}

}  // namespace

UDPSvcHandlerV5::UDPSvcHandlerV5()
    : SvcBase(nullptr, nullptr, nullptr),
      m_closing(false),
      m_slotTable(kSlotBuckets),
      m_slotCounter(1),
      m_ownThread(false),
      m_receiveThread(),
      m_deleteAfterLoop(false),
      m_cmdSlot(nullptr),
      m_recoverAddr(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY)),
      m_fixedPort(false),
      m_updateNode(false),
      m_noSlotAnswers(NO_SLOT_ANSWERS_PER_SECOND, NO_SLOT_ANSWER_BURST),
      m_commandBudget(COMMANDS_PER_SECOND, COMMAND_BURST) {
  reference_counting_policy().value(ACE_Event_Handler::Reference_Counting_Policy::ENABLED);
  m_cmdSlot = new CommandSlot(this);
}

UDPSvcHandlerV5::~UDPSvcHandlerV5() {
  delete m_cmdSlot;
  m_cmdSlot = nullptr;
  UDPPackageV5::destroyMessageBlock();
  // The slots in the table belong to their links.
  m_slotTable.unbind_all();
  m_booked.reset();
}

UDPSvcHandlerV5* UDPSvcHandlerV5::createUDPSvcHandlerV5(ACE_Addr* addr) {
  const ACE_INET_Addr* inetAddr = addr != nullptr && addr->get_type() == AF_INET ? static_cast<ACE_INET_Addr*>(addr)
                                                                                  : nullptr;
  const std::string text = inetAddr != nullptr ? addrText(*inetAddr) : std::string("?");
  ACE_SOCK_Dgram sock;
  errno = 0;
  if (inetAddr == nullptr || sock.open(*inetAddr, PF_INET, 0, 0) == -1) {
    int e = inetAddr == nullptr ? EINVAL : systemError();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    ACE_ERROR((LM_ERROR,
               "[UDPSvcHandlerV5::createUDPSvcHandlerV5], error code : %d , open UDP gram in address %C error", e,
               text.c_str()));
    return nullptr;
  }
  applySocketBuffers(sock.get_handle());
  UDPSvcHandlerV5* handler = new UDPSvcHandlerV5();
  handler->peer().set_handle(sock.get_handle());
  if (handler->open(nullptr) == -1) {
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::createUDPSvcHandlerV5]when open the handler failed \n"));
    handler->release_ref();
    return nullptr;
  }
  return handler;
}

void UDPSvcHandlerV5::setSocketBufferSize(int bytes) { g_socketBuffer.store(bytes); }

int UDPSvcHandlerV5::socketBufferSize() { return g_socketBuffer.load(); }

void UDPSvcHandlerV5::applySocketBuffers(ACE_HANDLE fd, int* sendGranted, int* receiveGranted) {
  int snd = -1;
  int rcv = -1;
  askBuffers(fd, g_socketBuffer.load(), snd, rcv);
  if (sendGranted != nullptr) *sendGranted = snd;
  if (receiveGranted != nullptr) *receiveGranted = rcv;
}

// ---- Reactor mode ----

int UDPSvcHandlerV5::open(void*) {
  reactor(nullptr);
  ACE_Reactor* r = bookReactor();
  if (r == nullptr) {
    ACE_INET_Addr local;
    if (peer().get_local_addr(local) == -1) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, systemError());
      ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::open]get_local_addr"));
      return -1;
    }
    ACE_ERROR((LM_ERROR,
               "[UDPSvcHandlerV5::open]When getting the Reactor for : socket peer addresss: %C event handler:%d \n",
               addrText(local).c_str(), static_cast<int>(get_handle())));
    return -1;
  }
  errno = 0;
  if (r->register_handler(this, ACE_Event_Handler::READ_MASK) == -1) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, systemError());
    unbookReactor();
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::open]unable to register client handler \n"));
    return -1;
  }
  m_conState = STATE_CONNECTED;
  return 0;
}

ACE_Reactor* UDPSvcHandlerV5::bookReactor() {
  Guard guard(m_reactorBookingLock);
  if (reactor() != nullptr) return reactor();
  NetworkController* controller = NetworkController::instance();
  ACE_Reactor* r = controller != nullptr ? controller->bookInReactor(this) : nullptr;
  if (r == nullptr) {
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::bookReactor]No more reactor for new connection . event handler:%d \n",
               static_cast<int>(get_handle())));
    return nullptr;
  }
  reactor(r);
  return r;
}

void UDPSvcHandlerV5::unbookReactor() {
  Guard guard(m_reactorBookingLock);
  if (reactor() == nullptr) return;
  NetworkController* controller = NetworkController::instance();
  if (controller != nullptr) controller->releaseInReactor(this);
  Guard read(m_reactorReadLock);
  reactor(nullptr);
}

int UDPSvcHandlerV5::close(u_long flags) {
  const int rc = SvcBase::close(flags);
  // The thread manager joins this thread when it next waits.
  if (m_deleteAfterLoop) delete this;
  return rc;
}

int UDPSvcHandlerV5::handle_close(ACE_HANDLE, ACE_Reactor_Mask mask) {
  CommandManager* manager = CommandManager::instance();
  if (m_ownThread) {
    m_conState = STATE_CLOSED;
    if (manager != nullptr) manager->setTransportLayerToNULL(this);
    return 0;
  }
  if (!m_closing && (mask & (ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK)) == 0) return 0;
  m_closing = true;
  m_conState = STATE_CLOSED;
  if (manager != nullptr) manager->setTransportLayerToNULL(this);
  ACE_Reactor* r = nullptr;
  {
    Guard read(m_reactorReadLock);
    r = reactor();
  }
  unbookReactor();
  if (r != nullptr && get_handle() != ACE_INVALID_HANDLE) {
    r->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }
  return 0;
}

ACE_Event_Handler::Reference_Count UDPSvcHandlerV5::remove_reference() {
  // Only the creator's reference is about to be left: a short-lived socket is
  // done. Decided before the decrement, while our reference keeps it alive,
  // and under a lock: two holders releasing at once (the creator, a command
  // on a message thread) would each see the other's reference, and neither
  // would close.
  const bool shortLived = aliveType() == ALIVE_SHORT;
  bool closeFirst = false;
  Reference_Count left = 0;
  {
    Guard guard(releaseLock());
    closeFirst = shortLived && !m_closing && this->reference_count_.load() == 2;
    if (!closeFirst) left = --this->reference_count_;
  }
  if (closeFirst) {
    close_tl();
    left = --this->reference_count_;
  }
  if (left == 0) {
    // Only the first fall to zero decides the end: a reference taken and dropped again before the
    // deferred delete runs (inside the same slot turn) reaches zero a second time.
    if (m_dying.exchange(true)) return 0;
    // The last reference can go with a command released inside a turn of our
    // own command slot: the slot's destructor would wait for that very turn.
    // Then the handler goes once the turn has returned.
    // On the receive thread (the hold of a command turn run there) the loop
    // is still on the stack: it ends, and the thread's close hook deletes.
    if (m_ownThread && ACE_OS::thr_equal(m_receiveThread, ACE_Thread::self())) {
      m_deleteAfterLoop = true;
      close_tl();
      return 0;
    }
    P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
    if (mm != nullptr && m_cmdSlot != nullptr && mm->afterOwnMessage(m_cmdSlot, &UDPSvcHandlerV5::destroyAfterSlotTurn))
      return 0;
    delete this;
  }
  return left;
}

void UDPSvcHandlerV5::destroyAfterSlotTurn(P2P::System::MessageHandler* slot) {
  delete dynamic_cast<UDPSvcHandlerV5*>(static_cast<CommandSlot*>(slot)->transport());
}

// ---- Receiving ----

int UDPSvcHandlerV5::svc() {
  // Command turns run on this thread too: nothing here may wait for an answer.
  P2P::System::ThreadRole::mark(P2P::System::ThreadRole::ROLE_SOCKET_RECEIVE);
  m_receiveThread = ACE_Thread::self();
  m_ownThread = true;
  m_conState = STATE_CONNECTED;
  while (!m_closing) {
    if (handle_input(get_handle()) == -1 && !m_closing) recoverHandler();
  }
  return 0;
}

ssize_t UDPSvcHandlerV5::peekDatagram(bool wait) {
  const ACE_HANDLE fd = get_handle();
  if (!wait) {
    struct pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    int ready;
    do {
      ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    if (ready == 0) {
      errno = ETIME;
      return -1;
    }
  }
  ssize_t n;
  do {
    n = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
  } while (n < 0 && errno == EINTR);
  return n;
}

void UDPSvcHandlerV5::dispatchDatagram(ACE_Message_Block* block, const ACE_INET_Addr& from, bool* commandTurn) {
  UDPPackageV5* packet = new UDPPackageV5();
  packet->setPooled(false);
  if (UDPPackageV5::readUDPHead(block, *packet) == -1) {
    block->release();
    delete packet;
    return;
  }
  block->rd_ptr(UDPPackageV5::HEAD_SIZE);
  packet->setData(block, false);
  packet->getPeerAddress() = from;
  const uint16_t dest = packet->getDestSlot();
  if (dest == 0) {
    if (m_cmdSlot->queuedPackets() >= COMMAND_BACKLOG && !m_commandBudget.take(from.get_ip_address())) {
      delete packet;
      uint32_t dropped = 0;
      uint64_t sinceMs = 0;
      if (m_overBudgetLog.note(from.get_ip_address(), &dropped, &sinceMs)) {
        char text[64] = "";
        from.get_host_addr(text, sizeof text);
        ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::handle_input]commands over the budget from %C: %u dropped in %u s\n",
                   text, dropped, static_cast<unsigned>(sinceMs / 1000)));
      }
      return;
    }
    // Only while the slot is in the message manager: taken out, it runs no turns.
    if (commandTurn != nullptr && m_cmdSlot->isRegistered())
      m_cmdSlot->putUDPPackage(packet, *commandTurn);
    else
      m_cmdSlot->putUDPPackage(packet);
    return;
  }
  bool reply = false;
  {
    Guard guard(m_slotTableLock);
    Slot* slot = nullptr;
    if (m_slotTable.find(dest, slot) == 0 && slot != nullptr) {
      // A link is bound to its peer's address and port: the peer sends from
      // the one socket its command slot uses, so another port of the same
      // host is somebody else.
      const ACE_INET_Addr peer = slot->getPeerAddress();
      const ACE_UINT32 peerIp = peer.get_ip_address();
      if (peerIp == INADDR_ANY ||
          (peerIp == from.get_ip_address() && peer.get_port_number() == from.get_port_number())) {
        slot->putUDPPackage(packet);
      } else {
        delete packet;  // not the slot's peer: no reply either
      }
      return;
    }
    reply = packet->getErrorNum() == UDPPackageV5::ERR_NONE;
  }
  const uint16_t src = packet->getSrcSlot();
  delete packet;
  if (reply && m_noSlotAnswers.take(from.get_ip_address())) {
    sendCtrlFlag(dest, src, const_cast<ACE_INET_Addr*>(&from), UDPPackageV5::ERR_NO_SLOT);
  }
}

ssize_t UDPSvcHandlerV5::receiveBatch() {
  if (!m_batch) m_batch.reset(new (std::nothrow) Batch());
  if (!m_batch) return -2;
  Batch& b = *m_batch;
  for (int i = 0; i < kBatchSize; ++i) {
    b.iov[i].iov_base = b.data + static_cast<size_t>(i) * kBatchSlot;
    b.iov[i].iov_len = kBatchSlot;
    std::memset(&b.msgs[i], 0, sizeof b.msgs[i]);
    b.msgs[i].msg_hdr.msg_iov = &b.iov[i];
    b.msgs[i].msg_hdr.msg_iovlen = 1;
    b.msgs[i].msg_hdr.msg_name = &b.from[i];
    b.msgs[i].msg_hdr.msg_namelen = sizeof b.from[i];
  }
  int n;
  do {
    n = ::recvmmsg(get_handle(), b.msgs, kBatchSize, MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return n;
  // An idle command slot's turn runs here, after the batch: a hand-off to a
  // loop thread and back costs more than the round trip of a command on a
  // short path. What the turn leaves (a backlog) goes to the loop threads.
  bool commandTurn = false;
  for (int i = 0; i < n; ++i) {
    // The wake-up of close_tl is never read.
    if (m_closing) break;
    const size_t length = b.msgs[i].msg_len;
    if (length == 0) continue;  // an empty datagram says nothing: read on
    ACE_Message_Block* block = new ACE_Message_Block(length);
    std::memcpy(block->wr_ptr(), b.iov[i].iov_base, length);
    block->wr_ptr(length);
    ACE_INET_Addr from = inet(0, INADDR_ANY);
    from.set(&b.from[i], sizeof b.from[i]);
    dispatchDatagram(block, from, &commandTurn);
  }
  if (commandTurn) {
    // A command may let the socket's last reference go: ours keeps it until
    // the turn is over.
    add_reference();
    m_cmdSlot->runTurnHere();
    remove_reference();
  }
  return n;
}

int UDPSvcHandlerV5::handle_input(ACE_HANDLE) {
  if (m_closing) {
    set_last_error_tl(kClosingError);
    return -1;
  }
  errno = 0;
  ssize_t length = peekDatagram(m_ownThread);
  ACE_INET_Addr from = inet(0, INADDR_ANY);
  ACE_Message_Block* block = nullptr;
  ssize_t received = -1;
  if (length >= 0) {
    // The wake-up of close_tl is never read.
    if (m_closing) {
      set_last_error_tl(kClosingError);
      return -1;
    }
    // The node's socket takes what is waiting in one call: a burst of
    // datagrams costs one wake-up and one read, not two calls each.
    if (m_ownThread) {
      const ssize_t batch = receiveBatch();
      if (batch > 0) return 0;
      if (batch == 0) return 0;
      // -2: no batch buffer; read the single datagram below.
      if (batch == -1) length = -1;
    }
  }
  if (length >= 0) {
    block = new ACE_Message_Block(length > 0 ? static_cast<size_t>(length) : 1);
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    do {
      socklen_t salen = sizeof sa;
      received = ::recvfrom(get_handle(), block->wr_ptr(), static_cast<size_t>(length), MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&sa), &salen);
    } while (received < 0 && errno == EINTR);
    if (received >= 0) from.set(&sa, sizeof sa);
  }

  if (received > 0) {
    block->wr_ptr(static_cast<size_t>(received));
    dispatchDatagram(block, from);
    return 0;
  }
  if (block != nullptr) block->release();
  if (received == 0) return 0;  // an empty datagram says nothing: read on

  const int err = systemError();
  switch (err) {
    case zv::platform::WSAEWOULDBLOCK_CODE:
      ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::handle_input]would block message, error:%d", err));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      return 0;
    case zv::platform::ERROR_SEM_TIMEOUT_CODE:
      ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::handle_input]time out message, error:%d", err));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      return 0;
    case zv::platform::WSAECONNRESET_CODE: {
      ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::handle_input]Connection Reset or Aborted, error:%d, peerside IP:%C",
                 err, addrText(from).c_str()));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      set_last_error_tl(static_cast<unsigned int>(err));
      CommandManager* manager = CommandManager::instance();
      if (manager != nullptr) manager->setTransportLayerToNULL(this, from);
      return 0;
    }
    default:
      ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::handle_input]error:%d", err));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      set_last_error_tl(static_cast<unsigned int>(err));
      return -1;
  }
}

// ---- Recovery ----

void UDPSvcHandlerV5::setRecoverParam(ACE_INET_Addr address, bool fixedPort, bool updateNode) {
  m_recoverAddr = address;
  m_fixedPort = fixedPort;
  m_updateNode = updateNode;
}

void UDPSvcHandlerV5::pause(unsigned int ms) {
  const uint64_t start = zv::platform::monotonicMs();
  while (!m_closing && zv::platform::monotonicMs() - start < ms) ACE_OS::sleep(ACE_Time_Value(0, 10000));
}

int UDPSvcHandlerV5::parkDescriptor() {
  int placeholder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (placeholder < 0) return -1;
  int rc = ::dup2(placeholder, get_handle());
  int e = errno;
  ::close(placeholder);
  errno = e;
  return rc < 0 ? -1 : 0;
}

int UDPSvcHandlerV5::recoverHandler() {
  ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::recoverHandler]port:%d, addr:%C", m_recoverAddr.get_port_number(),
             addrText(m_recoverAddr).c_str()));
  ACE_INET_Addr work = m_recoverAddr;
  // Senders keep writing to our descriptor while we work, so it is never
  // closed: an unbound socket takes its place first (freeing the address for
  // the new bind), then the new socket is put behind it.
  bool parked = false;
  while (!m_closing) {
    errno = 0;
    if (!parked) parked = parkDescriptor() == 0;
    ACE_SOCK_Dgram fresh;
    int opened = parked ? fresh.open(work, PF_INET, 0, 0) : -1;
    const int openError = opened == -1 ? systemError() : 0;
    bool failed = false;
    if (!m_fixedPort) {
      u_int seed = static_cast<u_int>(P2P::System::SystemTimer::gettimeofday().msec());
      uint16_t port = work.get_port_number();
      ProtoUtil* util = ProtoUtil::instance();
      failed = true;
      for (int i = 0; i < kPortTries; ++i) {
        port = static_cast<uint16_t>(port + ACE_OS::rand_r(&seed) % kPortStep);
        if (util == nullptr || !util->isMMPort(static_cast<uint16_t>(port % 65535))) {
          failed = false;
          break;
        }
      }
      work.set_port_number(port);
    }
    if (opened == -1 || failed) {
      const int e = opened == -1 ? openError : EADDRINUSE;
      ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::recoverHandler]error:%d, addr:%C", e, addrText(work).c_str()));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
      fresh.close();
      pause(kRecoverPauseMs);
      continue;
    }
    applySocketBuffers(fresh.get_handle());
    const bool placed = ::dup2(fresh.get_handle(), get_handle()) >= 0;
    fresh.close();
    if (!placed) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, systemError());
      pause(kRecoverPauseMs);
      continue;
    }
    if (m_updateNode) {
      ACE_INET_Addr local;
      if (peer().get_local_addr(local) == -1) {
        ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::recoverHandler]get_local_addr"));
        ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, systemError());
      } else {
        NodeInformation* node = NodeInformation::instance();
        if (node != nullptr) node->setUDPPort(local.get_port_number());
        ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::recoverHandler] Reset UDP port : %d  IP : %C ",
                   local.get_port_number(), addrText(local).c_str()));
      }
    }
    break;
  }
  return 1;
}

// ---- Slots ----

int UDPSvcHandlerV5::bookSlotNumber(Slot* slot) {
  if (slot == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  // A random free number: a datagram must name its link's slot, and numbers
  // handed out in order would be easy to guess. A few random picks find one
  // while the table has room; a nearly full one is searched from a random place.
  uint16_t picks[kRandomSlotPicks] = {};
  const bool random = zv::platform::crypto::randomBytes(picks, sizeof picks);
  Guard guard(m_slotTableLock);
  for (uint16_t number : picks) {
    if (number == 0 || m_booked[number]) continue;
    if (m_slotTable.bind(number, slot) != 0) continue;
    m_booked[number] = true;
    slot->setSlotNumber(number);
    return 1;
  }
  if (random) m_slotCounter = picks[0];
  for (int i = 0; i < kMaxSlotNumbers; ++i) {
    ++m_slotCounter;
    if (m_slotCounter == 0) ++m_slotCounter;
    if (m_booked[m_slotCounter]) continue;
    if (m_slotTable.bind(m_slotCounter, slot) != 0) continue;
    m_booked[m_slotCounter] = true;
    slot->setSlotNumber(m_slotCounter);
    return 1;
  }
  ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::bookSlotNumber]No more slot can be got\n"));
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 168);
  return -1;
}

int UDPSvcHandlerV5::registerSlot(Slot* slot) {
  if (slot == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  Guard guard(m_slotTableLock);
  const ACE_UINT16 number = static_cast<ACE_UINT16>(slot->getSlotNumber());
  const int rc = m_slotTable.bind(number, slot);
  if (rc == 0) m_booked[number] = true;
  return rc;
}

int UDPSvcHandlerV5::unbookSlotNumber(unsigned short number) {
  Guard guard(m_slotTableLock);
  if (m_slotTable.unbind(number) != 0) return -1;
  m_booked[number] = false;
  return 0;
}

// ---- Sending ----

int UDPSvcHandlerV5::sendTo(const char* data, size_t length, const ACE_INET_Addr& to) {
  ssize_t n;
  do {
    n = peer().send(data, length, to);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int UDPSvcHandlerV5::sendPackage(ACE_Message_Block* block, const ACE_INET_Addr* addr) {
  if (block == nullptr || addr == nullptr) return -1;
  return sendTo(block->rd_ptr(), block->length(), *addr);
}

int UDPSvcHandlerV5::sendCtrlFlag(unsigned short srcSlot, unsigned short destSlot, ACE_INET_Addr* addr,
                                  unsigned char errorNum) {
  if (addr == nullptr) return -1;
  UDPPackageV5 head(srcSlot, destSlot, errorNum);
  ACE_Message_Block* block = nullptr;
  if (UDPPackageV5::encodedUDPHead(block, head, nullptr, 0) == -1) return -1;
  const int sent = sendPackage(block, addr);
  UDPPackageV5::releaseMessageBlock(block);
  return sent < 0 ? -1 : 1;
}

int UDPSvcHandlerV5::sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) {
  return data != nullptr && to != nullptr ? 1 : -1;
}

int UDPSvcHandlerV5::sendData_tl(Command* command, ACE_INET_Addr* to) {
  if (command == nullptr || to == nullptr) return -1;
  Guard guard(m_sendLock);
  // The command is encoded behind a gap for the head, so the datagram goes
  // out of the block it was encoded in, gathered when it spilled over.
  ACE_Message_Block* body = new ACE_Message_Block(2048);
  body->rd_ptr(UDPPackageV5::HEAD_SIZE);
  body->wr_ptr(UDPPackageV5::HEAD_SIZE);
  if (!command->encoded(body)) {
    body->release();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::sendData_tl]encode the command %C failed, addr:%C",
               command->comments().c_str(), addrText(*to).c_str()));
    return -1;
  }
  const size_t length = body->total_length();
  // One datagram of exactly head and command; a longer one cannot travel.
  if (length > UDPPackageV5::MAX_DATAGRAM - UDPPackageV5::HEAD_SIZE) {
    body->release();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::sendData_tl]command %C of %d bytes is too long for a datagram, addr:%C",
               command->comments().c_str(), static_cast<int>(length), addrText(*to).c_str()));
    return -1;
  }
  body->rd_ptr(body->base());
  UDPPackageV5::writeHead(UDPPackageV5(0, 0, 0, UDPPackageV5::VERSION), body->rd_ptr());
  iovec iov[16];
  int parts = 0;
  for (ACE_Message_Block* b = body; b != nullptr && parts < 16; b = b->cont()) {
    iov[parts].iov_base = b->rd_ptr();
    iov[parts].iov_len = b->length();
    ++parts;
  }
  ssize_t sent = -1;
  int e = 0;
  if (parts < 16 || body->cont() == nullptr) {
    msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_name = to->get_addr();
    msg.msg_namelen = static_cast<socklen_t>(to->get_addr_size());
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(parts);
    do {
      errno = 0;
      sent = ::sendmsg(get_handle(), &msg, 0);
    } while (sent < 0 && errno == EINTR);
    e = errno;
  } else {
    // A chain this long is copied into one block.
    ACE_Message_Block* frame = new ACE_Message_Block(UDPPackageV5::HEAD_SIZE + length);
    for (ACE_Message_Block* b = body; b != nullptr; b = b->cont()) {
      std::memcpy(frame->wr_ptr(), b->rd_ptr(), b->length());
      frame->wr_ptr(b->length());
    }
    errno = 0;
    sent = sendPackage(frame, to);
    e = errno;
    frame->release();
  }
  body->release();
  if (sent < 0) {
    // Senders tell a socket refusing at once (10053, 10038) from one worth a resend.
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, zv::platform::toWindowsError(e));
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::sendData_tl]errorno:%d, errstr:%C,addr:%C",
               zv::platform::toWindowsError(e), std::strerror(e), addrText(*to).c_str()));
    return -1;
  }
  return 1;
}

// ---- Closing ----

void UDPSvcHandlerV5::wakeReceiver() {
  ACE_INET_Addr local;
  if (peer().get_local_addr(local) == -1) return;
  ACE_UINT32 ip = local.get_ip_address();
  if (ip == INADDR_ANY) {
    NodeInformation* node = NodeInformation::instance();
    ip = node != nullptr ? node->getLocalIntIP() : 0;
    if (ip == 0) ip = INADDR_LOOPBACK;
  }
  CommandManager* manager = CommandManager::instance();
  ACE_INET_Addr self = inet(local.get_port_number(), ip);
  if (NetworkUtil::sendResponseOKCmd(manager != nullptr ? manager->increase() : 1, this, &self) >= 0) return;
  // Our own address is unreachable (its interface went): no datagram can
  // wake the read. Shutting the read side wakes it (on a UDP socket the call
  // answers ENOTCONN but still ends the wait), else the stop waits forever.
  ::shutdown(get_handle(), SHUT_RD);
}

int UDPSvcHandlerV5::close_tl() {
  bool expected = false;
  if (!m_closing.compare_exchange_strong(expected, true)) return 1;
  if (m_ownThread || thr_count() > 0) {
    wakeReceiver();
    return 1;
  }
  Guard guard(m_reactorBookingLock);
  ACE_Reactor* r = reactor();
  if (r == nullptr) return 1;
  ACE_Time_Value wait(kCloseNotifySeconds);
  errno = 0;
  const int rc = r->notify(this, ACE_Event_Handler::READ_MASK, &wait);
  if (rc == -1) {
    const int e = systemError();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::close_tl]error:%d", e));
    return -1;
  }
  return rc;
}

void UDPSvcHandlerV5::deRegisterCommandSlot() {
  // A closing receive loop still running is woken until it has ended.
  // From a command turn on the receive thread itself there is nothing to
  // wait for: the loop ends when the turn returns.
  const bool onReceiveThread = m_ownThread && ACE_OS::thr_equal(m_receiveThread, ACE_Thread::self());
  if (m_closing && !onReceiveThread && (m_ownThread || thr_count() > 0)) {
    for (int i = 0; thr_count() > 0; ++i) {
      if (i % 10 == 0) wakeReceiver();
      ACE_OS::sleep(ACE_Time_Value(0, 10000));
    }
    wait();
  }
  if (m_cmdSlot != nullptr) m_cmdSlot->deRegister();
}

int UDPSvcHandlerV5::getLocalAddress_tl(ACE_INET_Addr& out) {
  if (peer().get_local_addr(out) == -1) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, systemError());
    ACE_ERROR((LM_ERROR, "[UDPSvcHandlerV5::getLocalAddress_tl]get_local_addr"));
    return -1;
  }
  return 1;
}

}  // namespace Network
}  // namespace P2P
