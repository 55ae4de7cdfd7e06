#include "Private_Util/P2PLog_Server.h"

#include <ace/Guard_T.h>
#include <ace/INET_Addr.h>

#include <cstdio>
#include <new>

#include "Private_Util/LogCallback.h"
#include "Private_Util/Logging_Acceptor.h"

namespace P2P {
namespace Util {

P2PLog_Server::P2PLog_Server()
    : m_port(LogCallback::DEFAULT_PORT), m_reactor(nullptr), m_listenResult(-1), m_stopRequested(false) {}

P2PLog_Server::~P2PLog_Server() { delete m_reactor; }

int P2PLog_Server::svc() {
  int rc = openListener(m_port);
  m_listenResult = rc;
  m_listened.signal();
  if (rc != 0) return -1;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    if (m_stopRequested) return 0;
  }
  if (m_reactor->run_reactor_event_loop() == -1) {
    std::fputs("Fail to run_reactor_event_loop()\n", stdout);
    std::fflush(stdout);
  }
  return 0;
}

int P2PLog_Server::openListener(unsigned short port) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  m_port = port;
  if (m_reactor != nullptr) return -1;
  m_reactor = new (std::nothrow) ACE_Reactor();
  if (m_reactor == nullptr) return -1;
  // Loopback only: the log server serves this machine's own processes.
  ACE_INET_Addr addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK));
  Logging_Acceptor* acceptor = new (std::nothrow) Logging_Acceptor();
  if (acceptor == nullptr) return -1;
  if (acceptor->open(m_reactor, addr) == -1) {
    acceptor->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ACCEPT_MASK);
    return -1;
  }
  return 0;
}

int P2PLog_Server::waitListening() {
  m_listened.wait();
  return m_listenResult;
}

void P2PLog_Server::endLoop() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  m_stopRequested = true;
  if (m_reactor != nullptr) m_reactor->end_reactor_event_loop();
}

}  // namespace Util
}  // namespace P2P
