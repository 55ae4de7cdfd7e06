#include "Private_Network/TCPAcceptor.h"

#include <ace/ACE.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Reactor.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "Private_Network/NetworkController.h"
#include "Private_System/ErrorCode.h"
#include "platform/Clock.h"
#include "platform/SysError.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

int systemError() {
  int e = zv::platform::lastSystemError();
  return e != 0 ? e : EINVAL;
}

}  // namespace

TCPAcceptor::TCPAcceptor(NetworkController* controller) : AcceptorBase(nullptr, 1), controller_(controller) {}

TCPAcceptor::~TCPAcceptor() {
  NetworkController* owner = controller();
  if (owner != nullptr) owner->releaseInReactor(this);
  // The reactors may be closed by now: only the socket is ours to close.
  if (acceptor().get_handle() != ACE_INVALID_HANDLE) acceptor().close();
}

NetworkController* TCPAcceptor::controller() {
  return controller_ != nullptr ? controller_ : NetworkController::instance();
}

int TCPAcceptor::open(const ACE_INET_Addr& addr, ACE_Reactor*, int flags, int use_select, int reuse_addr) {
  aliveType(ALIVE_LONG);
  NetworkController* owner = controller();
  ACE_Reactor* booked = owner != nullptr ? owner->bookInReactor(this) : nullptr;
  if (booked == nullptr) {
    ACE_ERROR((LM_ERROR, "[TCPAcceptor::open] When getting the cmd reactor, the return value is NULL \n"));
    return -1;
  }
  errno = 0;
  if (AcceptorBase::open(addr, booked, flags, use_select, reuse_addr) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[TCPAcceptor::open]supper open return NULL, error:%d", e));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    // The place is found again by the reactor it was booked on.
    reactor(booked);
    owner->releaseInReactor(this);
    reactor(nullptr);
    return -1;
  }
  // ACE listens with a backlog of 5: a burst of connects would lose SYNs
  // and wait for the client's retry a second later. Listening again only
  // raises the backlog.
  ACE_OS::listen(acceptor().get_handle(), SOMAXCONN);
  return 0;
}

int TCPAcceptor::make_svc_handler(TCPSvcHandler*& handler) {
  handler = new (std::nothrow) TCPSvcHandler();
  if (handler == nullptr) return -1;
  handler->setAccepted(true);
  handler->setController(controller_);
  return 0;
}

int TCPAcceptor::handle_input(ACE_HANDLE listener) {
  ACE_Time_Value poll = ACE_Time_Value::zero;
  do {
    TCPSvcHandler* handler = nullptr;
    if (make_svc_handler(handler) == -1) return pause(ENOMEM);
    // Both steps close a handler that fails; the creation reference still
    // has to go for it to be deleted.
    errno = 0;
    if (accept_svc_handler(handler) == -1) {
      const int e = errno;
      handler->remove_reference();
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) return pause(e);
      break;
    }
    pauseLogged_ = false;
    if (activate_svc_handler(handler) == -1) {
      handler->remove_reference();
      break;
    }
    handler->remove_reference();
  } while (ACE::handle_read_ready(listener, &poll) == 1);
  return 0;
}

int TCPAcceptor::pause(int e) {
  if (!pauseLogged_) {
    pauseLogged_ = true;
    ACE_ERROR((LM_ERROR, "[TCPAcceptor::handle_input]accept error %d, listening on after a pause\n", e));
  }
  ACE_Reactor* r = reactor();
  if (r == nullptr || paused_) return 0;
  if (r->cancel_wakeup(this, ACE_Event_Handler::ACCEPT_MASK) == -1) return 0;
  paused_ = true;
  pauseEnd_ = zv::platform::monotonicMs() + PAUSE_MS;
  if (armPauseTimer() == -1) {
    paused_ = false;
    r->schedule_wakeup(this, ACE_Event_Handler::ACCEPT_MASK);
  }
  return 0;
}

int TCPAcceptor::armPauseTimer() {
  const uint64_t now = zv::platform::monotonicMs();
  const uint64_t left = pauseEnd_ > now ? pauseEnd_ - now : 0;
  // Looked at again at least this often, so a clock moved on by a test ends
  // the pause soon after.
  const uint64_t wait = std::min<uint64_t>(std::max<uint64_t>(left, 1), PAUSE_MS);
  return reactor()->schedule_timer(this, nullptr, ACE_Time_Value(0, static_cast<suseconds_t>(wait * 1000))) == -1 ? -1
                                                                                                            : 0;
}

int TCPAcceptor::handle_timeout(const ACE_Time_Value&, const void*) {
  if (!paused_ || reactor() == nullptr) return 0;
  if (zv::platform::monotonicMs() < pauseEnd_ && armPauseTimer() == 0) return 0;
  paused_ = false;
  reactor()->schedule_wakeup(this, ACE_Event_Handler::ACCEPT_MASK);
  return 0;
}

int TCPAcceptor::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) {
  // A pause still scheduled must not fire on a closed acceptor.
  if (reactor() != nullptr) reactor()->cancel_timer(this);
  paused_ = false;
  NetworkController* owner = controller();
  if (owner != nullptr) owner->releaseInReactor(this);
  return AcceptorBase::handle_close(handle, mask);
}

int TCPAcceptor::sendData_tl(ACE_Message_Block*, ACE_INET_Addr*) {
  ACE_ERROR((LM_ERROR, "[TCPAcceptor::sendData]Don't call this method"));
  return -1;
}

int TCPAcceptor::sendData_tl(Command*, ACE_INET_Addr*) {
  ACE_ERROR((LM_ERROR, "[TCPAcceptor::sendData]Don't call this method"));
  return -1;
}

int TCPAcceptor::getLocalAddress_tl(ACE_INET_Addr& out) {
  errno = 0;
  if (acceptor().get_local_addr(out) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[TCPAcceptor::getLocalAddress_tl]get_local_addr"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return -1;
  }
  return 1;
}

unsigned int TCPAcceptor::addref() { return static_cast<unsigned int>(add_reference()); }

unsigned int TCPAcceptor::release_ref() { return static_cast<unsigned int>(remove_reference()); }

}  // namespace Network
}  // namespace P2P
