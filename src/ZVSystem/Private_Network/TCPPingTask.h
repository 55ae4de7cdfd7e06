#ifndef ZV_NETWORK_TCPPINGTASK_H
#define ZV_NETWORK_TCPPINGTASK_H

// One connect-back probe asked of this node: a TCP connect to the asker's
// outside address through the prober's ping connector, whose outcome goes
// back as a CmdIPPing answer (result 0 reachable, 1 unreachable) over the
// transport the request came on. Not one byte is exchanged over the
// connection: it is closed as soon as it is made.
//
// Ownership: made by the request handler, owned by the FirewallManager once
// queued, and deleted only by the prober's clean-up (or fini) after it has
// finished. ACE never deletes it: handle_close closes the socket and leaves
// the object alone. The task holds one reference on its transport.
//
// Threads: start runs on the thread that queues the task; open,
// handle_timeout and handle_close on the connector reactor's thread (or
// inside start when the connect ends at once). The state becomes finished
// only once both start and the connector's close have returned, so the
// clean-up never deletes a task still in use.

#include <ace/INET_Addr.h>
#include <ace/SOCK_Stream.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class TransportLayer;

class TCPPingTask : public ACE_Svc_Handler<ACE_SOCK_Stream, ACE_MT_SYNCH> {
 public:
  typedef ACE_Svc_Handler<ACE_SOCK_Stream, ACE_MT_SYNCH> SvcBase;

  static constexpr uint8_t STATE_PENDING = 0;
  static constexpr uint8_t STATE_FINISHED = 2;
  static constexpr uint8_t RESULT_REACHABLE = 0;
  static constexpr uint8_t RESULT_UNREACHABLE = 1;

  // Empty addresses and list, no transport, pending; on the process reactor.
  TCPPingTask();
  // Drops the transport reference.
  ~TCPPingTask() override;

  TCPPingTask(const TCPPingTask&) = delete;
  TCPPingTask& operator=(const TCPPingTask&) = delete;

  // The address to connect to.
  void setPingAddr(const ACE_INET_Addr& addr) { pingAddr = addr; }
  // The request's RS list: echoed, and it selects the prober whose connector is used.
  void setRSList(const std::vector<Proto_Addr>& rs) { rsList = rs; }
  // Nothing for a null transport. Otherwise keeps a reference on it, the
  // three values, and replyAddr (null: the transport's remote address).
  void setRequestInfo(uint32_t testId, uint8_t flags, uint32_t requestId, TransportLayer* transport,
                      ACE_INET_Addr* replyAddr);

  // Connects to the ping address through the ping connector of the prober
  // of the RS list, within the connect time-out. Without a prober or
  // connector, or for a refused target (FirewallManager::isRefusedTarget),
  // the task finishes unanswered (-1). A connect that fails at
  // once is logged with last error {TYPE_ACE, error} and answered 1 (-1).
  // 0 while the connect runs or once it was made.
  int start();

  // Connected: answers 0 and refuses the connection (-1), so ACE closes it.
  int open(void* connector = nullptr) override;
  // The connect time-out expired: closes.
  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;
  // Once: answers 1 unless connected, closes the socket. Always 0; never
  // deletes the task.
  int handle_close(ACE_HANDLE handle = ACE_INVALID_HANDLE,
                   ACE_Reactor_Mask mask = ACE_Event_Handler::ALL_EVENTS_MASK) override;
  // Runs no thread.
  int svc() override { return 1; }

  uint8_t getState() const { return state.load(); }
  bool isConnected() const { return connected.load(); }
  // Null until setRequestInfo took a transport.
  const ACE_INET_Addr* getReplyAddr() const { return replyAddr; }
  uint32_t getRequestId() const { return requestId; }
  const ACE_INET_Addr& getPingAddr() const { return pingAddr; }

  // The connect time-out of every task: 10 s; tests shorten it.
  static void setConnectTimeOut(const ACE_Time_Value& timeout);
  static ACE_Time_Value getConnectTimeOut();

 private:
  // Sends the CmdIPPing answer with result; nothing without a transport.
  void ping(uint8_t result);
  // One of the two parties (start, the connector's close) is done.
  void finishOne();

  ACE_INET_Addr pingAddr;
  ACE_INET_Addr* replyAddr;
  TransportLayer* transport;
  uint32_t requestId;
  uint32_t testId;
  uint8_t flags;
  std::vector<Proto_Addr> rsList;
  std::atomic<uint8_t> state;
  std::atomic<bool> connected;
  std::atomic<bool> closed;
  // Parties still to finish once start has begun.
  std::atomic<int> unfinished;
};

}  // namespace Network
}  // namespace P2P

#endif
