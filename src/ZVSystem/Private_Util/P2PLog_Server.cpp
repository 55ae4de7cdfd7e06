#include "Private_Util/P2PLog_Server.h"

#include <ace/ACE.h>
#include <ace/Dev_Poll_Reactor.h>
#include <ace/Guard_T.h>
#include <ace/INET_Addr.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "Private_Util/LogCallback.h"
#include "Private_Util/Logging_Acceptor.h"
#include "Private_Util/Logging_Event_Handler.h"
#include "platform/Clock.h"
#include "platform/DescriptorLimit.h"

namespace P2P {
namespace Util {

namespace {

// The idle sweep runs this often.
const ACE_Time_Value kSweepPeriod(1, 0);

// The one running server's reactor, for the clock waker, which may run on any
// thread up to and even after the server unregisters it.
std::mutex g_wakeLock;
ACE_Reactor* g_wakeReactor = nullptr;
ACE_Event_Handler* g_wakeTarget = nullptr;

}  // namespace

P2PLog_Server::P2PLog_Server()
    : m_port(LogCallback::DEFAULT_PORT),
      m_reactor(nullptr),
      m_maxClients(DEFAULT_MAX_CLIENTS),
      m_listenResult(-1),
      m_stopRequested(false),
      m_timers(nullptr),
      m_acceptor(nullptr) {}

P2PLog_Server::~P2PLog_Server() {
  delete m_reactor;
  delete m_timers;
}

int P2PLog_Server::svc() {
  int rc = openListener(m_port);
  m_listenResult = rc;
  m_listened.signal();
  if (rc != 0) return -1;
  bool stop;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    stop = m_stopRequested;
  }
  if (!stop && m_reactor->run_reactor_event_loop() == -1) {
    std::fputs("Fail to run_reactor_event_loop()\n", stdout);
    std::fflush(stdout);
  }
  closeAll();
  return 0;
}

int P2PLog_Server::openListener(unsigned short port) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  m_port = port;
  if (m_reactor != nullptr) return -1;
  if (m_maxClients <= 0) m_maxClients = DEFAULT_MAX_CLIENTS;

  m_timers = new (std::nothrow) ACE_Timer_Heap();
  if (m_timers == nullptr) return -1;
  m_timers->gettimeofday(&zv::platform::wallClock);
  // epoll: a select reactor holds no descriptor of 1024 or more. Its table
  // covers every descriptor the process may have.
  size_t size = static_cast<size_t>(ACE::max_handles());
  if (size > static_cast<size_t>(zv::platform::kDescriptorLimitCeiling)) {
    size = static_cast<size_t>(zv::platform::kDescriptorLimitCeiling);
  }
  ACE_Dev_Poll_Reactor* impl = new (std::nothrow) ACE_Dev_Poll_Reactor(size, false, nullptr, m_timers);
  if (impl == nullptr || !impl->initialized()) {
    delete impl;
    return -1;
  }
  m_reactor = new (std::nothrow) ACE_Reactor(impl, true);
  if (m_reactor == nullptr) {
    delete impl;
    return -1;
  }

  // Loopback only: the log server serves this machine's own processes.
  ACE_INET_Addr addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK));
  Logging_Acceptor* acceptor = new (std::nothrow) Logging_Acceptor(this);
  if (acceptor == nullptr) return -1;
  if (acceptor->open(m_reactor, addr) == -1) {
    acceptor->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ACCEPT_MASK);
    return -1;
  }
  m_acceptor = acceptor;
  m_reactor->schedule_timer(this, nullptr, kSweepPeriod, kSweepPeriod);
  {
    std::lock_guard<std::mutex> g(g_wakeLock);
    g_wakeReactor = m_reactor;
    g_wakeTarget = this;
  }
  zv::platform::addClockWaker(&P2PLog_Server::wakeOnClockAdvance, nullptr);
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

bool P2PLog_Server::admit(Logging_Event_Handler* client) {
  if (m_clients.size() >= static_cast<size_t>(m_maxClients)) return false;
  m_clients.insert(client);
  return true;
}

void P2PLog_Server::leave(Logging_Event_Handler* client) { m_clients.erase(client); }

int P2PLog_Server::handle_timeout(const ACE_Time_Value&, const void*) {
  closeIdle();
  return 0;
}

int P2PLog_Server::handle_exception(ACE_HANDLE) { return 0; }

void P2PLog_Server::closeIdle() {
  const uint64_t now = zv::platform::monotonicMs();
  std::vector<Logging_Event_Handler*> idle;
  for (Logging_Event_Handler* client : m_clients) {
    if (now - client->lastFrameMs() > IDLE_CLOSE_MS) idle.push_back(client);
  }
  // Its handle_close closes the connection, leaves and deletes it.
  for (Logging_Event_Handler* client : idle) m_reactor->remove_handler(client, ACE_Event_Handler::READ_MASK);
}

void P2PLog_Server::closeAll() {
  {
    std::lock_guard<std::mutex> g(g_wakeLock);
    g_wakeReactor = nullptr;
    g_wakeTarget = nullptr;
  }
  zv::platform::removeClockWaker(&P2PLog_Server::wakeOnClockAdvance, nullptr);
  m_reactor->cancel_timer(this);
  std::vector<Logging_Event_Handler*> clients(m_clients.begin(), m_clients.end());
  for (Logging_Event_Handler* client : clients) m_reactor->remove_handler(client, ACE_Event_Handler::READ_MASK);
  if (m_acceptor != nullptr) m_reactor->remove_handler(m_acceptor, ACE_Event_Handler::ACCEPT_MASK);
  // Paused, it may wait outside the reactor's set; it is closed all the same.
  if (m_acceptor != nullptr) m_acceptor->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ACCEPT_MASK);
}

void P2PLog_Server::wakeOnClockAdvance(void*) {
  std::lock_guard<std::mutex> g(g_wakeLock);
  // Never blocks: a full notification pipe already means a wake-up is on its way.
  if (g_wakeReactor != nullptr) {
    ACE_Time_Value noWait(ACE_Time_Value::zero);
    g_wakeReactor->notify(g_wakeTarget, ACE_Event_Handler::EXCEPT_MASK, &noWait);
  }
}

}  // namespace Util
}  // namespace P2P
