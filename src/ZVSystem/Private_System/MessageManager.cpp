#include "Private_System/MessageManager.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include "Private_System/MessageManagerImpl.h"
#include "Private_System/ThreadRole.h"

namespace P2P {
namespace System {

MessageManager::MessageManager()
    : m_impl(new MessageManagerImpl(EVENT_POOL_LIMIT)), m_groupId(-1), m_threadCount(0) {}

MessageManager::~MessageManager() {
  // The loop threads must be gone before the queue and the heap go, whatever the
  // application object's stop managed to do.
  if (m_groupId != -1) fini();
  delete m_impl;
  m_impl = nullptr;
}

MessageManager* MessageManager::instance() { return MessageManagerSingleton::getInstance(); }

namespace {
// The manager whose loop the calling thread runs, if any.
thread_local MessageManager* t_loopOf = nullptr;
// Test seam: the next ini starts this many threads, then fails as a spawn would. -1: off.
std::atomic<int> g_failSpawnAfter{-1};
}  // namespace

void MessageManager::failNextSpawnAfter(int started) { g_failSpawnAfter = started; }

int MessageManager::ini(unsigned int count) {
  if (count == 0) count = 1;
  const int failAfter = g_failSpawnAfter.exchange(-1);
  // One thread at a time, so that the group of the threads started before a failed spawn is known
  // and fini can still end them. A second ini adds its threads to the same group.
  for (unsigned int i = 0; i < count; ++i) {
    int group = -1;
    if (failAfter >= 0 && i >= static_cast<unsigned int>(failAfter)) {
      errno = EAGAIN;
    } else {
      group = ACE_Thread_Manager::instance()->spawn(&MessageManager::event_loop, this,
                                                    THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED, nullptr,
                                                    nullptr, ACE_DEFAULT_THREAD_PRIORITY, m_groupId);
    }
    if (group == -1) return -1;
    m_groupId = group;
    ++m_threadCount;
  }
  return 1;
}

int MessageManager::fini() {
  m_impl->deactivate(1);
  if (m_groupId == -1) return 1;
  if (t_loopOf != this) {
    ACE_Thread_Manager::instance()->wait_grp(m_groupId);
    return 1;
  }
  // On one of its own loop threads (a handler stopping the service): wait for the others only;
  // this thread ends once its onMessage returns, and a later wait joins it.
  ACE_Thread_Manager* tm = ACE_Thread_Manager::instance();
  std::vector<ACE_thread_t> ids(m_threadCount + 1);
  ssize_t n = tm->thread_grp_list(m_groupId, ids.data(), ids.size());
  ACE_thread_t self = ACE_OS::thr_self();
  for (ssize_t i = 0; i < n; ++i)
    if (!ACE_OS::thr_equal(ids[static_cast<size_t>(i)], self)) tm->join(ids[static_cast<size_t>(i)]);
  return 1;
}

int MessageManager::registerHandler(MessageHandler* handler) { return m_impl->registerHandler(handler); }

int MessageManager::deRegisterHandler(unsigned int handle) { return m_impl->deRegisterHandler(handle); }

bool MessageManager::afterOwnMessage(MessageHandler* handler, void (*fn)(MessageHandler*)) {
  return m_impl->afterOwnMessage(handler, fn);
}

MessageHandler* MessageManager::findHandler(unsigned int handle) { return m_impl->findHandler(handle); }

int MessageManager::postMessage(unsigned int handle, unsigned int type, void* parameter) {
  return m_impl->postMessage(handle, type, parameter);
}

int MessageManager::postDelay(unsigned int handle, unsigned int delay, unsigned int type, void* parameter,
                              bool unique) {
  return m_impl->postDelay(handle, delay, type, parameter, unique);
}

int MessageManager::run_event_loop() {
  if (m_impl->deactivate() != 0) return 1;
  for (;;) {
    if (m_impl->handle_events(nullptr) == -1) return m_impl->deactivate() != 0 ? 0 : -1;
  }
}

ACE_THR_FUNC_RETURN MessageManager::event_loop(void* arg) {
  ThreadRole::mark(ThreadRole::ROLE_MESSAGE_LOOP);
  t_loopOf = static_cast<MessageManager*>(arg);
  static_cast<MessageManager*>(arg)->run_event_loop();
  t_loopOf = nullptr;
  return 0;
}

}  // namespace System
}  // namespace P2P
