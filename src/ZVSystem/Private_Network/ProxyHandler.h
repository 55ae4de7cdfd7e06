#ifndef ZV_NETWORK_PROXYHANDLER_H
#define ZV_NETWORK_PROXYHANDLER_H

// One TCP connection to a node through an HTTP proxy. The tunnel opens a
// connection to the proxy (a TCPSvcHandler in raw mode), asks for the target
// with "CONNECT ip:port HTTP/1.1", answers the proxy's 407 with Basic or NTLM
// credentials, and once the proxy answers 200 switches the connection to
// framing and only passes traffic between it and its user.
//
// To its user the tunnel is a TCP transport (type 2) whose connection state
// turns 1 when the tunnel opens and 2 when the proxy connection reports an
// error; the user never hears onStateChange, close or do_error from it and
// reads getConState instead. Toward the proxy connection it is the
// connection's callback. Made only by NetworkUtil::createTCPProxyConnection.
//
// A proxy that answers "Proxy-Connection: close" again and again would have
// the tunnel reconnect without end: the first reconnect is at once, every
// further one waits 1 s, doubling up to 60 s, on a delayed message of the
// tunnel's own. Credentials go out at most once per proxy connection: a
// further 407 on it is a refusal, and the tunnel fails.
//
// Lifetime: the tunnel's own count starts at 1 (the creator's reference).
// When it falls to 0 the tunnel leaves the connection, lets it close once
// what was queued is written, and deletes itself. The tunnel holds the
// creation reference of its current proxy connection.
//
// Threads: setProxyInfo and start run on the creator's thread before the
// connection can deliver anything. The handshake (handle_data,
// handle_command, do_error) runs on the reactor thread serving the proxy
// connection, under that connection's callback lock, one call at a time. The
// forwarding operations, registerCallBack, addref and release_ref come from
// any thread; the connection pointer is swapped under the tunnel's own lock,
// which is never held while calling into a connection.

#include <ace/Message_Block.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/MessageHandler.h"

namespace P2P {
namespace Network {

class TCPSvcHandler;

class ProxyHandler : public TransportLayer, public TransportLayerCallBack, public P2P::System::MessageHandler {
 public:
  // Handshake states (getProxyState). 2 is not used.
  static constexpr int PROXY_INIT = 0;
  static constexpr int PROXY_CONNECTING = 1;
  static constexpr int PROXY_BASIC_SENT = 3;
  static constexpr int PROXY_NEGOTIATE_SENT = 4;
  static constexpr int PROXY_AUTHENTICATE_SENT = 5;
  static constexpr int PROXY_OPEN = 6;
  static constexpr int PROXY_FAILED = 7;

  // The reply header with its terminating zero must fit here.
  static constexpr size_t HEADER_BLOCK_SIZE = 10240;
  // Longest credentials text ("user:password") and Basic header line.
  static constexpr size_t BASIC_TEXT_LIMIT = 1024;
  // The connect to the proxy.
  static constexpr int CONNECT_TIMEOUT_S = 15;
  // The wait before the second reconnect after "Proxy-Connection: close";
  // it doubles for every further one, up to the most.
  static constexpr uint64_t RECONNECT_FIRST_DELAY_MS = 1000;
  static constexpr uint64_t RECONNECT_MAX_DELAY_MS = 60000;
  // "countid" lines go to debug priority; their count every this long.
  static constexpr uint64_t COUNT_LOG_INTERVAL_MS = 10000;

  // Copies rsList. Connection state 0, alive type 1, count 1, no connection.
  explicit ProxyHandler(std::vector<Proto_Addr>& rsList);

  ProxyHandler(const ProxyHandler&) = delete;
  ProxyHandler& operator=(const ProxyHandler&) = delete;

  // Stores the target (its ip and TCP port are used), the proxy (the same),
  // the credentials (UTF-8) and builds the CONNECT request text. 0.
  int setProxyInfo(Proto_Addr& target, Proto_Addr& proxy, std::string& user, std::string& password);
  // Connection state 0, connects to the proxy and queues the CONNECT request
  // on the connection, written once the connect completes. 0, also when the
  // connect could not be started (logged; the tunnel then stays in state 0).
  int start();
  // A non-blocking connect to the proxy (15 s) in raw mode, long-lived, with
  // the tunnel as callback; state 1. 0, or -1 (logged) with the last error
  // {TYPE_ACE, error} and no connection.
  int createTCPHandler();
  // Gives the connection a null callback and forgets it; nothing else would
  // ever close it, so it is closed and the tunnel's reference dropped. 0.
  int detachTCPHandler();

  // ---- As TransportLayer ----

  unsigned short getTLType() override { return TYPE_TCP; }
  // Asks the connection and answers 1.
  unsigned int getMQCount() override;
  // Queue on the proxy connection (no address). 0, or -1 when the
  // connection refused it, and -1 with {20, 20} without a connection.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override;
  int sendData_tl(Command* command, ACE_INET_Addr* to) override;
  // Closes the proxy connection; a reconnect still waiting is dropped. 0.
  int close_tl() override;
  // The proxy connection's local address: 1, or -1 ({20, 20} without one).
  int getLocalAddress_tl(ACE_INET_Addr& out) override;
  // The connection's getq_tl: 1, or -1 when it fails or there is none.
  int getq_tl(ACE_Message_Block*& out, ACE_Time_Value* wait) override;
  // The target's TCP address, not the proxy's. 1.
  int getRemoteAddress_tl(ACE_INET_Addr& out) override;
  // Both log "countid:%d,..." at debug priority. 0.
  unsigned int addref() override;
  unsigned int release_ref() override;
  // The proxy connection (no reference added), or the tunnel without one.
  TransportLayer* getCarrier_tl() override;
  // Sets the receiver of the tunnel's traffic (not owned), under the proxy
  // connection's callback lock: once it returns, no call of the old
  // receiver is running. The base's callback field stays null.
  void registerCallBack(TransportLayerCallBack* callBack) override;

  // ---- As TransportLayerCallBack (the proxy connection calls these) ----

  // Open tunnel: passed on to the user callback (dropped without one), 0.
  // Before: one piece of the proxy's reply; 0, or -1 when the piece that
  // completes the header holds more body than "Content-Length:" announced
  // (after a 200 those bytes are the stream's first and go to the framed
  // reader), or when "Content-Length:" is negative or no number (the tunnel
  // fails).
  int handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr* peer) override;
  // The user callback's handle_command, else the command manager's with the
  // tunnel as transport, so answers go back through the tunnel.
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override;
  const char* getInstanceName() override { return "proxy"; }
  int close(TransportLayer* from) override { return 1; }
  // The proxy connection closing: connection state 2; before the tunnel
  // opened (a refused or timed-out connect, the proxy hanging up) also
  // state 7.
  void onStateChange(TransportLayer* from, TransportLayer::CONNECTIONSTATE state) override;
  // Logged; state 7, connection state 2. 1.
  int do_error(TransportLayer* from, P2P::System::ErrorCode error) override;

  void onMessage(P2P::System::Message* msg) override {}

  // ---- Own ----

  int getProxyState() const { return proxyState; }
  int getHttpStatus() const { return httpStatus; }
  // The CONNECT request without its closing empty line.
  const std::string& getRequestText() const { return requestText; }
  unsigned int referenceCount() const { return static_cast<unsigned int>(refCount.load()); }
  // Proxy connections made so far (the first included).
  unsigned int connectionCount() const { return connects.load(); }

 protected:
  // Only through release_ref. Leaves the connection it still holds.
  ~ProxyHandler() override;

 private:
  class ReconnectWait;

  // The reply reader's steps; reactor thread.
  int readReply(const char* piece, size_t length);
  // State 7 and connection state 2: the tunnel will not open.
  void fail();
  // After "Proxy-Connection: close": a new connection now, or after the
  // back-off, on which request (may be empty) then goes out.
  void reconnect(const std::string& request, bool withCredentials);
  // The back-off's end (message-loop thread): connects and sends what was
  // kept, unless the tunnel was closed or failed meanwhile.
  void reconnectDue();
  void reconnectStep();
  // One "countid" line at debug priority, and every COUNT_LOG_INTERVAL_MS
  // the number of them.
  void countLine(const char* what);
  void processReply();
  void resetReply();
  // The requests answering a 407; empty when none can be built (logged).
  std::string basicRequest();
  std::string negotiateRequest();
  std::string authenticateRequest();
  // Queues text as one data block on the connection.
  int sendText(const std::string& text);
  // Forgets the connection; the caller gets the tunnel's reference on it.
  TCPSvcHandler* takeTCPHandler();
  // The connection with a reference for the caller, or null.
  TCPSvcHandler* connection();
  // call(connection) with a reference held for the call; -1 with {20, 20}
  // without a connection.
  template <typename Call>
  int withConnection(Call call);

  // Guards tcpHandler and the request kept for a reconnect.
  ACE_Thread_Mutex handlerLock;
  // Reply steps (reactor thread) and reconnects after the back-off
  // (message-loop thread) under way: the last release waits for them, as a
  // reply that detached its connection is waited for by nothing else.
  std::atomic<int> steps{0};
  TCPSvcHandler* tcpHandler;
  Proto_Addr target;
  Proto_Addr proxyAddr;
  std::string user;
  std::string password;
  std::string requestText;
  ACE_Message_Block headerBlock;
  bool headerDone;
  bool replyDone;
  uint32_t bodyLeft;
  int httpStatus;
  std::atomic<int> proxyState;
  std::atomic<TransportLayerCallBack*> userCallBack;
  std::vector<Proto_Addr> rsList;
  std::atomic<int> refCount;
  // Credentials went out on the current proxy connection.
  std::atomic<bool> credentialsSent;
  // Reconnects after "Proxy-Connection: close" so far, and the request kept
  // for a reconnect that waits.
  unsigned int reconnects;
  std::string pendingRequest;
  bool pendingCredentials = false;
  std::atomic<bool> closed;
  std::atomic<unsigned int> connects;
  // Made for the first reconnect that waits; deleted with the tunnel.
  ReconnectWait* reconnectWait;
};

}  // namespace Network
}  // namespace P2P

#endif
