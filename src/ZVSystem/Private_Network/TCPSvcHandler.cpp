#include "Private_Network/TCPSvcHandler.h"

#include <ace/ACE.h>
#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Reactor.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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
#include "platform/Clock.h"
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
const size_t kMaxIov = 256;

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
  heardFrame = false;
  peerIp_ = 0;
  openedAtMs_ = 0;
  framed = true;
  closeWhenWritten = false;
  hasPendingSend = false;
  flushing = false;
  aheadStart = 0;
  aheadEnd = 0;
  socketDrained = false;
  readThisDispatch = 0;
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
    // The lock every other user of the pending send takes: a failed connect
    // dropped it on a reactor thread.
    Guard guard(sendLock);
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
  peerIp_ = peerAddr.get_ip_address();
  openedAtMs_ = zv::platform::monotonicMs();
  const int rc = svc();
  if (rc == -1) return -1;
  bool closeNow = false;
  {
    Guard reg(registrationLock);
    wakeupMask = 0;
    opened = true;
    closeNow = closing;
  }
  if (closeNow) {
    // close_tl came while the connect was completing, too late to cancel it
    // and too early to reach a reactor: the close is ours to start, or the
    // socket would stay open until the peer sends.
    ACE_Time_Value wait = kNotifyWait;
    if (reactor()->notify(this, ACE_Event_Handler::READ_MASK, &wait) == -1) {
      const int e = systemError();
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
      ACE_ERROR((LM_ERROR, "[TCPSvcHandler::close_tl], error:%d", e));
    }
    return rc;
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
      // The controller counts refused idle connections itself: a flood of
      // them must not write a line each.
      if (isIdleAccepted()) return -1;
      ACE_ERROR((LM_ERROR,
                 "[TCPSvcHandler::open]When getting the cmdReactor for : socket peer addresss: %C event handler:%d \n",
                 remoteText().c_str(), static_cast<int>(get_handle())));
      return -1;
    }
    Guard reg(registrationLock);
    reactor(booked);
  }
  // A message protocol must not wait for the peer's delayed acknowledgement;
  // the buffer sizes stay with the kernel's autotuning.
  int noDelay = 1;
  ACE_OS::setsockopt(get_handle(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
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
  if (!framed) {
    const int raw = rawInput();
    // The read that ended the raw part may hold the first frames too.
    if (raw == -1 || !framed || aheadEnd == aheadStart) return raw;
  }
  if (!readAhead) readAhead.reset(new (std::nothrow) char[READ_AHEAD_SIZE]);
  // Every complete frame the socket holds goes out in this dispatch, up to
  // the read budget; one frame per dispatch would cost a reactor round each.
  socketDrained = false;
  readThisDispatch = 0;
  int rc = 0;
  while (!closing && framed) {
    rc = inputFrame();
    if (rc == -1) break;
    // Bytes read ahead are never left behind: no read event would fetch them.
    if (rc == 0 && aheadEnd == aheadStart) break;
  }
  socketDrained = false;
  return rc == -1 ? -1 : 0;
}

int TCPSvcHandler::inputFrame() {
  Command* command = nullptr;
  ACE_Message_Block* data = nullptr;
  TCPPackage head;
  ErrorCode::setLastErrorCode(0, 0);
  if (TCPPackage::reciveCommandAndData(this, command, data, head, const_cast<ACE_Time_Value*>(&ACE_Time_Value::zero)) ==
      1) {
    heardFrame = true;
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
    return 1;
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
  return 1;
}

size_t TCPSvcHandler::takeReadAhead(char* out, size_t length) {
  const size_t n = std::min(length, aheadEnd - aheadStart);
  if (n > 0) {
    std::memcpy(out, readAhead.get() + aheadStart, n);
    aheadStart += n;
  }
  if (aheadStart == aheadEnd) aheadStart = aheadEnd = 0;
  return n;
}

bool TCPSvcHandler::unread(const char* bytes, size_t length) {
  if (length == 0) return true;
  if (!readAhead) readAhead.reset(new (std::nothrow) char[READ_AHEAD_SIZE]);
  const size_t held = aheadEnd - aheadStart;
  if (!readAhead || held + length > READ_AHEAD_SIZE) return false;
  // In front of what is held already: these were read first.
  std::memmove(readAhead.get() + length, readAhead.get() + aheadStart, held);
  std::memcpy(readAhead.get(), bytes, length);
  aheadStart = 0;
  aheadEnd = held + length;
  return true;
}

int TCPSvcHandler::rawInput() {
  ACE_Message_Block block(RAW_READ_SIZE);
  // Bytes read ahead while framed come first.
  ssize_t n = static_cast<ssize_t>(takeReadAhead(block.wr_ptr(), RAW_READ_SIZE));
  if (n == 0) {
    do {
      errno = 0;
      n = ACE_OS::recv(get_handle(), block.wr_ptr(), RAW_READ_SIZE);
    } while (n == -1 && errno == EINTR);
  } else {
    errno = 0;
  }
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
  size_t got = readAhead ? takeReadAhead(out, length) : 0;
  const bool noWait = timeout != nullptr && *timeout == ACE_Time_Value::zero;
  const std::chrono::steady_clock::time_point deadline =
      timeout != nullptr ? deadlineOf(timeout) : std::chrono::steady_clock::time_point();
  while (got < length) {
    if (noWait && socketDrained) {
      errno = EWOULDBLOCK;
      break;
    }
    // The rest of this read straight into its place, and behind it, in the
    // read-ahead buffer (empty here), what the socket holds of later frames.
    iovec iov[2];
    iov[0].iov_base = out + got;
    iov[0].iov_len = length - got;
    int parts = 1;
    if (readAhead) {
      iov[1].iov_base = readAhead.get();
      iov[1].iov_len = READ_AHEAD_SIZE;
      parts = 2;
    }
    const size_t asked = iov[0].iov_len + (parts == 2 ? READ_AHEAD_SIZE : 0);
    errno = 0;
    ssize_t n = ::readv(get_handle(), iov, parts);
    if (n > 0) {
      const size_t read = static_cast<size_t>(n);
      readThisDispatch += read;
      // A short read emptied the socket: asking again would only answer EAGAIN.
      if (read < asked || readThisDispatch >= READ_BUDGET) socketDrained = true;
      const size_t here = std::min(read, length - got);
      got += here;
      aheadStart = 0;
      aheadEnd = read - here;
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
    socketDrained = true;
    if (noWait) break;
    const int ready = waitReady(get_handle(), true, timeout, deadline);
    if (ready != 1) {
      if (ready == 0) errno = ETIME;
      break;
    }
    socketDrained = false;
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
  if (enqueue(copy) == 1) {
    writeFromSender();
    return 1;
  }
  copy->release();
  return -1;
}

int TCPSvcHandler::enqueue(ACE_Message_Block* entry) {
  Guard reg(registrationLock);
  if (closing) return -1;
  // A time-out already past: a queue above its high water mark refuses at once.
  ACE_Time_Value now = ACE_Time_Value::zero;
  if (putq(entry, &now) == -1) {
    ACE_ERROR((LM_ERROR, "(%P|%t) %p; discarding data\n", "[TCPSvcHandler::sendData_tl]enqueue failed"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 26);
    return -1;
  }
  return 1;
}

int TCPSvcHandler::sendData_tl(Command* command, ACE_INET_Addr*) {
  if (closing || command == nullptr) return -1;
  ACE_Message_Block* entry = SendQueueEntry::forCommand(command);
  if (entry == nullptr) return -1;
  if (enqueue(entry) == 1) {
    writeFromSender();
    return 1;
  }
  SendQueueEntry::release(entry);
  return -1;
}

void TCPSvcHandler::writeFromSender() {
  // Before open the queue waits for open's wake-up.
  if (!opened || closing) return;
  // A writer at work (the reactor thread, or another sender) takes what was
  // queued, or a wake-up does; a sender never waits for the socket.
  if (sendLock.tryacquire() == -1) {
    scheduleWakeup();
    return;
  }
  if (flushing) {
    // Queued from inside a write (a failed command's do_error): the reactor writes it.
    sendLock.release();
    scheduleWakeup();
    return;
  }
  // The sender's own last error stays as the queueing left it.
  const ErrorCode saved = ErrorCode::getLastErrorCode();
  const int savedErrno = errno;
  flushing = true;
  const FlushResult result = closing ? FLUSH_MORE : flush(true);
  flushing = false;
  bool closeNow = false;
  if (result == FLUSH_DONE) {
    Guard reg(registrationLock);
    closeNow = closeWhenWritten && writtenOut();
  }
  sendLock.release();
  if (result != FLUSH_DONE) scheduleWakeup();
  if (closeNow) close_tl();
  ErrorCode::setLastErrorCode(saved.getType(), saved.getErrorCode());
  errno = savedErrno;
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

namespace {

ACE_Message_Block* lastOf(ACE_Message_Block* chain) {
  while (chain->cont() != nullptr) chain = chain->cont();
  return chain;
}

// Drops the blocks written whole from the front of chain, after moving read
// positions by count; the first block with bytes left, or null.
ACE_Message_Block* skipWritten(ACE_Message_Block* chain, size_t count) {
  while (chain != nullptr) {
    const size_t n = std::min(chain->length(), count);
    chain->rd_ptr(n);
    count -= n;
    if (chain->length() > 0) return chain;
    ACE_Message_Block* next = chain->cont();
    chain->cont(nullptr);
    chain->release();
    chain = next;
  }
  return nullptr;
}

}  // namespace

TCPSvcHandler::FlushResult TCPSvcHandler::flush(bool fromSender) {
  size_t written = 0;
  for (;;) {
    // The rest of an earlier write, then queued frames behind it, as one
    // gathered write: many small frames cost one system call.
    ACE_Message_Block* chain = pendingSend;
    pendingSend = nullptr;
    hasPendingSend = false;
    ACE_Message_Block* tail = chain != nullptr ? lastOf(chain) : nullptr;
    size_t bytes = chain != nullptr ? chain->total_length() : 0;
    gathered.clear();
    for (int frames = 0; bytes < GATHER_BYTES && frames < GATHER_FRAMES; ++frames) {
      ACE_Message_Block* entry = nullptr;
      ACE_Time_Value now = ACE_Time_Value::zero;
      // Cheaper than a timed dequeue that finds nothing.
      if (msg_queue()->is_empty() || getq(entry, &now) == -1) break;
      ACE_Message_Block* frame = entry;
      if (entry->msg_type() == TYPE_COMMAND_ENTRY) {
        // A command always goes out encoded, in raw mode too: the entry's
        // bytes are the object in memory.
        Command* command = SendQueueEntry::commandOf(entry);
        entry->release();
        frame = TCPPackage::encodeCommandFrame(command);
        if (frame == nullptr) {
          CommandManager* manager = CommandManager::instance();
          if (manager != nullptr) manager->handleError(command, Command::ERROR_WRITE, this, nullptr);
          command->release();
          continue;
        }
        gathered.push_back(command);
      } else if (framed) {
        ACE_Message_Block* head = nullptr;
        if (TCPPackage::encodedTCPHead(TCPPackage::TYPE_DATA, static_cast<unsigned int>(entry->total_length()),
                                       head) == -1) {
          entry->release();
          continue;
        }
        head->cont(entry);
        frame = head;
      }
      bytes += frame->total_length();
      if (tail != nullptr) {
        tail->cont(frame);
      } else {
        chain = frame;
      }
      tail = lastOf(frame);
    }
    if (chain == nullptr) return FLUSH_DONE;

    size_t sent = 0;
    errno = 0;
    const int rc = send_rl(chain, &ACE_Time_Value::zero, &sent);
    const int sendErrno = errno;
    written += sent;
    if (rc != -1) {
      chain->release();
      releaseGathered();
      if (written >= WRITE_BUDGET) return FLUSH_MORE;
      continue;
    }
    if (sendErrno == EWOULDBLOCK || sendErrno == EAGAIN || sendErrno == ETIME) {
      // The unsent bytes, frames whole behind the first one cut, go first next time.
      pendingSend = skipWritten(chain, sent);
      hasPendingSend = pendingSend != nullptr;
      releaseGathered();
      return FLUSH_MORE;
    }
    errno = sendErrno;
    const int code = systemError();
    if (fromSender) {
      // Failures are the reactor thread's to report: a sender's locks must
      // not meet the callbacks of a failing request. Nothing was written by
      // this call, so the bytes wait for it whole.
      pendingSend = skipWritten(chain, sent);
      hasPendingSend = pendingSend != nullptr;
      releaseGathered();
      return FLUSH_MORE;
    }
    ACE_ERROR((LM_ERROR, "[TCPSvcHandler::handle_output] send data error: error type %d, error code %d \n",
               static_cast<int>(ErrorCode::TYPE_ACE), code));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, code);
    chain->release();
    CommandManager* manager = CommandManager::instance();
    for (Command* command : gathered) {
      if (manager != nullptr) manager->handleError(command, Command::ERROR_WRITE, this, nullptr);
      ACE_ERROR((LM_ERROR, "[TCPSvcHandler::handle_output] send command with request id %d is faile,ACE sock error \n",
                 static_cast<int>(command->getRequestID())));
    }
    releaseGathered();
    // Frames were cut: the stream has no boundary left to go on from.
    set_last_error_tl(static_cast<unsigned int>(code));
    markClosing();
    return FLUSH_FAILED;
  }
}

void TCPSvcHandler::releaseGathered() {
  for (Command* command : gathered) command->release();
  gathered.clear();
}

int TCPSvcHandler::handle_output(ACE_HANDLE) {
  Guard guard(sendLock);
  if (closing) {
    set_last_error_tl(kClosingError);
    return -1;
  }
  flushing = true;
  const FlushResult result = flush(false);
  flushing = false;
  if (result == FLUSH_FAILED) return -1;
  // Still writable, or waiting for room: the reactor calls again.
  if (result == FLUSH_MORE) return 0;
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

// ---- Closing ----

void TCPSvcHandler::markClosing() {
  Guard reg(registrationLock);
  closing = true;
}

int TCPSvcHandler::close_tl() {
  bool wasOpened = false;
  {
    Guard reg(registrationLock);
    if (closing) return 1;
    closing = true;
    // Read with the mark: open, which sets opened under this lock too, then
    // starts the close itself when it finds the mark.
    wasOpened = opened;
  }
  NetworkController* owner = controller();
  if (connectorMade && m_conState == STATE_NOT_CONNECTED) {
    TCPConnector* connector = owner != nullptr ? owner->getTCPConnector() : nullptr;
    if (connector != nullptr && get_handle() != ACE_INVALID_HANDLE && connector->cancel(this) == 0) {
      // The connect is given up: no handle_close will report it, nor end
      // what waits in the queue for the connection.
      setConState(STATE_CLOSED);
      failQueuedSends();
    }
  }
  int rc = 0;
  ACE_Reactor* target = nullptr;
  {
    Guard reg(registrationLock);
    target = reactor();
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
    // The connect failed: what was queued for the connection ends here.
    setConState(STATE_CLOSED);
    failQueuedSends();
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

void TCPSvcHandler::failQueuedSends() {
  {
    // No send queues behind the drain: enqueue refuses once closing is set.
    Guard reg(registrationLock);
    closing = true;
  }
  Guard guard(sendLock);
  if (pendingSend != nullptr) pendingSend->release();
  pendingSend = nullptr;
  hasPendingSend = false;
  emptyQueue(true);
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
