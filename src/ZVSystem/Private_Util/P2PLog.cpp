/*
 * Sets up process logging and starts and stops one log server, reading each setting from the
 * configuration when it is needed. One lock guards the server pointer and is held for the whole of
 * a start or stop, so the two never overlap. The pointer is set only after the server has reported
 * that it listens.
 */
#include "Private_Util/P2PLog.h"

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <new>

#include "Private_System/Configuration.h"
#include "Private_System/ErrorCode.h"
#include "Private_Util/LogCallback.h"
#include "Private_Util/P2PLog_Server.h"

namespace P2P {
namespace Util {

using P2P::System::ErrorCode;

namespace {

P2PLog_Server* g_server = nullptr;

// The mutex is allocated once and never freed, so it stays usable while static objects are
// destroyed at exit.
ACE_Thread_Mutex& serverLock() {
  static ACE_Thread_Mutex* lock = new ACE_Thread_Mutex();
  return *lock;
}

// An integer of section "Log" (created when absent), or fallback.
int logSetting(const char* key, int fallback) {
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  P2P::System::ConfigurationHeap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key section;
  u_int value = 0;
  if (heap != nullptr && heap->open_section(heap->root_section(), "Log", true, section) == 0 &&
      heap->get_integer_value(section, key, value) == 0)
    return static_cast<int>(value);
  return fallback;
}

}  // namespace

P2PLog* P2PLog::instance() { return P2PLogSingleton::getInstance(); }

int P2PLog::serverPort() {
  int port = logSetting("LogServerPort", LogCallback::DEFAULT_PORT);
  // A stored 0 or 70000 gives the default, so the result fits the u_short that startLogSrv casts
  // it to.
  return port > 0 && port < 65536 ? port : LogCallback::DEFAULT_PORT;
}

int P2PLog::maxClients() {
  int n = logSetting("LogMaxClients", P2PLog_Server::DEFAULT_MAX_CLIENTS);
  return n > 0 ? n : P2PLog_Server::DEFAULT_MAX_CLIENTS;
}

bool P2PLog::init(bool flag) {
  int type = logSetting("LogType", 2);
  if (type == 0) return true;
  LogCallback* callback = LogCallback::obtain();
  if (callback == nullptr) return false;
  callback->setInitFlag(flag);
  return callback->openLog(type, L"", serverPort());
}

bool P2PLog::fini() {
  LogCallback* callback = LogCallback::current();
  if (callback == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_LOG, ACT_ERR);
    return false;
  }
  return callback->closeLog();
}

bool P2PLog::startLogSrv() {
  ACE_Guard<ACE_Thread_Mutex> guard(serverLock());
  if (g_server != nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_LOG, ACT_ERR);
    return false;
  }
  P2PLog_Server* server = new (std::nothrow) P2PLog_Server();
  if (server == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_LOG, ACT_ERR);
    return false;
  }
  // Both fields are set before activate, because the new thread reads them as soon as svc runs.
  server->m_port = static_cast<u_short>(serverPort());
  server->m_maxClients = maxClients();
  if (server->activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0) {
    delete server;
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_LOG, ACT_ERR);
    return false;
  }
  // A server that cannot listen is reported here, not left to fail in silence.
  if (server->waitListening() != 0) {
    // After a failed listen svc returns without entering its loop; joining it first keeps the
    // thread from running in a deleted object.
    server->wait();
    delete server;
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_LOG, ACT_ERR);
    return false;
  }
  g_server = server;
  return true;
}

bool P2PLog::stopLogSrv() {
  ACE_Guard<ACE_Thread_Mutex> guard(serverLock());
  if (g_server == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_LOG, STOP_ERR);
    return false;
  }
  // endLoop makes svc leave its loop and close its connections; wait joins that thread before
  // delete frees the reactor it uses.
  g_server->endLoop();
  g_server->wait();
  delete g_server;
  g_server = nullptr;
  return true;
}

}  // namespace Util
}  // namespace P2P
