#include "Private_Stream/SocketStream.h"

#include "Private_System/ErrorCode.h"
#include "platform/Clock.h"
#include "platform/SysError.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_Thread.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

using P2P::System::ErrorCode;
namespace zp = zv::platform;

namespace P2P {
namespace P2PStream {

namespace {

// 901 empty results in one call, counted in hundreds.
const int kIdleLimit = 90001;
// A read asking for this long a wait is a read toward an origin server.
const uint64_t kLongReadMs = 180000;
// A write that makes no progress this long has a peer that stopped reading.
const uint64_t kWriteStallMs = 180000;
// Slice of a socket wait, so a stop and a moved clock are seen soon.
const int kSliceMs = 50;

std::atomic<int> g_faultErrno{0};
std::atomic<int> g_faultCount{0};

bool takeFault(int& err) {
  int left = g_faultCount.load();
  while (left > 0) {
    if (g_faultCount.compare_exchange_weak(left, left - 1)) {
      err = g_faultErrno.load();
      return true;
    }
  }
  return false;
}

uint64_t toMs(const ACE_Time_Value& t) {
  if (t.sec() < 0) return 0;
  return static_cast<uint64_t>(t.sec()) * 1000 + static_cast<uint64_t>(t.usec()) / 1000;
}

}  // namespace

void SocketStream::failNextReceives(int err, int count) {
  g_faultErrno = err;
  g_faultCount = count;
}

SocketStream::SocketStream() : m_status(3), m_shutdown(0) {}

SocketStream::~SocketStream() {
  closeSocket();
  m_status = 0;
}

int SocketStream::getStatus() { return m_status.load(); }

int SocketStream::listen(ACE_INET_Addr address) {
  if (m_acceptor.open(address, 1, PF_UNSPEC, 0x7FFFFFFF) == -1) {
    int err = zp::lastSystemError();
    ACE_ERROR((LM_ERROR, "[SocketStream::listen]open acceptor error:%d", err));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
    return -1;
  }
  m_listenAddr = address;
  return 1;
}

SocketStream* SocketStream::accept() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_acceptLock);
  SocketStream* accepted = new SocketStream;
  ACE_Time_Value wait(0, 10000);
  ACE_INET_Addr remote;
  if (m_acceptor.accept(accepted->m_stream, &remote, &wait, 1) == -1) {
    int err = zp::lastSystemError();
    delete accepted;
    // ACE reports its expired wait as ETIME; both that and the Windows
    // time-out are a quiet null.
    if (err != EINTR && err != zp::WSAETIMEDOUT_CODE && err != zp::ERROR_SEM_TIMEOUT_CODE) {
      ACE_ERROR((LM_ERROR, "[SocketStream::accept]accept failed! error:%d", err));
      m_status = 2;
    }
    return nullptr;
  }
  accepted->m_peerAddr = remote;
  m_status = 3;
  return accepted;
}

int SocketStream::connect(ACE_INET_Addr address, ACE_Time_Value timeout) {
  ACE_SOCK_Stream fresh;
  if (m_connector.connect(fresh, address, &timeout, ACE_Addr::sap_any) == -1) {
    int err = zp::lastSystemError();
    ACE_ERROR((LM_ERROR, "[SocketStream::connect]connect failed! error:%d", err));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
    fresh.close();
    closeData();
    m_status = 1;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(m_handleLock);
    m_stream.close();
    m_stream.set_handle(fresh.get_handle());
  }
  m_status = 3;
  return 1;
}

void SocketStream::closeData() {
  std::lock_guard<std::mutex> lock(m_handleLock);
  m_stream.close();
}

void SocketStream::closeSocket() {
  m_acceptor.close();
  closeData();
  m_status = 0;
}

void SocketStream::shutdown() {
  m_shutdown = 1;
  std::lock_guard<std::mutex> lock(m_handleLock);
  ACE_HANDLE h = m_stream.get_handle();
  if (h != ACE_INVALID_HANDLE) ::shutdown(h, SHUT_RDWR);
}

SocketStream::WaitResult SocketStream::waitFor(short events, uint64_t ms) {
  uint64_t deadline = zp::monotonicMs() + ms;
  for (;;) {
    if (m_shutdown.load()) return WAIT_STOPPED;
    uint64_t now = zp::monotonicMs();
    if (now >= deadline) return WAIT_EXPIRED;
    int slice = static_cast<int>(std::min<uint64_t>(deadline - now, kSliceMs));
    // poll skips a negative descriptor and would wait out the whole time-out
    // on a socket that was never connected or is already closed.
    if (m_stream.get_handle() == ACE_INVALID_HANDLE) {
      errno = EBADF;
      return WAIT_ERROR;
    }
    pollfd p = {m_stream.get_handle(), events, 0};
    int r = ::poll(&p, 1, slice);
    if (r < 0) {
      if (errno == EINTR) continue;
      return WAIT_ERROR;
    }
    if (r > 0) return WAIT_READY;
  }
}

ssize_t SocketStream::receiveStep(char* buffer, int length, uint64_t waitMs) {
  int fault = 0;
  if (takeFault(fault)) {
    errno = fault;
    return -1;
  }
  for (;;) {
    WaitResult w = waitFor(POLLIN, waitMs);
    if (w == WAIT_EXPIRED) {
      errno = ETIME;
      return -1;
    }
    if (w == WAIT_STOPPED) return 0;
    if (w == WAIT_ERROR) return -1;
    ssize_t n = ::recv(m_stream.get_handle(), buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t SocketStream::sendStep(const char* buffer, int length, uint64_t waitMs) {
  for (;;) {
    WaitResult w = waitFor(POLLOUT, waitMs);
    if (w == WAIT_EXPIRED) {
      errno = ETIME;
      return -1;
    }
    if (w == WAIT_STOPPED) return 0;
    if (w == WAIT_ERROR) return -1;
    // SIGPIPE is ignored by the process; the flag keeps a host that did not
    // ignore it alive too, and the reset still shows as EPIPE.
    ssize_t n = ::send(m_stream.get_handle(), buffer, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int SocketStream::read(char* buffer, int length, ACE_Time_Value timeout) {
  if (length <= 0) return 0;
  m_status = 3;
  uint64_t waitMs = toMs(timeout);
  bool longRead = waitMs >= kLongReadMs;
  int total = 0;
  int idle = 0;
  bool failed = false;
  while (total < length) {
    if (m_shutdown.load()) {
      failed = true;
      break;
    }
    ssize_t n = receiveStep(buffer + total, length - total, waitMs);
    if (n > 0) {
      total += static_cast<int>(n);
      continue;
    }
    int err = n == 0 ? 0 : zp::lastSystemError();
    if (n == 0 || (err == zp::ERROR_SEM_TIMEOUT_CODE && longRead)) {
      if (n == 0) {
        ACE_OS::thr_yield();
        idle += 100;
        if (idle < kIdleLimit) continue;
      }
      // A silent origin: one whole long wait expired, or too many empty results.
      ACE_ERROR((LM_ERROR, "(%P|%t)%p ,Timeout %i Error code: %i \n",
                 "[SocketStream::read] message: peer side app not response ", idle, err));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 2100);
      failed = true;
      break;
    }
    if (err == zp::WSAEWOULDBLOCK_CODE) {
      ACE_ERROR((LM_ERROR, "(%P|%t) %p , Error code: %i \n", "[SocketStream::read] would block message: ", err));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      zp::sleepMs(1000);
      continue;
    }
    if (err == zp::ERROR_SEM_TIMEOUT_CODE) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      continue;
    }
    ACE_ERROR((LM_ERROR, "(%P|%t)%p ,Error code %i \n", "[SocketStream::read] message: ", err));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
    failed = true;
    break;
  }
  if (!failed) return total;
  m_status = 4;
  closeData();
  return -1;
}

int SocketStream::write(const char* buffer, int length) {
  if (length <= 0) return 0;
  m_status = 3;
  int written = 0;
  int idle = 0;
  uint64_t lastProgress = zp::monotonicMs();
  bool failed = false;
  while (written < length) {
    if (m_shutdown.load()) {
      failed = true;
      break;
    }
    ssize_t n = sendStep(buffer + written, length - written, 1000);
    if (n > 0) {
      written += static_cast<int>(n);
      lastProgress = zp::monotonicMs();
      continue;
    }
    int err = n == 0 ? 0 : zp::lastSystemError();
    if (n == 0) {
      ACE_OS::thr_yield();
      idle += 100;
      if (idle < kIdleLimit) continue;
    } else if (err == zp::WSAEWOULDBLOCK_CODE || err == zp::ERROR_SEM_TIMEOUT_CODE) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      if (err == zp::WSAEWOULDBLOCK_CODE) zp::sleepMs(1000);
      m_status = 6;
      // A player that stopped reading must not hold its client for ever.
      if (zp::monotonicMs() - lastProgress < kWriteStallMs) continue;
    } else {
      ACE_ERROR((LM_ERROR, "(%P|%t)%p , Error code: %i \n", "[SocketStream::write] message: ", err));
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      failed = true;
      break;
    }
    ACE_ERROR((LM_ERROR, "(%P|%t)%p ,Timeout %i Error code: %i \n",
               "[SocketStream::write] message: peer side app not response ", idle, err));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 2100);
    failed = true;
    break;
  }
  if (!failed) return written;
  m_status = 5;
  closeData();
  return -1;
}

}  // namespace P2PStream
}  // namespace P2P
