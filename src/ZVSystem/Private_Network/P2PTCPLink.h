#ifndef ZV_NETWORK_P2PTCPLINK_H
#define ZV_NETWORK_P2PTCPLINK_H

// The peer link carried by one TCP connection (link type 1). The active side
// opens the connection (directly, or through the HTTP proxy), then asks the
// peer with CmdCreateP2PLink for its passive link and becomes usable with the
// answer; a passive link is usable at once. While usable, a one-way CmdTest
// goes out after 15 s without sending, and 60 s without receiving fails the
// link (both only with the health flag on).
//
//   active:   INIT -> CREATETCP -> CREATEPEERHANDLER -> NORMAL
//   attached: CREATETCP -> CREATEPEERHANDLER -> NORMAL
//   passive:  INIT -> NORMAL
//   close while the connect is under way: WAITINGCLOSE until it completes
//   or fails, then closed. Every failure ends in ERROR (final).
//
// Made only by the link manager's factory. References as for every link:
// the creator's, the table's, and one per findLink. The connection below is
// held with one reference of the link's and closed when the link closes or
// goes.
//
// Threads: the connection reports its state on reactor threads; the link
// turns each report into message 3001, so every state step runs on
// message-loop threads (several at once: a step checks the state it acts on
// under the state lock). createLink runs on the creator's thread.

#include <ace/INET_Addr.h>

#include <string>
#include <vector>

#include "Private_Network/P2PLink.h"

namespace P2P {
namespace Network {

class P2PTCPLink : public P2PLink {
 public:
  // States of this kind, between the base's INIT and NORMAL.
  static constexpr unsigned short STATE_CREATETCP = 1;
  static constexpr unsigned short STATE_CREATEPEERHANDLER = 2;
  static constexpr unsigned short STATE_WAITINGCLOSE = 1010;

  // Message 3001: the connection's new state (0, 1 or 2) is the parameter.
  static constexpr unsigned int MSGTYPE_SOCKETSTATECHANGE = 3001;

  static constexpr unsigned int CONNECT_TIMEOUT_S = 15;
  static constexpr unsigned int PROXY_CONNECT_TIMEOUT_S = 60;
  static constexpr unsigned int ANSWER_TIMEOUT_S = 7;
  // How long STATE_CREATETCP may last: the connect, and through a proxy also
  // the proxy's answer to the CONNECT request.
  static constexpr unsigned int PROXY_ANSWER_TIMEOUT_S = 15;
  static constexpr unsigned int CREATETCP_TIMEOUT_S = CONNECT_TIMEOUT_S;
  static constexpr unsigned int PROXY_CREATETCP_TIMEOUT_S = CONNECT_TIMEOUT_S + PROXY_ANSWER_TIMEOUT_S;
  static constexpr unsigned int KEEPALIVE_MS = 15000;
  static constexpr unsigned int HEALTHCHECK_MS = 60000;

  // See P2PLink's constructor; the link type is 1.
  P2PTCPLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager, TransportLayerCallBack* callBack);
  // Leaves the message manager, then closes and releases a connection still attached.
  ~P2PTCPLink() override;

  // The link manager's maker of this kind.
  static P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       TransportLayerCallBack* callBack);

  // 2: a TCP transport.
  unsigned short getTLType() override { return TYPE_TCP; }
  // While the connection is still being opened: cause CAUSE_CLOSE and
  // STATE_WAITINGCLOSE (the close completes once the connect has ended).
  // Otherwise doClose. 1.
  int close_tl() override;

  // The link manager's clock and every state change: the base's rates, the
  // step of the current state, then healthCheck and keepAlive. 1.
  int svc() override;
  // Adds "STATE_CREATETCP", "STATE_CREATEPEERHANDLER", "STATE_WAITINGCLOSE".
  const wchar_t* stateName(unsigned short state) override;
  // Opens the connection to the peer node set by the link manager, through
  // the proxy of the network controller when one is configured. 1, or -1
  // with the last error set and the state as before.
  int createLink() override;
  // The link for a peer's request over transport (a TCP connection, which
  // it takes with a reference and makes long-lived): recorded as the base
  // does, address becomes the peer address, STATE_NORMAL at once. -1 with
  // {TYPE_NETWORK 20, 20} for a null transport or one that is not TCP.
  int createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                        unsigned char firewall, unsigned char natType) override;

  // A direct connection to the peer (non-blocking, 15 s); it becomes the
  // link's transport unless the link got one meanwhile, in which case it is
  // closed and released. 1, or -1 (logged, last error set, state restored).
  // Creator's thread.
  int createTCPHandler();
  // The same through the HTTP proxy at proxy with user and password.
  int createTCPHandler(Proto_Addr& proxy, std::string& user, std::string& password);
  // Attaches an existing TCP connection (one reference taken, made
  // long-lived, its remote address becomes the peer address) and enters
  // STATE_CREATETCP. -1 for a null transport, one that is not TCP, or when
  // the link has a transport already.
  int setTCPHandler(TransportLayer* transport);
  // Closes the link for good (P2PLink::close_tl). 1.
  int doClose();

  // ---- Callback part ----

  // The one-way CmdTest (id 4, type 4) only counts as received; everything
  // else goes the base's way.
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override;
  const char* getInstanceName() override { return "P2PTCPLink"; }
  // Posts 3001 with state; the connection's threads.
  void onStateChange(TransportLayer* from, TransportLayer::CONNECTIONSTATE state) override;

  // The base's messages, then 3001: a closed connection ends the link
  // (CAUSE_SOCKET_CLOSE); a connected one moves it on at once.
  void onMessage(P2P::System::Message* msg) override;

 protected:
  // The peer's answer: its link id is kept; from STATE_CREATEPEERHANDLER the
  // link enters STATE_NORMAL and the callback hears it again from a message
  // thread (2003). 1.
  int onCreatP2PLinkCmdResponse(unsigned int peerLinkID) override;
  // Health flag on, connected, more than 60 s since the last receive:
  // CAUSE_HELTHCHECK, STATE_ERROR.
  void healthCheck() override;

  // Connected while in STATE_CREATETCP: STATE_CREATEPEERHANDLER and the
  // request to the peer; back to STATE_CREATETCP when it cannot be sent.
  // A transport that closed meanwhile (a proxy tunnel reports it only here)
  // ends the link with CAUSE_SOCKET_CLOSE; one still not connected after the
  // state's limit with CAUSE_TIMEOUT.
  virtual int state_createtcp();
  // More than 7 s without the answer: CAUSE_TIMEOUT, STATE_ERROR.
  virtual int state_createpeerhandler();
  // The connect has ended (or there is no connection): doClose.
  virtual int state_waitingclose();
  // Health flag on, connected, more than 15 s since the last send: one
  // one-way CmdTest through the link.
  virtual void keepAlive();

 private:
  // The peer's outside TCP address for the link's RS list, or its local
  // address and local TCP port when both nodes share one outside ip.
  ACE_INET_Addr targetAddress();
  // The step of createTCPHandler after a successful open: handler (with its
  // creation reference) becomes the transport, or is closed and released.
  int attachNew(TransportLayer* handler, const ACE_INET_Addr& target);
  // The connect to target failed: logs the last error the connect left and
  // steps back to the state before. -1.
  int connectFailed(const ACE_INET_Addr& target);
  // Under the state lock: from the state `from` into `to`; false when the
  // link is in another state.
  bool moveFrom(unsigned short from, unsigned short to);
  // The connection's state under the transport lock; 0 without one.
  TransportLayer::CONNECTIONSTATE transportState();

  // Seconds STATE_CREATETCP may last for the way this link opens.
  std::atomic<unsigned int> m_createLimit{CREATETCP_TIMEOUT_S};
};

}  // namespace Network
}  // namespace P2P

#endif
