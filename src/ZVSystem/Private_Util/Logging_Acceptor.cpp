#include "Private_Util/Logging_Acceptor.h"

#include <ace/Reactor.h>

#include <cerrno>
#include <new>

#include "Private_Util/Logging_Event_Handler.h"

namespace P2P {
namespace Util {

Logging_Acceptor::Logging_Acceptor() {}

Logging_Acceptor::~Logging_Acceptor() {}

ACE_HANDLE Logging_Acceptor::get_handle() const { return m_acceptor.get_handle(); }

int Logging_Acceptor::open(ACE_Reactor* reactor, const ACE_INET_Addr& addr) {
  if (m_acceptor.open(addr, 0, PF_INET, 0x7FFFFFFF) == -1) return -1;
  if (m_acceptor.enable(ACE_NONBLOCK) == -1) return -1;
  this->reactor(reactor);
  return reactor->register_handler(this, ACE_Event_Handler::ACCEPT_MASK);
}

int Logging_Acceptor::handle_input(ACE_HANDLE) {
  Logging_Event_Handler* handler = new (std::nothrow) Logging_Event_Handler();
  if (handler == nullptr) return -1;
  if (m_acceptor.accept(handler->peer(), nullptr, nullptr, 1) == -1) {
    int e = errno;
    delete handler;
    // A client that went away before we took it costs nothing but itself.
    if (e == EWOULDBLOCK || e == EAGAIN || e == ECONNABORTED || e == EPROTO || e == EINTR) return 0;
    return -1;
  }
  if (handler->open(reactor()) == -1) {
    handler->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::READ_MASK);
    return 0;
  }
  return 0;
}

int Logging_Acceptor::handle_close(ACE_HANDLE, ACE_Reactor_Mask) {
  m_acceptor.close();
  delete this;
  return 0;
}

}  // namespace Util
}  // namespace P2P
