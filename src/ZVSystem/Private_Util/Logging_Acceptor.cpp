#include "Private_Util/Logging_Acceptor.h"

#include <ace/Log_Msg.h>
#include <ace/Reactor.h>

#include <cerrno>
#include <new>

#include "Private_Util/Logging_Event_Handler.h"
#include "Private_Util/P2PLog_Server.h"

namespace P2P {
namespace Util {

namespace {

// How long accepting pauses when descriptors or memory ran out.
const ACE_Time_Value kPause(0, 100000);

}  // namespace

Logging_Acceptor::Logging_Acceptor(P2PLog_Server* server) : m_server(server), m_pauseLogged(false) {}

Logging_Acceptor::~Logging_Acceptor() {}

ACE_HANDLE Logging_Acceptor::get_handle() const { return m_acceptor.get_handle(); }

int Logging_Acceptor::open(ACE_Reactor* reactor, const ACE_INET_Addr& addr) {
  // Address reuse: the server closes its connections first when it stops, and their TIME_WAIT
  // must not keep a restarted server off its port.
  if (m_acceptor.open(addr, 1, PF_INET, 0x7FFFFFFF) == -1) return -1;
  if (m_acceptor.enable(ACE_NONBLOCK) == -1) return -1;
  this->reactor(reactor);
  return reactor->register_handler(this, ACE_Event_Handler::ACCEPT_MASK);
}

int Logging_Acceptor::handle_input(ACE_HANDLE) {
  // Accepted first, then given a handler: a failed accept makes no object.
  ACE_SOCK_Stream peer;
  if (m_acceptor.accept(peer, nullptr, nullptr, 1) == -1) {
    int e = errno;
    // A client that went away before we took it costs nothing but itself.
    if (e == EWOULDBLOCK || e == EAGAIN || e == ECONNABORTED || e == EPROTO || e == EINTR) return 0;
    if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) return pause(e);
    return -1;
  }
  Logging_Event_Handler* handler = new (std::nothrow) Logging_Event_Handler(m_server);
  if (handler == nullptr) {
    peer.close();
    return pause(ENOMEM);
  }
  handler->peer().set_handle(peer.get_handle());
  if (!m_server->admit(handler)) {
    ACE_ERROR((LM_ERROR, "[Logging_Acceptor::handle_input]too many log clients (%d), connection closed\n",
               m_server->m_maxClients));
    handler->peer().close();
    delete handler;
    return 0;
  }
  if (handler->open(reactor()) == -1) handler->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::READ_MASK);
  return 0;
}

int Logging_Acceptor::pause(int e) {
  if (!m_pauseLogged) {
    m_pauseLogged = true;
    ACE_ERROR((LM_ERROR, "[Logging_Acceptor::handle_input]accept error %d, listening on after a pause\n", e));
  }
  // The connection waits in the backlog; taking it again at once would only spin.
  if (reactor()->cancel_wakeup(this, ACE_Event_Handler::ACCEPT_MASK) != -1) {
    if (reactor()->schedule_timer(this, nullptr, kPause) != -1) return 0;
    reactor()->schedule_wakeup(this, ACE_Event_Handler::ACCEPT_MASK);
  }
  return 0;
}

int Logging_Acceptor::handle_timeout(const ACE_Time_Value&, const void*) {
  reactor()->schedule_wakeup(this, ACE_Event_Handler::ACCEPT_MASK);
  return 0;
}

int Logging_Acceptor::handle_close(ACE_HANDLE, ACE_Reactor_Mask) {
  // A pause still scheduled must not fire on a deleted acceptor.
  if (reactor() != nullptr) reactor()->cancel_timer(this);
  m_acceptor.close();
  if (m_server != nullptr) m_server->acceptorClosed();
  delete this;
  return 0;
}

}  // namespace Util
}  // namespace P2P
