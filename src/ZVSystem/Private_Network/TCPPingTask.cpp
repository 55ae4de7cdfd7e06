/*
 * Carries out one connect-back probe: tries a TCP connect to a given address and reports over the
 * requester's transport whether it succeeded. The address, RS list and request details are plain
 * members set without a lock, so they have to be in place before start. From there the connector
 * drives the task: open records success and answers 0, while a time-out or failed connect reaches
 * handle_close, which answers 1 if open never ran. start and handle_close each count down
 * unfinished, and the last one publishes STATE_FINISHED.
 */
#include "Private_Network/TCPPingTask.h"

#include <ace/Log_Msg.h>
#include <ace/Reactor.h>
#include <ace/Synch_Options.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TransportLayer.h"
#include "Private_System/ErrorCode.h"
#include "platform/SysError.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

// Guards the time-out shared by all tasks, so a reader never copies a half-written value. A change
// affects only connects started afterwards.
std::mutex g_timeoutLock;
ACE_Time_Value g_connectTimeOut(10, 0);

}  // namespace

void TCPPingTask::setConnectTimeOut(const ACE_Time_Value& timeout) {
  std::lock_guard<std::mutex> guard(g_timeoutLock);
  g_connectTimeOut = timeout;
}

ACE_Time_Value TCPPingTask::getConnectTimeOut() {
  std::lock_guard<std::mutex> guard(g_timeoutLock);
  return g_connectTimeOut;
}

TCPPingTask::TCPPingTask()
    : SvcBase(nullptr, nullptr, ACE_Reactor::instance()),
      replyAddr(nullptr),
      transport(nullptr),
      requestId(0),
      testId(0),
      flags(0),
      state(STATE_PENDING),
      connected(false),
      closed(false),
      unfinished(0) {}

TCPPingTask::~TCPPingTask() {
  if (transport != nullptr) transport->release_ref();
  delete replyAddr;
}

void TCPPingTask::setRequestInfo(uint32_t test, uint8_t testFlags, uint32_t request, TransportLayer* via,
                                 ACE_INET_Addr* reply) {
  if (via == nullptr) return;
  // The new reference is taken before the old one is dropped, so passing the transport already
  // held cannot release it to zero in between.
  via->addref();
  if (transport != nullptr) transport->release_ref();
  transport = via;
  testId = test;
  flags = testFlags;
  requestId = request;
  ACE_INET_Addr* copy = new ACE_INET_Addr();
  if (reply != nullptr) {
    *copy = *reply;
  } else {
    via->getRemoteAddress_tl(*copy);
  }
  // Deleted only after the copy is filled, because reply may point at the current replyAddr.
  delete replyAddr;
  replyAddr = copy;
}

int TCPPingTask::start() {
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  FirewallManager* prober = handler != nullptr ? handler->getFirewallManager(rsList, false, false) : nullptr;
  FirewallManager::PingConnector* connector = prober != nullptr ? prober->usePingConnector() : nullptr;
  if (connector == nullptr || FirewallManager::isRefusedTarget(pingAddr)) {
    if (connector != nullptr) prober->releasePingConnector();
    // Stored directly: unfinished is still 0 here, and finishOne publishes the state only when it
    // takes the count from 1 to 0.
    state.store(STATE_FINISHED);
    return -1;
  }
  // Set before connect, which may run open and handle_close before it returns.
  unfinished.store(2);
  int rc = 0;
  if (connector->reactor() == nullptr) {
    // The ping connector never opened: the connect fails at once.
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    ACE_ERROR((LM_ERROR, "[TCPPingTask::start]error code:%d", 20));
    // No connector will close this task, so start does it; this sends answer 1 and takes
    // unfinished from 2 to 1.
    handle_close();
    rc = -1;
  } else {
    const ACE_Synch_Options options(ACE_Synch_Options::USE_REACTOR | ACE_Synch_Options::USE_TIMEOUT,
                                    getConnectTimeOut());
    TCPPingTask* self = this;
    errno = 0;
    // From the node's own address, as its listeners are bound.
    ACE_INET_Addr local;
    const bool bind = NetworkUtil::localBindAddr(local);
    if (connector->connect(self, pingAddr, options, bind ? local : ACE_sap_any_cast(const ACE_INET_Addr&), 0, O_RDWR) ==
        -1) {
      // open always returns -1, so a connect made at once also ends up here; connected tells it
      // from a real failure and keeps rc at 0.
      const int err = errno;
      // In progress; or made and refused by open, which answered already.
      if (err != EWOULDBLOCK && err != EINPROGRESS && !connected.load()) {
        const int code = zv::platform::toWindowsError(err);
        ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, code);
        ACE_ERROR((LM_ERROR, "[TCPPingTask::start]error code:%d", code));
        rc = -1;
      }
    }
  }
  // Before finishOne: the task may be gone after it.
  prober->releasePingConnector();
  finishOne();
  return rc;
}

int TCPPingTask::open(void*) {
  // Set before returning -1, since the close that follows would otherwise send a second,
  // contradictory answer.
  connected.store(true);
  ping(RESULT_REACHABLE);
  return -1;
}

int TCPPingTask::handle_timeout(const ACE_Time_Value&, const void*) {
  handle_close();
  return 0;
}

int TCPPingTask::handle_close(ACE_HANDLE, ACE_Reactor_Mask) {
  // Only the first close passes; a second one would count unfinished down twice and finish the
  // task while start still uses it.
  if (closed.exchange(true)) return 0;
  if (!connected.load()) ping(RESULT_UNREACHABLE);
  // ACE's own teardown is done here; its destructor has nothing left to undo.
  closing_ = true;
  peer().close();
  finishOne();
  return 0;
}

void TCPPingTask::finishOne() {
  // fetch_sub returns the old value, so 1 marks the last party. The task may be deleted once the
  // state is stored, so no member may be touched afterwards.
  if (unfinished.fetch_sub(1) == 1) state.store(STATE_FINISHED);
}

void TCPPingTask::ping(uint8_t result) {
  if (transport == nullptr || replyAddr == nullptr) return;
  CmdIPPing* answer = new CmdIPPing();
  answer->setType(Command::TYPE_RESPONSE);
  answer->setRequestID(requestId);
  answer->setResult(result);
  answer->setTestID(testId);
  answer->setTestFlags(flags);
  answer->setRSList(rsList);
  ACE_INET_Addr seen = pingAddr;
  // Over UDP the asker learns the port its datagrams arrive from.
  if (transport->getTLType() == TransportLayer::TYPE_UDP) seen.set_port_number(replyAddr->get_port_number());
  answer->setRemoteTCPAddr(seen);
  CommandManager* manager = CommandManager::instance();
  if (manager == nullptr || manager->sendCommand(answer, transport, replyAddr) == -1) {
    const ErrorCode error = ErrorCode::getLastErrorCode();
    ACE_ERROR((LM_ERROR,
               "[TCPPingTask::ping]error is occurred when sending command to peer %C, error type %d, error code %d\n",
               addrText(pingAddr).c_str(), error.getType(), error.getErrorCode()));
  }
  answer->release();
}

}  // namespace Network
}  // namespace P2P
