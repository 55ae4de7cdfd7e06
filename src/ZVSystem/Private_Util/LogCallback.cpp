#include "Private_Util/LogCallback.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Backend.h>
#include <ace/Log_Record.h>
#include <ace/Thread_Manager.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "Private_Util/LogClient.h"
#include "Private_Util/LogThreadExit.h"

namespace P2P {
namespace Util {

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

std::atomic<LogCallback*> g_callback{nullptr};

// Guards the callback's life: every path that may delete it, and every thread
// that enters it through the hook or at its end, holds this lock, so the last
// one out deletes it exactly once. Never taken while holding the callback's mutex.
ACE_Recursive_Thread_Mutex& lifeLock() {
  static ACE_Recursive_Thread_Mutex* lock = new ACE_Recursive_Thread_Mutex();
  return *lock;
}

void say(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// ACE's message flags are process-wide: the STDERR flag an attach clears is cleared for threads that
// never attach too. Their records come here instead and go to standard error, ACE's default output.
// Installed while a callback is open; records of any thread are handed on to the back end that was
// there before.
thread_local bool t_quiet = false;

class UnattachedOutput : public ACE_Log_Msg_Backend {
 public:
  int open(const ACE_TCHAR*) override { return 0; }
  int reset() override { return 0; }
  int close() override { return 0; }
  ssize_t log(ACE_Log_Record& record) override {
    // A quieted thread has given its callback away for the scope: it is no thread without one.
    if (t_quiet) return 0;
    ACE_Log_Msg_Backend* next = previous.load(std::memory_order_acquire);
    if (next != nullptr) next->log(record);
    ACE_Log_Msg* msg = ACE_Log_Msg::instance();
    if (msg != nullptr && msg->msg_callback() == nullptr) record.print(ACE_TEXT(""), 0, stderr);
    return 0;
  }
  std::atomic<ACE_Log_Msg_Backend*> previous{nullptr};
  bool installed = false;  // under the life lock
  bool setCustom = false;  // whether the install turned the CUSTOM flag on
};

// Never freed: the back end may be in use on another thread while it is taken out.
UnattachedOutput& unattachedOutput() {
  static UnattachedOutput* output = new UnattachedOutput();
  return *output;
}

// The process's thread hook while a callback is open. Never freed either: ACE reads the hook on a
// starting thread before anything of ours runs, so that thread may call it after the callback is
// gone; under the life lock it then finds no callback.
class LifeHook : public ACE_Thread_Hook {
 public:
  ACE_THR_FUNC_RETURN start(ACE_THR_FUNC func, void* arg) override { return LogCallback::startThread(func, arg); }
};

LifeHook& lifeHook() {
  static LifeHook* hook = new LifeHook();
  return *hook;
}

// REQUIRES: the life lock.
void installUnattachedOutput() {
  UnattachedOutput& out = unattachedOutput();
  if (out.installed) return;
  ACE_Log_Msg_Backend* before = ACE_Log_Msg::msg_backend();
  out.previous.store(before == &out ? nullptr : before, std::memory_order_release);
  ACE_Log_Msg::msg_backend(&out);
  ACE_Log_Msg* msg = ACE_Log_Msg::instance();
  out.setCustom = msg != nullptr && ACE_BIT_DISABLED(msg->flags(), ACE_Log_Msg::CUSTOM);
  if (out.setCustom) msg->set_flags(ACE_Log_Msg::CUSTOM);
  out.installed = true;
}

// REQUIRES: the life lock. Left alone when another back end has replaced it since.
void removeUnattachedOutput() {
  UnattachedOutput& out = unattachedOutput();
  if (!out.installed) return;
  out.installed = false;
  if (ACE_Log_Msg::msg_backend() != &out) return;
  ACE_Log_Msg_Backend* before = out.previous.load(std::memory_order_acquire);
  ACE_Log_Msg::msg_backend(before);
  ACE_Log_Msg* msg = ACE_Log_Msg::instance();
  if (out.setCustom && before == nullptr && msg != nullptr) msg->clr_flags(ACE_Log_Msg::CUSTOM);
}

}  // namespace

LogCallback::LogCallback()
    : m_type(0),
      m_host(L"localhost"),
      m_port(DEFAULT_PORT),
      m_attachedThreads(0),
      m_client(nullptr),
      m_ownerThread(nullptr),
      m_initFlag(false),
      m_previousHook(nullptr),
      m_hookInstalled(false) {}

LogCallback::~LogCallback() {
  delete m_client;
  delete m_ownerThread;
}

LogCallback* LogCallback::current() { return g_callback.load(std::memory_order_acquire); }

bool LogCallback::quietThread(bool quiet) {
  const bool before = t_quiet;
  t_quiet = quiet;
  return before;
}

LogCallback* LogCallback::obtain() {
  LogCallback* existing = current();
  if (existing != nullptr) return existing;
  LogCallback* created = new (std::nothrow) LogCallback();
  if (created == nullptr) return nullptr;
  if (!g_callback.compare_exchange_strong(existing, created)) {
    delete created;
    return existing;
  }
  return created;
}

void LogCallback::setInitFlag(bool flag) {
  Guard guard(m_mutex);
  m_initFlag = flag;
}

int LogCallback::attachedThreads() {
  Guard guard(m_mutex);
  return m_attachedThreads;
}

void LogCallback::log(ACE_Log_Record& record) {
  switch (m_type.load(std::memory_order_acquire)) {
    case 1:
      m_writer.writeToConsole(record);
      break;
    case 2:
      m_writer.writeToFile(record);
      break;
    case 3: {
      Guard guard(m_mutex);
      if (m_client != nullptr)
        m_client->sendRecord(record);
      else
        say("log client init error");
      break;
    }
    default:
      break;
  }
}

ACE_THR_FUNC_RETURN LogCallback::start(ACE_THR_FUNC func, void* arg) { return startThread(func, arg); }

ACE_THR_FUNC_RETURN LogCallback::startThread(ACE_THR_FUNC func, void* arg) {
  {
    // The callback cannot be freed while this thread looks at it.
    Guard life(lifeLock());
    LogCallback* callback = current();
    if (callback != nullptr && callback->m_hookInstalled) callback->attachToThread(true);
  }
  // A null argument is a normal spawn: the thread's function still runs.
  if (func != nullptr) return func(arg);
  return 0;
}

bool LogCallback::openLog(int type, const wchar_t* host, int port) {
  if (type == 0) return false;
  {
    Guard guard(m_mutex);
    if (m_ownerThread != nullptr) return false;
    m_ownerThread = new (std::nothrow) ACE_thread_t(ACE_Thread::self());
    if (m_ownerThread == nullptr) return false;
  }
  if (!configure(type, port, host) || !attachToThread(false)) return false;
  Guard life(lifeLock());
  installUnattachedOutput();
  ACE_Thread_Hook* before = ACE_Thread_Hook::thread_hook(&lifeHook());
  m_previousHook = before == &lifeHook() ? nullptr : before;
  m_hookInstalled = true;
  return true;
}

bool LogCallback::configure(int type, int port, const wchar_t* host) {
  std::wstring wanted = host != nullptr && *host != L'\0' ? std::wstring(host) : std::wstring(L"localhost");
  LogClient* toConnect = nullptr;
  {
    Guard guard(m_mutex);
    if (type == m_type.load() && port == m_port && wanted == m_host) return false;
    m_type.store(type, std::memory_order_release);
    m_host = wanted;
    m_port = port;
    if (m_client != nullptr && type != 3) {
      delete m_client;
      m_client = nullptr;
    }
    if (type == 3) {
      if (m_client != nullptr) {
        m_client->close();
        m_client->setAddress(port, wanted);
      } else {
        m_client = new (std::nothrow) LogClient(port, wanted);
      }
      toConnect = m_client;
    }
  }
  if (type == 3 && (toConnect == nullptr || toConnect->connect() != 0)) {
    say("log client connect error");
    return false;
  }
  return true;
}

bool LogCallback::attachToThread(bool fromHook) {
  ACE_Log_Msg* msg = ACE_Log_Msg::instance();
  if (msg == nullptr) return false;
  if (msg->msg_callback() != nullptr) {
    say("msg callback already exists");
    return false;
  }
  // Only threads of ACE's thread managers have a descriptor to hold an exit hook.
  ACE_Thread_Descriptor* descriptor = msg->thr_desc();
  if (fromHook) {
    LogThreadExit* exitHook = new (std::nothrow) LogThreadExit(this);
    if (exitHook == nullptr) return false;
    int registered =
        descriptor != nullptr ? descriptor->at_exit(exitHook) : ACE_Thread_Manager::instance()->at_exit(exitHook);
    if (registered != 0) {
      exitHook->is_owner(false);  // never pushed: its destructor must not pop
      delete exitHook;
      return false;
    }
    Guard guard(m_mutex);
    ++m_attachedThreads;
  } else if (descriptor != nullptr) {
    // The owner is not counted, so it must not be a thread that ends on its own.
    return false;
  }
  msg->msg_callback(this);
  msg->set_flags(ACE_Log_Msg::MSG_CALLBACK);
  msg->clr_flags(ACE_Log_Msg::STDERR | ACE_Log_Msg::SILENT);
  return true;
}

bool LogCallback::closeLog() {
  {
    Guard guard(m_mutex);
    if (m_ownerThread == nullptr || !ACE_OS::thr_equal(*m_ownerThread, ACE_Thread::self())) return false;
  }
  // From type 0 on, the last attached thread to end frees the callback: held until this close is done.
  Guard life(lifeLock());
  if (!configure(0, m_port, nullptr)) return false;
  ACE_Log_Msg* msg = ACE_Log_Msg::instance();
  if (msg != nullptr) {
    if (msg->msg_callback() == this) msg->msg_callback(nullptr);
    msg->clr_flags(ACE_Log_Msg::MSG_CALLBACK | ACE_Log_Msg::STDERR);
    msg->set_flags(ACE_Log_Msg::SILENT);
  }
  releaseIfUnusedLocked();
  return true;
}

void LogCallback::releaseIfUnused() {
  Guard life(lifeLock());
  releaseIfUnusedLocked();
}

void LogCallback::releaseIfUnusedLocked() {
  {
    Guard guard(m_mutex);
    if (m_type.load() != 0 || m_attachedThreads > 0) return;
  }
  // Threads started from now on attach nowhere; one that read the hook already finds no callback.
  if (m_hookInstalled) {
    if (ACE_Thread_Hook::thread_hook() == &lifeHook()) ACE_Thread_Hook::thread_hook(m_previousHook);
    removeUnattachedOutput();
    m_hookInstalled = false;
  }
  LogCallback* self = this;
  g_callback.compare_exchange_strong(self, nullptr);
  delete this;
}

void LogCallback::threadEnded(LogCallback* callback) {
  Guard life(lifeLock());
  ACE_Log_Msg* msg = ACE_Log_Msg::instance();
  if (msg != nullptr && msg->msg_callback() == callback) msg->msg_callback(nullptr);
  {
    Guard guard(callback->m_mutex);
    --callback->m_attachedThreads;
  }
  callback->releaseIfUnusedLocked();
}

}  // namespace Util
}  // namespace P2P
