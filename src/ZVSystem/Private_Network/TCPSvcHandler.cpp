#include "Private_Network/TCPSvcHandler.h"

#include <ace/ACE.h>
#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Reactor.h>

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/SendQueueEntry.h"
#include "Private_Network/TCPPackage.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_Network/WouldBlockOrTimeout.h"
#include "Private_System/ErrorCode.h"
#include "platform/SysError.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

const int kClosingError = 30;
const int kPeerClosedError = 2100;
const ACE_Time_Value kRawSendWait(6);
const ACE_Time_Value kNotifyWait(10);
const size_t kMaxIov = 64;

int systemError() {
  int e = zv::platform::lastSystemError();
  return e != 0 ? e : EINVAL;
}

// Milliseconds left until deadline, never negative.
ACE_Time_Value remaining(const std::chrono::steady_clock::time_point& deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return ACE_Time_Value::zero;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  return ACE_Time_Value(static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000));
}

std::chrono::steady_clock::time_point deadlineOf(const ACE_Time_Value* timeout) {
  return std::chrono::steady_clock::now() + std::chrono::microseconds(timeout->sec() * 1000000LL + timeout->usec());
}

// Waits until handle is ready (read or write) within what is left of the
// time-out (null: no limit). 1 ready, 0 timed out (errno ETIME), -1 error.
int waitReady(ACE_HANDLE handle, bool forRead, const ACE_Time_Value* timeout,
              const std::chrono::steady_clock::time_point& deadline) {
  for (;;) {
    ACE_Time_Value left;
    if (timeout != nullptr) {
      left = remaining(deadline);
      if (left == ACE_Time_Value::zero) {
        errno = ETIME;
        return 0;
      }
    }
    errno = 0;
    int rc = forRead ? ACE::handle_read_ready(handle, timeout != nullptr ? &left : nullptr)
                     : ACE::handle_write_ready(handle, timeout != nullptr ? &left : nullptr);
    if (rc == 1) return 1;
    if (rc == -1 && errno == EINTR) continue;
    if (rc == -1 && errno == ETIME) return 0;
    return rc == 0 ? 0 : -1;
  }
}

}  // namespace

// ---- Construction ----

TCPSvcHandler::TCPSvcHandler() : TransportLayer() { init(); }

TCPSvcHandler::TCPSvcHandler(TransportLayerCallBack* callBack) : TransportLayer(callBack) { init(); }

void TCPSvcHandler::init() {
  closing = false;
  opened = false;
  wakeupMask = 0;
  pendingSend = nullptr;
  accepted = false;
  connectorMade = false;
  framed = true;
  closeWhenWritten = false;
  hasPendingSend = false;
  tornDown = false;
  controller_ = nullptr;
  reference_counting_policy().value(ACE_Event_Handler::Reference_Counting_Policy::ENABLED);
  msg_queue()->high_water_mark(QUEUE_HIGH_WATER_MARK);
  msg_queue()->low_water_mark(QUEUE_LOW_WATER_MARK);
}

TCPSvcHandler::~TCPSvcHandler() {
  // A connect under way holds a reference of its own, so none is pending here.
  NetworkController* owner = controller();
  if (owner != nullptr) owner->releaseInReactor(this);
  {
    Guard guard(receiveLock);
    if (pendingSend != nullptr) pendingSend->release();
    pendingSend = nullptr;
  }
  emptyQueue(false);
  // Every registration is gone by now (it holds a reference); the base must
  // not reach for a reactor that may be closed already.
  reactor(nullptr);
}

NetworkController* TCPSvcHandler::controller() {
  return controller_ != nullptr ? controller_ : NetworkController::instance();
}

// ---- Opening ----

int TCPSvcHandler::open(void*) {
  Guard guard(receiveLock);
  // The reactor set until now is a placeholder (or the connector's).
  reactor(nullptr);
  ACE_INET_Addr peerAddr;
  errno = 0;
  if (peer().get_remote_addr(peerAddr) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::open]get_remote_addr"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return -1;
  }
  char text[64];
  if (peerAddr.addr_to_string(text, sizeof text) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::open] can't obtain peer's address"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return -1;
  }
  const int rc = svc();
  if (rc == -1) return -1;
  {
    Guard reg(registrationLock);
    wakeupMask = 0;
    opened = true;
  }
  setConState(STATE_CONNECTED);
  // What was queued while connecting has had no wake-up yet.
  if (msg_queue()->message_count() > 0) scheduleWakeup();
  return rc;
}

int TCPSvcHandler::svc() {
  ACE_Reactor* booked = nullptr;
  {
    Guard reg(registrationLock);
    booked = reactor();
  }
  if (booked == nullptr) {
    // Booked without the registration lock: the controller's stop closes
    // the reactors under its reactor lock, and a handler closed there takes
    // the registration lock.
    NetworkController* owner = controller();
    booked = owner != nullptr ? owner->bookInReactor(this) : nullptr;
    if (booked == nullptr) {
      ACE_ERROR((LM_ERROR,
                 "[TCPSvcHandler::open]When getting the cmdReactor for : socket peer addresss: %C event handler:%d \n",
                 remoteText().c_str(), static_cast<int>(get_handle())));
      return -1;
    }
    Guard reg(registrationLock);
    reactor(booked);
  }
  errno = 0;
  if (peer().enable(ACE_NONBLOCK) == -1 || booked->register_handler(this, ACE_Event_Handler::READ_MASK) == -1) {
    const int e = systemError();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    NetworkController* owner = controller();
    if (owner != nullptr) owner->releaseInReactor(this);
    Guard reg(registrationLock);
    reactor(nullptr);
    return -1;
  }
  return 0;
}

// ---- Receiving ----

int TCPSvcHandler::handle_input(ACE_HANDLE) {
  Guard guard(receiveLock);
  if (closing) {
    set_last_error_tl(kClosingError);
    return -1;
  }
  if (!framed) return rawInput();

  Command* command = nullptr;
  ACE_Message_Block* data = nullptr;
  TCPPackage head;
  ErrorCode::setLastErrorCode(0, 0);
  if (TCPPackage::reciveCommandAndData(this, command, data, head, const_cast<ACE_Time_Value*>(&ACE_Time_Value::zero)) ==
      1) {
    if (command != nullptr) {
      ACE_INET_Addr from;
      if (peer().get_remote_addr(from) != -1) {
        Guard cb(callBackLock);
        if (m_callBack != nullptr) {
          m_callBack->handle_command(command, this, &from);
        } else {
          CommandManager* manager = CommandManager::instance();
          if (manager != nullptr) manager->handleCommand(command, this, &from);
        }
      }
      command->release();
    }
    if (data != nullptr) {
      {
        Guard cb(callBackLock);
        TransportLayerCallBack* receiver = getCallBack();
        if (receiver != nullptr) receiver->handle_data(data, this, nullptr);
      }
      data->release();
    }
    return 0;
  }

  const ErrorCode e = ErrorCode::getLastErrorCode();
  if (e.getErrorCode() == 0 || isWouldBlockOrTimeout(e)) return 0;
  if (headRefused()) {
    // Without a frame boundary the rest of the stream cannot be read.
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::handle_input]refused frame head; local %C , remote %C\n",
               localText().c_str(), remoteText().c_str()));
    set_last_error_tl(static_cast<unsigned int>(e.getErrorCode()));
    markClosing();
    return -1;
  }
  if (e.getType() == ErrorCode::TYPE_NETWORK && e.getErrorCode() == kPeerClosedError) {
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::handle_input]socket is closed; local %C , remote %C\n", localText().c_str(),
               remoteText().c_str()));
    set_last_error_tl(kPeerClosedError);
    markClosing();
    return -1;
  }
  if (e.getType() == ErrorCode::TYPE_ACE) {
    ACE_ERROR((LM_ERROR,
               "[TCPSvcHandler::handle_input]Socket Error Occurred; local %C , remote %C: error type: %d, error "
               "code:%d\n",
               localText().c_str(), remoteText().c_str(), e.getType(), e.getErrorCode()));
    {
      Guard cb(callBackLock);
      if (m_callBack != nullptr) m_callBack->do_error(this, e);
    }
    set_last_error_tl(static_cast<unsigned int>(e.getErrorCode()));
    markClosing();
    return -1;
  }
  // A command body that does not decode: the frame is consumed, read on.
  return 0;
}

int TCPSvcHandler::rawInput() {
  ACE_Message_Block block(RAW_READ_SIZE);
  ssize_t n;
  do {
    errno = 0;
    n = ACE_OS::recv(get_handle(), block.wr_ptr(), RAW_READ_SIZE);
  } while (n == -1 && errno == EINTR);
  if (n == -1) {
    const int e = systemError();
    if (!isWouldBlockOrTimeout(e)) {
      ACE_ERROR((LM_ERROR, " %p error code: %i\n", "[TCPPackage::reciveCommand] message: ", e));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
      return -1;
    }
    n = 0;
  } else {
    block.wr_ptr(static_cast<size_t>(n));
  }
  const bool peerClosed = n == 0 && errno == 0;
  ACE_INET_Addr from;
  if (peer().get_remote_addr(from) != -1) {
    Guard cb(callBackLock);
    if (m_callBack != nullptr) m_callBack->handle_data(&block, this, &from);
  }
  if (peerClosed) {
    // The end of the stream stays readable: reading on would never stop.
    set_last_error_tl(zv::platform::WSAECONNRESET_CODE);
    markClosing();
    return -1;
  }
  return 0;
}

int TCPSvcHandler::recv_rl(void* buffer, size_t length, const ACE_Time_Value* timeout, size_t* bytesRead) {
  char* out = static_cast<char*>(buffer);
  size_t got = 0;
  const std::chrono::steady_clock::time_point deadline =
      timeout != nullptr ? deadlineOf(timeout) : std::chrono::steady_clock::time_point();
  while (got < length) {
    errno = 0;
    ssize_t n = ACE_OS::recv(get_handle(), out + got, length - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      if (bytesRead != nullptr) *bytesRead = got;
      ACE_ERROR((LM_ERROR, "[TCPSvcHandler::recv_rl]local ip %C, remote ip %C\n", localText().c_str(),
                 remoteText().c_str()));
      errno = ECONNRESET;
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK && errno != EAGAIN) break;
    if (timeout != nullptr && *timeout == ACE_Time_Value::zero) break;
    const int ready = waitReady(get_handle(), true, timeout, deadline);
    if (ready != 1) {
      if (ready == 0) errno = ETIME;
      break;
    }
  }
  if (bytesRead != nullptr) *bytesRead = got;
  if (got == length) return static_cast<int>(length);
  if (errno == 0) errno = EWOULDBLOCK;
  return -1;
}

// ---- Sending ----

int TCPSvcHandler::send_rl(ACE_Message_Block* chain, const ACE_Time_Value* timeout, size_t* bytesSent) {
  const size_t total = chain != nullptr ? chain->total_length() : 0;
  size_t sent = 0;
  const std::chrono::steady_clock::time_point deadline =
      timeout != nullptr ? deadlineOf(timeout) : std::chrono::steady_clock::time_point();
  int failure = 0;
  while (sent < total) {
    // The part of the chain not written yet, as one gathered write.
    iovec iov[kMaxIov];
    int count = 0;
    size_t skip = sent;
    for (ACE_Message_Block* b = chain; b != nullptr && count < static_cast<int>(kMaxIov); b = b->cont()) {
      size_t len = b->length();
      if (skip >= len) {
        skip -= len;
        continue;
      }
      iov[count].iov_base = b->rd_ptr() + skip;
      iov[count].iov_len = len - skip;
      skip = 0;
      ++count;
    }
    msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(count);
    errno = 0;
    ssize_t n = ::sendmsg(get_handle(), &msg, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK && errno != EAGAIN) {
      failure = errno;
      break;
    }
    if (timeout != nullptr && *timeout == ACE_Time_Value::zero) {
      failure = EWOULDBLOCK;
      break;
    }
    const int ready = waitReady(get_handle(), false, timeout, deadline);
    if (ready != 1) {
      failure = ready == 0 ? ETIME : (errno != 0 ? errno : EINVAL);
      break;
    }
  }
  if (bytesSent != nullptr) *bytesSent = sent;
  if (sent == total) return static_cast<int>(total);
  errno = failure;
  return -1;
}

int TCPSvcHandler::sendData_tl(ACE_Message_Block* data, ACE_INET_Addr*) {
  if (closing) return -1;
  if (data == nullptr) return -1;
  ACE_Message_Block* copy = SendQueueEntry::forData(data, "[TCPSvcHandler::sendData_tl]");
  if (copy == nullptr) return -1;
  if (enqueue(copy) == 1) return 1;
  copy->release();
  return -1;
}

int TCPSvcHandler::enqueue(ACE_Message_Block* entry) {
  bool wasEmpty = false;
  size_t count = 0;
  {
    Guard reg(registrationLock);
    if (closing) return -1;
    wasEmpty = msg_queue()->is_empty();
    // A time-out already past: a queue above its high water mark refuses at once.
    ACE_Time_Value now = ACE_Time_Value::zero;
    if (putq(entry, &now) == -1) {
      ACE_ERROR((LM_ERROR, "(%P|%t) %p; discarding data\n", "[TCPSvcHandler::sendData_tl]enqueue failed"));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 26);
      return -1;
    }
    count = msg_queue()->message_count();
  }
  if (wasEmpty || count % WAKEUP_EVERY_BLOCKS == 0) scheduleWakeup();
  return 1;
}

int TCPSvcHandler::sendData_tl(Command* command, ACE_INET_Addr*) {
  if (closing || command == nullptr) return -1;
  ACE_Message_Block* entry = SendQueueEntry::forCommand(command);
  if (entry == nullptr) return -1;
  if (enqueue(entry) == 1) return 1;
  SendQueueEntry::release(entry);
  return -1;
}

int TCPSvcHandler::scheduleWakeup() {
  ACE_Reactor* target = nullptr;
  {
    Guard reg(registrationLock);
    if ((wakeupMask & ACE_Event_Handler::WRITE_MASK) != 0) return 0;
    // Before open the wake-up waits for open; after the close nothing is written.
    if (!opened || closing || reactor() == nullptr) return 0;
    target = reactor();
    wakeupMask |= ACE_Event_Handler::WRITE_MASK;
  }
  if (target->schedule_wakeup(this, ACE_Event_Handler::WRITE_MASK) == -1) {
    Guard reg(registrationLock);
    wakeupMask &= ~static_cast<uint32_t>(ACE_Event_Handler::WRITE_MASK);
    return -1;
  }
  return 0;
}

bool TCPSvcHandler::writtenOut() { return msg_queue()->is_empty() && !hasPendingSend; }

int TCPSvcHandler::handle_output(ACE_HANDLE) {
  Guard guard(sendLock);
  if (closing) {
    set_last_error_tl(kClosingError);
    return -1;
  }
  int frames = 0;
  for (;;) {
    ACE_Message_Block* entry = pendingSend;
    const bool partial = entry != nullptr;
    if (partial) {
      pendingSend = nullptr;
      hasPendingSend = false;
    } else {
      ACE_Time_Value now = ACE_Time_Value::zero;
      if (getq(entry, &now) == -1) {
        bool closeNow = false;
        {
          Guard reg(registrationLock);
          if (!msg_queue()->is_empty()) return 0;
          if ((wakeupMask & ACE_Event_Handler::WRITE_MASK) != 0 && reactor() != nullptr) {
            reactor()->cancel_wakeup(this, ACE_Event_Handler::WRITE_MASK);
          }
          wakeupMask &= ~static_cast<uint32_t>(ACE_Event_Handler::WRITE_MASK);
          closeNow = closeWhenWritten;
        }
        if (closeNow) close_tl();
        return 0;
      }
    }

    // A command always goes out encoded, in raw mode too: the entry's bytes
    // are the object in memory.
    if (!partial && entry->msg_type() == TYPE_COMMAND_ENTRY) {
      ACE_Message_Block* rest = nullptr;
      ErrorCode e;
      const SendQueueEntry::Outcome outcome =
          SendQueueEntry::writeCommand(this, entry, this, "[TCPSvcHandler::handle_output]", rest, e);
      if (outcome == SendQueueEntry::BLOCKED) {
        pendingSend = rest;
        hasPendingSend = rest != nullptr;
        return 0;
      }
      if (outcome == SendQueueEntry::STREAM_FAILED) {
        set_last_error_tl(static_cast<unsigned int>(e.getErrorCode()));
        markClosing();
        return -1;
      }
      continue;
    }

    ACE_Message_Block* chain = entry;
    int rc;
    ErrorCode::setLastErrorCode(0, 0);
    if (framed) {
      rc = TCPPackage::sendDataWithoutDelay(this, chain, partial);
    } else {
      rc = TCPPackage::sendDataBlock(this, chain, &kRawSendWait);
    }
    if (rc != -1) {
      chain->release();
      if (++frames >= FRAMES_PER_WRITE_EVENT) return 0;
      continue;
    }
    const ErrorCode e = ErrorCode::getLastErrorCode();
    if (isWouldBlockOrTimeout(e)) {
      // Blocks written whole go; the frame resumes at its first byte left.
      pendingSend = SendQueueEntry::keepUnsent(chain);
      hasPendingSend = true;
      return 0;
    }
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::handle_output] send data error: error type %d, error code %d \n", e.getType(),
               e.getErrorCode()));
    chain->release();
    if (e.getType() == ErrorCode::TYPE_ACE) return -1;
  }
}

// ---- Closing ----

void TCPSvcHandler::markClosing() {
  Guard reg(registrationLock);
  closing = true;
}

int TCPSvcHandler::close_tl() {
  {
    Guard reg(registrationLock);
    if (closing) return 1;
    closing = true;
  }
  NetworkController* owner = controller();
  if (connectorMade && m_conState == STATE_NOT_CONNECTED) {
    TCPConnector* connector = owner != nullptr ? owner->getTCPConnector() : nullptr;
    if (connector != nullptr && get_handle() != ACE_INVALID_HANDLE && connector->cancel(this) == 0) {
      // The connect is given up: no handle_close will report it.
      setConState(STATE_CLOSED);
    }
  }
  int rc = 0;
  ACE_Reactor* target = nullptr;
  bool wasOpened = false;
  {
    Guard reg(registrationLock);
    target = reactor();
    wasOpened = opened;
  }
  if (target == nullptr) {
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::close_tl]Close the TCPSvcHandler error, the reactor is NULL"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return 0;
  }
  // Not under the registration lock: a full notification pipe would hold
  // the reactor thread that empties it.
  if (wasOpened) {
    ACE_Time_Value wait = kNotifyWait;
    errno = 0;
    rc = target->notify(this, ACE_Event_Handler::READ_MASK, &wait);
    if (rc == -1) {
      const int e = systemError();
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
      ACE_ERROR((LM_ERROR, "[TCPSvcHandler::close_tl], error:%d", e));
    }
  }
  return rc;
}

int TCPSvcHandler::handle_close(ACE_HANDLE, ACE_Reactor_Mask mask) {
  if (!opened && m_conState == STATE_NOT_CONNECTED) {
    setConState(STATE_CLOSED);
    return 0;
  }
  if (!closing && (mask & (ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK)) == 0) {
    // A write-side close: the reactor forgot the write wake-up, so must we.
    Guard reg(registrationLock);
    wakeupMask &= ~static_cast<uint32_t>(ACE_Event_Handler::WRITE_MASK);
    return 0;
  }
  {
    Guard reg(registrationLock);
    closing = true;
    if (tornDown) return 0;
    tornDown = true;
  }
  setConState(STATE_CLOSED);
  ACE_Reactor* target = nullptr;
  {
    Guard guard(closeLock);
    target = reactor();
  }
  {
    // Queued commands first: a request that never left gets 21 ("could not
    // write"), and the manager ends it only once.
    Guard guard(sendLock);
    if (pendingSend != nullptr) pendingSend->release();
    pendingSend = nullptr;
    hasPendingSend = false;
    emptyQueue(true);
  }
  CommandManager* manager = CommandManager::instance();
  if (manager != nullptr) manager->setTransportLayerToNULL(this);
  // The place goes back before the reactor's reference does, so the
  // controller never sees a booked handler that is being deleted.
  NetworkController* owner = controller();
  if (owner != nullptr) owner->releaseInReactor(this);
  if (target != nullptr) target->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  // The peer learns of the close now, not when the last user lets go; the
  // descriptor itself stays ours until then, so its number is not reused.
  if (get_handle() != ACE_INVALID_HANDLE) ACE_OS::shutdown(get_handle(), ACE_SHUTDOWN_BOTH);
  return 0;
}

void TCPSvcHandler::emptyQueue(bool fail) {
  ACE_Message_Block* entry = nullptr;
  ACE_Time_Value now = ACE_Time_Value::zero;
  while (msg_queue()->dequeue_head(entry, &now) != -1) {
    if (entry->msg_type() == TYPE_COMMAND_ENTRY) {
      Command* command = SendQueueEntry::commandOf(entry);
      if (fail) {
        // An open request may have been failed with the transport already:
        // the manager gives each command one end only.
        CommandManager* manager = CommandManager::instance();
        if (manager != nullptr) manager->handleError(command, Command::ERROR_WRITE, this, &command->getInetAddr());
      }
      command->release();
    }
    entry->release();
  }
}

// ---- References ----

unsigned int TCPSvcHandler::addref() { return static_cast<unsigned int>(add_reference()); }

unsigned int TCPSvcHandler::release_ref() { return static_cast<unsigned int>(remove_reference()); }

ACE_Event_Handler::Reference_Count TCPSvcHandler::remove_reference() {
  if (reference_counting_policy().value() != ACE_Event_Handler::Reference_Counting_Policy::ENABLED) return 1;
  // The last user's decision reads this object, so it is taken while our own
  // reference still keeps it alive: after the decrement the reactor may drop
  // the last one and delete it at any moment.
  if (reference_count_.load() == 2) lastUserLetGo();
  const Reference_Count left = --reference_count_;
  afterRelease(left);
  return left;
}

void TCPSvcHandler::lastUserLetGo() {
  if (closing || accepted || m_alive != ALIVE_SHORT || m_conState == STATE_CLOSED) return;
  // The last user let go: close once what it sent is written.
  bool closeNow;
  {
    Guard reg(registrationLock);
    closeWhenWritten = true;
    closeNow = !opened || writtenOut();
  }
  if (closeNow) close_tl();
}

void TCPSvcHandler::afterRelease(Reference_Count left) {
  if (left == 0) {
    {
      Guard cb(callBackLock);
      if (m_callBack != nullptr) m_callBack->close(this);
      m_callBack = nullptr;
    }
    delete this;
  }
}

void TCPSvcHandler::registerCallBack(TransportLayerCallBack* callBack) {
  Guard cb(callBackLock);
  m_callBack = callBack;
}

void TCPSvcHandler::setConState(CONNECTIONSTATE state) {
  m_conState = state;
  Guard cb(callBackLock);
  if (m_callBack != nullptr) m_callBack->onStateChange(this, state);
}

// ---- Queries ----

unsigned int TCPSvcHandler::getMQCount() { return static_cast<unsigned int>(msg_queue()->message_count()); }

int TCPSvcHandler::getq_tl(ACE_Message_Block*& out, ACE_Time_Value* wait) { return getq(out, wait); }

int TCPSvcHandler::getLocalAddress_tl(ACE_INET_Addr& out) {
  errno = 0;
  if (peer().get_local_addr(out) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::getLocalAddress_tl]get_local_addr"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return -1;
  }
  return 1;
}

int TCPSvcHandler::getRemoteAddress_tl(ACE_INET_Addr& out) {
  errno = 0;
  if (peer().get_remote_addr(out) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::getRemoteAddress_tl]get_remote_addr"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return -1;
  }
  return 1;
}

std::string TCPSvcHandler::remoteText() {
  ACE_INET_Addr addr;
  return peer().get_remote_addr(addr) == -1 ? std::string() : addrText(addr);
}

std::string TCPSvcHandler::localText() {
  ACE_INET_Addr addr;
  return peer().get_local_addr(addr) == -1 ? std::string() : addrText(addr);
}

}  // namespace Network
}  // namespace P2P
