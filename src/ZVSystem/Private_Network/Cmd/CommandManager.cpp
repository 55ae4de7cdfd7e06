#include "Private_Network/Cmd/CommandManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Thread_Manager.h>

#include <new>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandTimeOutHandler.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "platform/Clock.h"

namespace P2P {
namespace Network {

namespace {

using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using P2P::System::SystemTimer;

// The manager the static hooks reach; set while one exists.
std::atomic<CommandManager*> g_live{nullptr};
std::atomic<ReceivedRequestHook> g_requestHook{nullptr};

// How many carriers an answer's transport may lead through (link over tunnel
// over connection is three); a longer or looping chain is cut here.
const size_t kMaxCarriers = 8;

// Refusals of the error queue closer together than this are one burst, logged once.
const uint64_t kRefusalQuietMs = 1000;

// A zero or negative time-out would make the periodic check spin.
const ACE_Time_Value kShortestPeriod(0, 1000);

ACE_Timer_Heap* makeHeap() {
  ACE_Timer_Heap* heap = new ACE_Timer_Heap(CommandManager::TIMER_HEAP_ENTRIES, true);
  heap->gettimeofday(&SystemTimer::gettimeofday);
  return heap;
}

void setLastError(int code) { ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, code); }

// The IPv4 address of a, when it holds one; a command's unset peer address
// is ACE's default (IPv6 any here) and holds none.
bool ipv4Of(const ACE_INET_Addr& a, ACE_UINT32& ip) {
  if (a.get_type() != AF_INET && !(a.get_type() == AF_INET6 && a.is_ipv4_mapped_ipv6())) return false;
  ip = a.get_ip_address();
  return true;
}

}  // namespace

CommandManager::CommandManager()
    : m_shuttingDown(false),
      m_lastRequestID(0),
      m_lastTimerID(0),
      m_tq(ACE_Thread_Manager::instance(), makeHeap()),
      m_heap(nullptr),
      m_errorBytes(0),
      m_errorPosts(0),
      m_waitingCount(0),
      m_refusalLogged(false),
      m_lastRefusalMs(0),
      m_lastRefusalRound(ACE_Time_Value::zero),
      m_cancelPosted(false),
      m_registered(false) {
  m_heap = m_tq.timer_queue();
  zv::platform::addClockWaker(&CommandManager::wakeOnClockAdvance, this);
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr && mm->registerHandler(this) == 0) {
    m_registered = true;
  } else {
    ACE_ERROR((LM_ERROR, "[CommandManager::CommandManager]register to the message manager error.\n"));
  }
  g_live.store(this, std::memory_order_release);
  Command::setTimerReleaser(&CommandManager::timerReleaserHook);
  TransportLayerCallBack::setCommandHandler(&CommandManager::commandHandlerHook);
}

void CommandManager::stopTimerAndDeregister() {
  if (m_tq.thr_count() > 0) {
    m_tq.deactivate();
    m_tq.wait();
  }
  m_tq.releaseDeferred();
  if (m_registered) {
    MessageManager* mm = MessageManager::instance();
    if (mm != nullptr) mm->deRegisterHandler(getMsgHandle());
    m_registered = false;
  }
}

CommandManager::~CommandManager() {
  CommandManager* self = this;
  g_live.compare_exchange_strong(self, nullptr);
  Command::setTimerReleaser(nullptr);
  if (TransportLayerCallBack::getCommandHandler() == &CommandManager::commandHandlerHook) {
    TransportLayerCallBack::setCommandHandler(nullptr);
  }
  zv::platform::removeClockWaker(&CommandManager::wakeOnClockAdvance, this);
  m_shuttingDown = true;
  stopTimerAndDeregister();
  // Without fini nobody is told any more; only the references go.
  for (auto& entry : m_requests) entry.second->release();
  m_requests.clear();
  for (ErrorEntry& entry : m_errorQueue) entry.command->release();
  m_errorQueue.clear();
  dropWaiting();
  // Destroying the heap drops its references on the remaining handlers, and
  // the table drops its own.
  m_tq.timer_queue(nullptr);
  delete m_heap;
  m_heap = nullptr;
  for (auto& entry : m_liveTimers) entry.second.handler->remove_reference();
  m_liveTimers.clear();
  m_tq.releaseDeferred();
}

CommandManager* CommandManager::instance() { return CommandManagerSingleton::getInstance(); }

int CommandManager::ini(int) {
  if (!m_registered) {
    MessageManager* mm = MessageManager::instance();
    if (mm != nullptr && mm->registerHandler(this) == 0) m_registered = true;
  }
  g_live.store(this, std::memory_order_release);
  Command::setTimerReleaser(&CommandManager::timerReleaserHook);
  TransportLayerCallBack::setCommandHandler(&CommandManager::commandHandlerHook);
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_errorLock, -1);
    m_errorPosts = 0;
  }
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_cancelLock, -1);
    m_cancelPosted = false;
  }
  setShuttingDown(false);
  if (m_tq.thr_count() == 0 && m_tq.activate() == -1) {
    ACE_ERROR((LM_ERROR, "[CommandManager::ini]start the command timer thread error.\n"));
    return -1;
  }
  return 1;
}

int CommandManager::fini() {
  setShuttingDown(true);
  stopTimerAndDeregister();
  destroy();
  // Requests that timed out before the stop still get their do_error.
  drainErrorQueue();
  // Nothing serves the waiting list any more: a request ended meanwhile
  // (answered, or failed above) would keep its waiting reference for good.
  dropWaiting();
  onmsg_releaseTimer();
  return 1;
}

void CommandManager::setShuttingDown(bool down) {
  // Under the table lock, so no request is entered after destroy emptied the table.
  ACE_GUARD(ACE_Thread_Mutex, guard, m_tableLock);
  m_shuttingDown = down;
}

uint32_t CommandManager::increase() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_idLock, 0);
  m_lastRequestID = nextRequestID(m_lastRequestID);
  return m_lastRequestID;
}

int CommandManager::sendCommand(Command* command, TransportLayer* transport, ACE_INET_Addr* addr) {
  return send_i(command, transport, addr, true, nullptr);
}

int CommandManager::send_i(Command* command, TransportLayer* transport, ACE_INET_Addr* addr, bool copyAddr,
                           Command** taken) {
  if (taken != nullptr) *taken = nullptr;
  if (m_shuttingDown) {
    setLastError(2105);
    return -1;
  }
  if (command == nullptr || transport == nullptr) {
    ACE_ERROR((LM_ERROR, "[CommandManager::sendCommand]cmd:%@ or TL:%@ is NULL", command, transport));
    return -1;
  }
  const uint32_t id = command->getRequestID();
  if (id == 0) {
    ACE_ERROR((LM_ERROR, "[CommandManager::sendCommand]cmd idPre:%u, commandID:%u request ID is zero",
               static_cast<unsigned>(command->getIDPre()), static_cast<unsigned>(command->getCommandID())));
    return -1;
  }
  // A resend goes over the transport the request names already; setting it
  // again could revive a request that a closing transport just failed.
  if (copyAddr) command->setTL(transport);
  if (addr != nullptr && copyAddr) command->setInetAddr(*addr);

  const bool isRequest = command->getType() == Command::TYPE_REQUEST;
  bool entered = false;
  if (isRequest) {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_tableLock, -1);
    if (m_shuttingDown) {
      setLastError(2105);
      return -1;
    }
    if (!copyAddr) {
      // A resend: the request may have been answered or failed since the check
      // found it, and must not come back into the table.
      auto it = m_requests.find(id);
      if (it == m_requests.end() || it->second != command) return 0;
    } else {
      try {
        auto placed = m_requests.emplace(id, command);
        if (placed.second) {
          command->addref();
          entered = true;
        } else if (placed.first->second != command) {
          // Another request holds the id: its answer would be taken for this one's, and this one
          // would get neither an answer nor a time-out. Nothing goes out.
          ACE_ERROR((LM_ERROR, "[CommandManager::sendCommand]request id %u is in use by another command\n",
                     static_cast<unsigned>(id)));
          setLastError(REQUEST_ID_IN_USE);
          return -1;
        }
      } catch (const std::bad_alloc&) {
        ACE_ERROR((LM_ERROR, "[CommandManager::sendCommand]Add the command with request id  %d to hash map,error occurred\n",
                   static_cast<int>(id)));
        return -1;
      }
    }
  }

  command->setSendTime(SystemTimer::gettimeofday());
  // The timer comes before the send: a transport that writes at once can
  // have the answer in (and the timer cancelled) before sendData_tl returns,
  // which would leave a timer scheduled after its request was answered.
  if (entered) scheduleCommand(command);
  const int rc = transport->sendData_tl(command, addr);
  if (rc == -1) {
    ACE_ERROR((LM_ERROR, "[CommandManager::sendData]send cmd with request id %d error.", static_cast<int>(id)));
    if (isRequest) {
      Command* removed = takeCommand(id, command);
      if (removed != nullptr) {
        releastCommandTimer(removed);
        if (taken != nullptr) {
          *taken = removed;
        } else {
          removed->release();
        }
      }
    }
    return -1;
  }
  return rc;
}

Command* CommandManager::takeCommand(uint32_t requestID, const Command* expected) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_tableLock, nullptr);
  auto it = m_requests.find(requestID);
  if (it == m_requests.end() || (expected != nullptr && it->second != expected)) return nullptr;
  Command* command = it->second;
  m_requests.erase(it);
  return command;
}

Command* CommandManager::findCommand(uint32_t requestID) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_tableLock, nullptr);
  auto it = m_requests.find(requestID);
  if (it == m_requests.end()) return nullptr;
  it->second->addref();
  return it->second;
}

int CommandManager::unbindCommand(uint32_t requestID) {
  Command* command = takeCommand(requestID, nullptr);
  if (command != nullptr) command->release();
  return 1;
}

int CommandManager::unbindCommand(Command* command) {
  if (command == nullptr) return 0;
  Command* removed = takeCommand(command->getRequestID(), command);
  if (removed == nullptr) return 0;
  releastCommandTimer(removed);
  removed->release();
  return 1;
}

int CommandManager::scheduleCommand(Command* command) {
  ACE_Time_Value period = command->getTimeout();
  if (period < kShortestPeriod) period = kShortestPeriod;
  CommandTimeOutHandler* handler = nullptr;
  long queueID = -1;
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_timerLock, -1);
    const long current = command->getTimerID();
    // A timer id left by a timer that ended no longer counts.
    if (current != -1 && m_liveTimers.count(current) != 0) return 1;
    const long timerID = ++m_lastTimerID;
    handler = new (std::nothrow) CommandTimeOutHandler(this, command->getRequestID(), command, timerID);
    if (handler != nullptr) {
      queueID = m_tq.schedule(handler, nullptr, SystemTimer::gettimeofday() + period, period);
      if (queueID != -1) {
        // The creation reference stays with the table (the queue holds its own).
        m_liveTimers[timerID] = LiveTimer{queueID, handler};
        command->setTimerID(timerID);
      }
    }
  }
  // An unscheduled handler goes here.
  if (handler != nullptr && queueID == -1) handler->remove_reference();
  if (queueID == -1) {
    ACE_ERROR((LM_ERROR, "[CommandManager::scheduleCommand]cmd:%C, requestID:%u", command->comments().c_str(),
               static_cast<unsigned>(command->getRequestID())));
    return -1;
  }
  return 1;
}

int CommandManager::timeOutCheck(CommandTimeOutHandler& handler, const ACE_Time_Value& expiry) {
  // The stop gives every open request do_error(22); nothing more happens here.
  if (m_shuttingDown) return 0;
  // Requests kept open for room in the error queue go first, in their order.
  serveWaiting();
  const uint32_t id = handler.getRequestID();
  Command* command = findCommand(id);
  // A timer ends here by its id: answering -1 would make the queue look for
  // this handler among all its timers.
  if (command == nullptr || command != handler.getOwner()) {
    if (command != nullptr) command->release();
    cancelTimer(handler.getTimerID());
    return 0;
  }
  if (!isWaiting(command) && expiry - command->getSendTime() > command->getTimeout()) {
    switch (checkDue(command, id)) {
      case CHECK_ENDED:
        cancelTimer(handler.getTimerID());
        break;
      case CHECK_REFUSED:
        keepWaiting(command, id, expiry);
        break;
      case CHECK_KEPT:
        break;
    }
  }
  command->release();
  return 0;
}

CommandManager::CheckResult CommandManager::checkDue(Command* command, uint32_t id) {
  const int size = command->size();
  const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
  if (!reserveErrorRoom(bytes)) return CHECK_REFUSED;
  if (command->getRetry() == 0) {
    Command* taken = takeCommand(id, command);
    if (taken != nullptr) {
      putErrorCommand(taken, Command::ERROR_TIMEOUT, bytes);
    } else {
      freeErrorRoom(bytes);  // answered meanwhile
    }
    return CHECK_ENDED;
  }
  command->setRetry(static_cast<uint16_t>(command->getRetry() - 1));
  Command* taken = nullptr;
  TransportLayer* transport = transportOf(command);
  if (transport != nullptr) {
    ACE_INET_Addr peer = command->getInetAddr();
    ACE_UINT32 ip = 0;
    const bool hasPeer = ipv4Of(peer, ip) && (ip != 0 || peer.get_port_number() != 0);
    send_i(command, transport, hasPeer ? &peer : nullptr, false, &taken);
    transport->release_ref();
  }
  if (taken != nullptr) {
    // The transport refused the resend: the request ends here, and is told so.
    putErrorCommand(taken, Command::ERROR_WRITE, bytes);
    return CHECK_ENDED;
  }
  freeErrorRoom(bytes);
  return CHECK_KEPT;
}

bool CommandManager::isWaiting(const Command* command) {
  if (m_waitingCount.load(std::memory_order_acquire) == 0) return false;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_errorLock, false);
  return m_waitingSet.count(command) != 0;
}

void CommandManager::keepWaiting(Command* command, uint32_t id, const ACE_Time_Value& round) {
  bool log = false;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
    if (!m_waitingSet.insert(command).second) return;
    command->addref();
    m_waiting.push_back(Waiting{command, id});
    m_waitingCount.store(m_waitingSet.size(), std::memory_order_release);
    // One line per burst (refusals of one expiry round, or less than a second
    // apart): every request of it is kept, none is lost. A loaded timer
    // thread can take longer than the second over one round. Each request's
    // timer runs from its own send time, so one round is expiries less than
    // the quiet span apart, not equal ones.
    const uint64_t now = zv::platform::monotonicMs();
    const ACE_Time_Value quiet(static_cast<time_t>(kRefusalQuietMs / 1000),
                               static_cast<suseconds_t>(kRefusalQuietMs % 1000 * 1000));
    log = !m_refusalLogged || (round > m_lastRefusalRound + quiet && now - m_lastRefusalMs > kRefusalQuietMs);
    m_refusalLogged = true;
    m_lastRefusalMs = now;
    m_lastRefusalRound = round;
  }
  setLastError(26);
  if (log) ACE_ERROR((LM_ERROR, "[Command::putErrorCommand]error queue full, request kept open\n"));
}

void CommandManager::doneWaiting(Command* command) {
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
    m_waitingSet.erase(command);
    m_waitingCount.store(m_waitingSet.size(), std::memory_order_release);
  }
  command->release();
}

void CommandManager::serveWaiting() {
  while (!m_shuttingDown && m_waitingCount.load(std::memory_order_acquire) != 0) {
    Waiting w;
    {
      ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
      if (m_waiting.empty()) return;
      w = m_waiting.front();
      m_waiting.pop_front();
    }
    // Still marked while it is checked here, so its own timer leaves it alone.
    Command* open = findCommand(w.id);
    CheckResult result = CHECK_KEPT;
    if (open == w.command) result = checkDue(w.command, w.id);
    if (open != nullptr) open->release();
    if (result == CHECK_REFUSED) {
      ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
      m_waiting.push_front(w);
      return;
    }
    if (result == CHECK_ENDED) releastCommandTimer(w.command);
    doneWaiting(w.command);
  }
}

void CommandManager::dropWaiting() {
  std::deque<Waiting> waiting;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
    waiting.swap(m_waiting);
  }
  for (const Waiting& w : waiting) doneWaiting(w.command);
}

int CommandManager::cancelTimer(long timerID) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_timerLock, -1);
  auto it = m_liveTimers.find(timerID);
  if (it == m_liveTimers.end()) return 1;  // ended already: its queue id may be another timer's now
  const LiveTimer live = it->second;
  m_liveTimers.erase(it);
  const int rc = m_tq.cancel(live.queueID) == -1 ? -1 : 1;
  // The timer thread may be about to run this handler's last upcall.
  m_tq.releaseLater(live.handler);
  return rc;
}

int CommandManager::releastCommandTimer(Command* command) {
  if (command == nullptr) return 1;
  long timerID;
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_timerLock, -1);
    timerID = command->getTimerID();
    command->setTimerID(-1);
  }
  if (timerID == -1 || cancelTimer(timerID) != -1) return 1;
  ACE_ERROR((LM_ERROR, "[CommandManager::releastCommandTimer]cmd:%C, requestID:%u", command->comments().c_str(),
             static_cast<unsigned>(command->getRequestID())));
  return -1;
}

int CommandManager::releaseTimerWhenCmdRelease(long timerID) {
  if (timerID < 0) return -1;
  // Stopped, no message thread will come: cancelling here is safe as well.
  if (m_shuttingDown) return cancelTimer(timerID) == -1 ? -1 : 1;
  bool post = false;
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_cancelLock, -1);
    m_timersToCancel.push_back(timerID);
    if (!m_cancelPosted) post = m_cancelPosted = true;
  }
  if (post) {
    MessageManager* mm = MessageManager::instance();
    if (mm == nullptr || mm->postMessage(getMsgHandle(), MSG_RELEASE_TIMER, nullptr) == -1) onmsg_releaseTimer();
  }
  return 1;
}

void CommandManager::onmsg_releaseTimer() {
  std::vector<long> ids;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_cancelLock);
    ids.swap(m_timersToCancel);
    m_cancelPosted = false;
  }
  for (long id : ids) cancelTimer(id);
}

bool CommandManager::reserveErrorRoom(size_t bytes) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_errorLock, false);
  // An empty queue takes any command, so that none is too big ever to fail.
  if (m_errorBytes != 0 && m_errorBytes + bytes > ERROR_QUEUE_BYTES) return false;
  m_errorBytes += bytes;
  return true;
}

void CommandManager::freeErrorRoom(size_t bytes) {
  ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
  m_errorBytes -= bytes;
}

void CommandManager::putErrorCommand(Command* command, unsigned int error, size_t bytes) {
  bool post = false;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
    m_errorQueue.push_back(ErrorEntry{command, error, bytes});
    if (m_errorPosts == 0) {
      ++m_errorPosts;
      post = true;
    }
  }
  if (!post) return;
  MessageManager* mm = MessageManager::instance();
  if (mm == nullptr || mm->postMessage(getMsgHandle(), MSG_DO_ERROR, nullptr) == -1) {
    // The next put posts again; fini delivers whatever is still waiting.
    ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
    --m_errorPosts;
  }
}

void CommandManager::onmsg_doerror() {
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
    if (m_errorPosts > 0) --m_errorPosts;
  }
  for (;;) {
    ErrorEntry entry;
    bool helper = false;
    bool have = false;
    {
      ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
      have = !m_errorQueue.empty();
      if (have) {
      entry = m_errorQueue.front();
      m_errorQueue.pop_front();
      m_errorBytes -= entry.bytes;
      // Another message thread may share the rest.
      if (!m_errorQueue.empty() && m_errorPosts == 0) {
        ++m_errorPosts;
        helper = true;
      }
      }
    }
    if (!have) {
      // Room again: the requests kept open for it go on now, not at their next expiry.
      if (m_waitingCount.load(std::memory_order_acquire) == 0) return;
      serveWaiting();
      ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
      if (m_errorQueue.empty()) return;
      continue;
    }
    if (helper) {
      MessageManager* mm = MessageManager::instance();
      if (mm == nullptr || mm->postMessage(getMsgHandle(), MSG_DO_ERROR, nullptr) == -1) {
        ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
        --m_errorPosts;
      }
    }
    deliverError(entry);
  }
}

void CommandManager::drainErrorQueue() {
  std::deque<ErrorEntry> entries;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_errorLock);
    entries.swap(m_errorQueue);
    // Only what leaves: a message thread may still hold room it reserved.
    for (const ErrorEntry& entry : entries) m_errorBytes -= entry.bytes;
    m_errorPosts = 0;
  }
  for (const ErrorEntry& entry : entries) deliverError(entry);
}

void CommandManager::deliverError(const ErrorEntry& entry) {
  TransportLayer* transport = transportOf(entry.command);
  entry.command->do_error(entry.error, transport, &entry.command->getInetAddr());
  if (transport != nullptr) transport->release_ref();
  entry.command->release();
}

TransportLayer* CommandManager::transportOf(Command* command) {
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, command->m_tlLock, nullptr);
  if (command->m_tl != nullptr) command->m_tl->addref();
  return command->m_tl;
}

bool CommandManager::answerMatches(Command* request, TransportLayer* const* path, size_t n,
                                   const ACE_INET_Addr* from) {
  TransportLayer* sentOn = nullptr;
  {
    ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, request->m_tlLock, false);
    sentOn = request->m_tl;
  }
  if (sentOn == nullptr) return false;
  bool onPath = false;
  for (size_t i = 0; i < n && !onPath; ++i) onPath = path[i] == sentOn;
  if (!onPath) return false;
  // Anyone can write to the shared UDP socket: there the peer's IP must match too.
  ACE_UINT32 peerIP = 0;
  if (sentOn->getTLType() == TransportLayer::TYPE_UDP && ipv4Of(request->getInetAddr(), peerIP) && peerIP != 0) {
    ACE_UINT32 fromIP = 0;
    return from != nullptr && ipv4Of(*from, fromIP) && fromIP == peerIP;
  }
  return true;
}

int CommandManager::handleCommand(Command* command, TransportLayer* transport, ACE_INET_Addr* addr) {
  if (m_shuttingDown || command == nullptr) return -1;
  const uint8_t type = command->getType();
  if (type != Command::TYPE_RESPONSE && type != Command::TYPE_ERROR_RESPONSE) {
    const ReceivedRequestHook hook = g_requestHook.load(std::memory_order_acquire);
    int taken = 0;
    if (hook != nullptr && hook(command, transport, addr, taken)) return taken;
    return command->do_request(transport, addr);
  }

  // The carriers are read before the table lock: they are other objects' code.
  TransportLayer* path[kMaxCarriers];
  size_t n = 0;
  for (TransportLayer* t = transport; t != nullptr && n < kMaxCarriers;) {
    path[n++] = t;
    TransportLayer* carrier = t->getCarrier_tl();
    if (carrier == t) break;
    t = carrier;
  }

  const uint32_t id = command->getRequestID();
  Command* request = nullptr;
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_tableLock, -1);
    auto it = m_requests.find(id);
    if (it != m_requests.end() && answerMatches(it->second, path, n, addr)) {
      request = it->second;
      m_requests.erase(it);
    }
  }
  if (request == nullptr) {
    ACE_ERROR((LM_ERROR, "[CommandManager::handle_command]Can't find the corresponding command with request = %d \n",
               static_cast<int>(id)));
    setLastError(36);
    return -1;
  }
  const int rc = request->do_response(command, transport, addr);
  if (request->getResponseState() == 0) request->setResponseState(type);
  releastCommandTimer(request);
  request->release();
  return rc;
}

int CommandManager::handleError(Command* command, unsigned short error, TransportLayer* transport,
                                ACE_INET_Addr* addr) {
  if (command == nullptr) return -1;
  // A request ends once: whoever takes it out of the table fails it, and one
  // that an answer, a time-out or its transport's close took already is left alone.
  if (command->getType() == Command::TYPE_REQUEST && unbindCommand(command) == 0) return 0;
  return command->do_error(error, transport, addr);
}

void CommandManager::setTransportLayerToNULL(TransportLayer* transport) { failTransport(transport, nullptr); }

void CommandManager::setTransportLayerToNULL(TransportLayer* transport, ACE_INET_Addr addr) {
  failTransport(transport, &addr);
}

void CommandManager::failTransport(TransportLayer* transport, const ACE_INET_Addr* addr) {
  if (transport == nullptr) return;
  std::vector<Command*> failed;
  {
    // Taken out here, in one step, so an answer or a time-out cannot end them a second time.
    ACE_GUARD(ACE_Thread_Mutex, guard, m_tableLock);
    for (auto it = m_requests.begin(); it != m_requests.end();) {
      Command* request = it->second;
      bool match;
      {
        ACE_GUARD(ACE_Recursive_Thread_Mutex, tlGuard, request->m_tlLock);
        match = request->m_tl == transport;
      }
      if (match && addr != nullptr) match = request->getInetAddr() == *addr;
      if (match) {
        failed.push_back(request);
        it = m_requests.erase(it);
      } else {
        ++it;
      }
    }
  }
  const unsigned int error = transport->last_error();
  for (Command* request : failed) {
    releastCommandTimer(request);
    request->setTL(nullptr);
    request->do_error(error, transport, &request->getInetAddr());
    request->release();
  }
}

void CommandManager::destroy() {
  std::vector<Command*> open;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_tableLock);
    open.reserve(m_requests.size());
    for (auto& entry : m_requests) open.push_back(entry.second);
    m_requests.clear();
  }
  for (Command* request : open) {
    releastCommandTimer(request);
    request->do_error(Command::ERROR_STOPPED, nullptr, nullptr);
    request->release();
  }
}

void CommandManager::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  switch (msg->type) {
    case MSG_DO_ERROR:
      onmsg_doerror();
      break;
    case MSG_RELEASE_TIMER:
      onmsg_releaseTimer();
      break;
    default:
      break;
  }
}

int CommandManager::timerReleaserHook(long timerID) {
  CommandManager* manager = g_live.load(std::memory_order_acquire);
  return manager != nullptr ? manager->releaseTimerWhenCmdRelease(timerID) : -1;
}

int CommandManager::commandHandlerHook(Command* command, TransportLayer* from, ACE_INET_Addr* peer) {
  CommandManager* manager = g_live.load(std::memory_order_acquire);
  return manager != nullptr ? manager->handleCommand(command, from, peer) : -1;
}

void CommandManager::wakeOnClockAdvance(void* self) { static_cast<CommandManager*>(self)->m_tq.wake(); }

void setReceivedRequestHook(ReceivedRequestHook hook) { g_requestHook.store(hook, std::memory_order_release); }

}  // namespace Network
}  // namespace P2P
