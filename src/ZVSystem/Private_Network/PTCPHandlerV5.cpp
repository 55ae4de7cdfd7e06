#include "Private_Network/PTCPHandlerV5.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/P2PPTCPLinkV5.h"
#include "Private_Network/SendQueueEntry.h"
#include "Private_Network/Slot.h"
#include "Private_Network/TCPPackage.h"
#include "Private_Network/WouldBlockOrTimeout.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/Message.h"
#include "Private_System/MessageManager.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/SysError.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using P2P::System::MessageManager;

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;
typedef ACE_Guard<ACE_Thread_Mutex> PlainGuard;

const int kBadHead = 30;
const int kPeerClosedError = 2100;
const int kQueueFull = 26;

// The stream's would-block: errno is the run-time library's error number and
// the thread's last OS error at once here.
void setWouldBlock() { errno = EWOULDBLOCK; }

}  // namespace

PTCPHandlerV5::PTCPHandlerV5(P2PPTCPLinkV5* link)
    : PTCPHandlerV5(static_cast<P2PLink*>(link), static_cast<Slot*>(link)) {}

PTCPHandlerV5::PTCPHandlerV5(P2PLink* link, Slot* slot) : m_link(link), m_slot(slot) { init(); }

void PTCPHandlerV5::init() {
  m_engine = nullptr;
  m_pendingFrame = nullptr;
  m_clockPending = false;
  m_clockDeadline = -1;
  m_closed = false;
  m_ownerId = m_link != nullptr ? m_link->getIdentity() : 0;
  m_readWait = false;
  m_openedNotice = false;
  m_closedNotice = false;
  m_readableNotice = false;
  m_writableNotice = false;
  m_writeBlocked = false;
  m_blockedLogAt = 0;
  m_blockedUnlogged = 0;
  m_queue = new (std::nothrow) ACE_Message_Queue<ACE_MT_SYNCH>();
  if (m_queue == nullptr) {
    errno = ENOMEM;
  } else {
    // Made with ACE's 16 KiB marks, raised here: low first, so low never
    // exceeds high on the way.
    m_queue->high_water_mark(QUEUE_HIGH_WATER_MARK);
    m_queue->low_water_mark(QUEUE_LOW_WATER_MARK);
    m_engine = new (std::nothrow) PseudoTcp(this, 0);
    // A random first sequence number: a sender off the path must not be able
    // to place segments in the stream or reset it. The peer learns it from our connect.
    uint32_t start = 0;
    if (m_engine != nullptr && zv::platform::crypto::randomBytes(&start, sizeof start))
      m_engine->setSequenceStart(start, 0);
  }
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr) mm->registerHandler(this);
}

PTCPHandlerV5::~PTCPHandlerV5() {
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr && getMsgHandle() != 0) mm->deRegisterHandler(getMsgHandle());
  {
    Guard engine(m_engineLock);
    delete m_engine;
    m_engine = nullptr;
  }
  {
    Guard send(m_sendLock);
    emptyQueue();
    delete m_queue;
    m_queue = nullptr;
    if (m_pendingFrame != nullptr) m_pendingFrame->release();
    m_pendingFrame = nullptr;
  }
}

// ---- Engine entries ----

int PTCPHandlerV5::connect() {
  {
    Guard engine(m_engineLock);
    if (m_engine == nullptr) return -1;
    m_engine->connect();
    scheduleClock();
  }
  deliverNotices();
  return 1;
}

int PTCPHandlerV5::notifyPacket(const char* segment, int length) {
  if (length == 0) return 1;
  if (segment == nullptr || length < 0) return 1;
  {
    Guard engine(m_engineLock);
    if (m_engine == nullptr) return -1;
    m_engine->holdAcks(true);
    m_engine->notifyPacket(segment, static_cast<size_t>(length));
    scheduleClock();
  }
  deliverNotices();
  // The reader goes first, so that the ack the segment owes carries the
  // window the read reopened rather than one narrowed by unread bytes.
  if (m_readableNotice.exchange(false)) tryReadTurn();
  {
    Guard engine(m_engineLock);
    if (m_engine != nullptr) m_engine->holdAcks(false);
  }
  runTurns(m_writeBlocked && writeRoom());
  return 1;
}

bool PTCPHandlerV5::writeRoom() {
  // The engine's own notice waits for a third of its buffer; the stream
  // keeps its window full only if the writer tops it up as acks free room.
  Guard engine(m_engineLock);
  return m_engine != nullptr && m_engine->getState() == PseudoTcp::TCP_ESTABLISHED &&
         PseudoTcp::BUFFER_SIZE - m_engine->getSendBuffered() >= WRITE_RESUME_ROOM;
}

void PTCPHandlerV5::runTurns(bool write) {
  // Run here rather than posted: on a short path a hand-off to another loop
  // thread costs more than the round trip itself.
  if (m_readableNotice.exchange(false)) tryReadTurn();
  if (m_writableNotice.exchange(false) || write) tryWriteTurn();
}

// Both run the turn as its message would, through onMessage, which takes
// the turn's lock itself (holding it across onMessage would reverse the
// order against an owner's onMessage). A turn already running on another
// thread is not waited for: the message goes to the loop instead.
void PTCPHandlerV5::tryReadTurn() {
  if (m_inputLock.tryacquire() == -1) {
    post(MSG_READ);
    return;
  }
  m_inputLock.release();
  P2P::System::Message msg = {MSG_READ, nullptr, getMsgHandle()};
  onMessage(&msg);
}

void PTCPHandlerV5::tryWriteTurn() {
  if (m_sendLock.tryacquire() == -1) {
    post(MSG_WRITE);
    return;
  }
  m_sendLock.release();
  P2P::System::Message msg = {MSG_WRITE, nullptr, getMsgHandle()};
  onMessage(&msg);
}

void PTCPHandlerV5::scheduleClock() {
  if (m_engine == nullptr) return;
  const uint32_t now = zv::platform::tickCount();
  long timeout = 0;
  if (!m_engine->getNextClock(now, timeout)) return;
  if (timeout <= 0) timeout = MIN_CLOCK_MS;
  PlainGuard clock(m_clockLock);
  const int64_t nowMs = static_cast<int64_t>(zv::platform::monotonicMs());
  if (m_clockPending && m_clockDeadline <= nowMs + timeout + CLOCK_SLACK_MS) return;
  MessageManager* mm = MessageManager::instance();
  if (mm == nullptr) return;
  if (mm->postDelay(getMsgHandle(), static_cast<unsigned int>(timeout), MSG_CLOCK, nullptr, true) == 1) {
    m_clockPending = true;
    m_clockDeadline = nowMs + timeout;
  }
}

void PTCPHandlerV5::clockTurn() {
  {
    Guard engine(m_engineLock);
    {
      PlainGuard clock(m_clockLock);
      m_clockPending = false;
    }
    if (m_engine == nullptr) return;
    m_engine->notifyClock(zv::platform::tickCount());
    if (m_link == nullptr || m_link->getConState() != TransportLayer::STATE_CLOSED) scheduleClock();
  }
  deliverNotices();
}

void PTCPHandlerV5::deliverNotices() {
  if (m_openedNotice.exchange(false)) {
    if (m_link != nullptr) m_link->onStateChange(nullptr, TransportLayer::STATE_CONNECTED);
    m_readWait = false;
    post(MSG_READ);
    post(MSG_WRITE);
  }
  if (m_closedNotice.exchange(false)) {
    if (m_link != nullptr) m_link->onStateChange(nullptr, TransportLayer::STATE_CLOSED);
  }
}

bool PTCPHandlerV5::isEstablished() {
  Guard engine(m_engineLock);
  return m_engine != nullptr && m_engine->getState() == PseudoTcp::TCP_ESTABLISHED;
}

PseudoTcp::TcpState PTCPHandlerV5::getEngineState() {
  Guard engine(m_engineLock);
  return m_engine != nullptr ? m_engine->getState() : PseudoTcp::TCP_CLOSED;
}

// ---- As ReliabilityLayer ----

int PTCPHandlerV5::send_rl(ACE_Message_Block* chain, const ACE_Time_Value*, size_t* bytesSent) {
  size_t count = 0;
  bool refused = false;
  {
    Guard engine(m_engineLock);
    if (m_engine == nullptr) {
      refused = true;
    } else {
      // Continuations first, then the next message of the list.
      for (ACE_Message_Block* message = chain; message != nullptr && !refused; message = message->next()) {
        for (ACE_Message_Block* b = message; b != nullptr; b = b->cont()) {
          const size_t length = b->length();
          if (length == 0) continue;
          const int taken = m_engine->send(b->rd_ptr(), static_cast<unsigned int>(length));
          if (taken > 0) count += static_cast<size_t>(taken);
          if (taken < 0 || static_cast<size_t>(taken) < length) {
            refused = true;
            break;
          }
        }
      }
    }
    scheduleClock();
  }
  deliverNotices();
  if (bytesSent != nullptr) *bytesSent = count;
  if (refused) {
    setWouldBlock();
    return -1;
  }
  return static_cast<int>(count);
}

int PTCPHandlerV5::recv_rl(void* buffer, size_t length, const ACE_Time_Value*, size_t* bytesRead) {
  int got = -1;
  {
    Guard engine(m_engineLock);
    if (m_engine != nullptr) {
      // In pieces: a drained engine wakes its reader once what the last
      // call asked for beyond what it got has arrived, at most a piece.
      char* at = static_cast<char*>(buffer);
      size_t total = 0;
      int n = 0;
      while (total < length) {
        const size_t ask = std::min(length - total, READ_PIECE);
        n = m_engine->recv(at + total, static_cast<unsigned int>(ask));
        if (n > 0) total += static_cast<size_t>(n);
        if (n <= 0 || static_cast<size_t>(n) < ask) break;
      }
      got = total > 0 ? static_cast<int>(total) : n;
      m_readWait = m_engine->getReadEnable();
    }
    scheduleClock();
  }
  deliverNotices();
  if (got >= 0 && static_cast<size_t>(got) == length) {
    if (bytesRead != nullptr) *bytesRead = length;
    return static_cast<int>(length);
  }
  if (bytesRead != nullptr) *bytesRead = got > 0 ? static_cast<size_t>(got) : 0;
  setWouldBlock();
  return -1;
}

// ---- Engine notices ----

void PTCPHandlerV5::notifyOpened(PseudoTcp*) { m_openedNotice = true; }

void PTCPHandlerV5::notifyReadable(PseudoTcp*) {
  m_readWait = false;
  m_readableNotice = true;
}

void PTCPHandlerV5::notifyWritable(PseudoTcp*) { m_writableNotice = true; }

void PTCPHandlerV5::notifyClosed(PseudoTcp*, unsigned int) { m_closedNotice = true; }

IPseudoTcpNotify::WriteResult PTCPHandlerV5::TcpWritePacket(PseudoTcp*, const char* segment, size_t length) {
  if (m_slot == nullptr) return WR_FAIL;
  errno = 0;
  const int rc = m_slot->sendPacket(segment, static_cast<int>(length));
  if (rc >= 1) return WR_SUCCESS;
  const int error = zv::platform::lastSystemError();
  if (isWouldBlockOrTimeout(error)) return WR_TRY_LATER;
  ACE_ERROR((LM_ERROR, "[PTCPHandlerV5::TcpWritePacket]Send the packet error, owner id %u, error code %d, result %d",
             m_ownerId, error, rc));
  return WR_FAIL;
}

// ---- Messages ----

void PTCPHandlerV5::post(unsigned int type) {
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr) mm->postMessage(getMsgHandle(), type, nullptr);
}

void PTCPHandlerV5::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  switch (msg->type) {
    case MSG_WRITE:
      writeTurn();
      break;
    case MSG_READ:
      readTurn();
      break;
    case MSG_CLOCK:
      clockTurn();
      break;
    default:
      break;
  }
}

// ---- Reading ----

void PTCPHandlerV5::readTurn() {
  Guard input(m_inputLock);
  // A refused head leaves no frame boundary: it was reported once.
  if (m_closed || headRefused()) return;
  int frames = 0;
  while (frames < FRAMES_PER_READ_TURN) {
    if (handle_input() < 0) return;
    ++frames;
    if (m_readWait) return;
    if (m_closed) return;
  }
  // One busy link must not hold a loop thread.
  post(MSG_READ);
}

int PTCPHandlerV5::handle_input() {
  Command* command = nullptr;
  ACE_Message_Block* data = nullptr;
  TCPPackage head;
  ErrorCode::setLastErrorCode(0, 0);
  if (TCPPackage::reciveCommandAndData(this, command, data, head, nullptr) == 1) {
    ACE_INET_Addr remote;
    if (m_link != nullptr) m_link->getRemoteAddress_tl(remote);
    if (command != nullptr) {
      if (m_link != nullptr) m_link->handle_command(command, nullptr, &remote);
      command->release();
    }
    if (data != nullptr) {
      if (m_link != nullptr) m_link->handle_data(data, nullptr, &remote);
      data->release();
    }
    return 0;
  }

  const ErrorCode e = ErrorCode::getLastErrorCode();
  if (e.getErrorCode() == 0) return 0;
  if (isWouldBlockOrTimeout(e)) return -2;

  ACE_INET_Addr local;
  ACE_INET_Addr remote;
  if (m_link != nullptr) {
    m_link->getLocalAddress_tl(local);
    m_link->getRemoteAddress_tl(remote);
  }
  if (headRefused()) {
    // As on a TCP connection: the rest of the stream cannot be cut into
    // frames, so the link goes.
    ACE_ERROR((LM_ERROR, "[PTCPHandlerV5::handle_input:%u]refused frame head; local %C , remote %C\n", m_ownerId,
               addrText(local).c_str(), addrText(remote).c_str()));
    if (m_link != nullptr) {
      m_link->set_last_error_tl(kBadHead);
      m_link->onStateChange(nullptr, TransportLayer::STATE_CLOSED);
    }
    return -1;
  }
  if (e.getType() == ErrorCode::TYPE_NETWORK && e.getErrorCode() == kPeerClosedError) {
    ACE_ERROR((LM_ERROR, "[PTCPHandlerV5::handle_input:%u]socket is closed; local %C , remote %C\n", m_ownerId,
               addrText(local).c_str(), addrText(remote).c_str()));
    if (m_link != nullptr) m_link->set_last_error_tl(kPeerClosedError);
    return -1;
  }
  if (e.getType() == ErrorCode::TYPE_ACE) {
    ACE_ERROR((LM_ERROR,
               "[PTCPHandlerV5::handle_input]Socket Error Occurred; local %C , remote %C: error type: %d, error "
               "code:%d\n",
               addrText(local).c_str(), addrText(remote).c_str(), e.getType(), e.getErrorCode()));
    if (m_link != nullptr) {
      {
        Guard cb(m_link->m_cbLock);
        if (m_link->m_callBack != nullptr) m_link->m_callBack->do_error(m_link, e);
      }
      m_link->set_last_error_tl(static_cast<unsigned int>(e.getErrorCode()));
    }
    return -1;
  }
  // A command body that does not decode: the frame is consumed, read on.
  return 0;
}

// ---- Sending ----

int PTCPHandlerV5::enqueue(ACE_Message_Block* entry, bool dataEntry) {
  bool wasIdle = false;
  {
    Guard send(m_sendLock);
    if (m_closed || m_queue == nullptr) return -1;
    wasIdle = m_queue->is_empty() && (!dataEntry || m_pendingFrame == nullptr);
    // A time-out already past: a queue above its high water mark refuses at once.
    ACE_Time_Value past = ACE_Time_Value::zero;
    if (m_queue->enqueue_tail(entry, &past) == -1) {
      ACE_ERROR((LM_ERROR, "(%P|%t) %p; discarding data\n", "[PTCPHandlerV5::sendData_tl]enqueue failed"));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, kQueueFull);
      return -1;
    }
  }
  if (wasIdle) post(MSG_WRITE);
  return 1;
}

int PTCPHandlerV5::sendData_tl(Command* command, ACE_INET_Addr*) {
  if (m_closed || command == nullptr) return -1;
  ACE_Message_Block* entry = SendQueueEntry::forCommand(command);
  if (entry == nullptr) return -1;
  if (enqueue(entry, false) == -1) {
    SendQueueEntry::release(entry);
    return -1;
  }
  return 1;
}

int PTCPHandlerV5::sendData_tl(ACE_Message_Block* data, ACE_INET_Addr*) {
  if (m_closed || data == nullptr) return -1;
  ACE_Message_Block* copy = SendQueueEntry::forData(data, "[PTCPHandlerV5::sendData_tl]");
  if (copy == nullptr) return -1;
  if (enqueue(copy, true) == -1) {
    copy->release();
    return -1;
  }
  return 1;
}

void PTCPHandlerV5::writeTurn() {
  Guard send(m_sendLock);
  if (m_queue == nullptr || m_closed) return;
  // The queue keeps its entries until the stream opens; notifyOpened posts again.
  if (!isEstablished()) return;
  m_writeBlocked = false;
  int frames = 0;
  for (;;) {
    // A frame handed up may have closed the link from inside this turn.
    if (m_closed) return;
    ACE_Message_Block* entry = m_pendingFrame;
    const bool partial = entry != nullptr;
    if (partial) {
      m_pendingFrame = nullptr;
    } else {
      ACE_Time_Value past = ACE_Time_Value::zero;
      if (m_queue->is_empty() || m_queue->dequeue_head(entry, &past) == -1) break;
    }

    if (!partial && entry->msg_type() == TYPE_COMMAND_ENTRY) {
      ACE_Message_Block* rest = nullptr;
      ErrorCode e;
      const SendQueueEntry::Outcome outcome =
          SendQueueEntry::writeCommand(this, entry, m_link, "[PTCPHandlerV5::handle_output]", rest, e);
      // The rest goes first, byte for byte; notifyWritable brings the turn back.
      if (outcome == SendQueueEntry::BLOCKED) {
        m_pendingFrame = rest;
        m_writeBlocked = true;
        return;
      }
      if (outcome == SendQueueEntry::STREAM_FAILED) break;
      continue;
    }

    ACE_Message_Block* chain = entry;
    ErrorCode::setLastErrorCode(0, 0);
    const int rc = TCPPackage::sendDataWithoutDelay(this, chain, partial);
    if (rc != -1) {
      chain->release();
      if (++frames >= DATA_FRAMES_PER_WRITE_TURN) break;
      continue;
    }
    const ErrorCode e = ErrorCode::getLastErrorCode();
    if (isWouldBlockOrTimeout(e)) {
      // Blocks written whole go; the frame resumes at its first byte left.
      chain = SendQueueEntry::keepUnsent(chain);
      m_pendingFrame = chain;
      m_writeBlocked = true;
      // A full engine is the normal state of a busy stream: its line is for
      // debugging, the normal log gets how often it came every interval.
      const std::string peer = m_link != nullptr ? addrText(m_link->getPeerAddress()) : std::string();
      ACE_DEBUG((LM_DEBUG, "[PTCPHandlerV5::onSendData:%u] send data  is timed out, should resend : %C , leafbytes %d\n",
                 m_ownerId, peer.c_str(), static_cast<int>(chain->total_length())));
      ++m_blockedUnlogged;
      const uint64_t now = zv::platform::monotonicMs();
      if (m_blockedLogAt == 0) {
        m_blockedLogAt = now != 0 ? now : 1;
        return;
      }
      if (now - m_blockedLogAt < BLOCKED_LOG_INTERVAL_MS) return;
      ACE_DEBUG((LM_INFO, "[PTCPHandlerV5::onSendData:%u] %u more like it in the last %u s\n", m_ownerId,
                 m_blockedUnlogged, static_cast<unsigned int>((now - m_blockedLogAt) / 1000)));
      m_blockedLogAt = now != 0 ? now : 1;
      m_blockedUnlogged = 0;
      return;
    }
    chain->release();
    if (e.getType() == ErrorCode::TYPE_ACE) {
      ACE_ERROR((LM_ERROR, "[PTCPHandlerV5::onSendData:%u] send data error: error type %d, error code %d \n", m_ownerId,
                 e.getType(), e.getErrorCode()));
      break;
    }
    ACE_ERROR((LM_ERROR, "[PTCPHandlerV5::onSendData] send data error: error type %d, error code %d \n", e.getType(),
               e.getErrorCode()));
  }
  if (!m_queue->is_empty() || m_pendingFrame != nullptr) post(MSG_WRITE);
}

// ---- Closing ----

void PTCPHandlerV5::emptyQueue() {
  if (m_queue == nullptr) return;
  ACE_Message_Block* entry = nullptr;
  ACE_Time_Value past = ACE_Time_Value::zero;
  while (!m_queue->is_empty() && m_queue->dequeue_head(entry, &past) != -1) SendQueueEntry::release(entry);
}

int PTCPHandlerV5::closeHandler() {
  {
    Guard input(m_inputLock);
    if (m_closed) return 1;
    m_closed = true;
  }
  Guard send(m_sendLock);
  emptyQueue();
  return 1;
}

size_t PTCPHandlerV5::queuedEntries() {
  Guard send(m_sendLock);
  return m_queue != nullptr ? m_queue->message_count() : 0;
}

bool PTCPHandlerV5::hasPendingFrame() {
  Guard send(m_sendLock);
  return m_pendingFrame != nullptr;
}

unsigned int PTCPHandlerV5::sendQueueSize() {
  Guard send(m_sendLock);
  const size_t queued = m_queue != nullptr ? m_queue->message_count() : 0;
  return static_cast<unsigned int>(queued + (m_pendingFrame != nullptr ? 1 : 0));
}

uint32_t PTCPHandlerV5::getSendBuffered() {
  Guard engine(m_engineLock);
  return m_engine != nullptr ? m_engine->getSendBuffered() : 0;
}

uint32_t PTCPHandlerV5::getRecvBuffered() {
  Guard engine(m_engineLock);
  return m_engine != nullptr ? m_engine->getRecvBuffered() : 0;
}

}  // namespace Network
}  // namespace P2P
