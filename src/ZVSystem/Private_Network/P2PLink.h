#ifndef ZV_NETWORK_P2PLINK_H
#define ZV_NETWORK_P2PLINK_H

// The switch layer's connection to one peer node: a logical channel with its
// own id, state machine, byte accounting and health rules, carried by one
// transport underneath (a TCP connection, a slot of the shared UDP socket or a
// pseudo-TCP stream). A link is at once
//   - a TransportLayer: the layers above send through it and never see the
//     transport below;
//   - the TransportLayerCallBack of that transport: what arrives is passed up
//     to the link's own callback, or without one to the command manager;
//   - a MessageHandler: state changes and error reports run on the
//     message-loop threads.
// The abstract base of the three link kinds; the link manager makes,
// registers, clocks and closes every link.
//
// References: the creator holds the first reference, the link manager's table
// one more; release_ref of the last one deletes the link, which leaves the
// message manager in its destructor. A last reference dropped inside the
// link's own onMessage deletes it once that call has returned.
//
// Threads and locks: the transport lock (re-entrant: a transport may report an
// error back into the link while a send through it runs) guards the transport
// pointer and every call through it; the callback lock (re-entrant) guards the
// callback pointer and every upcall, so a handler may call back into its link
// but must not wait for another link's callback lock meanwhile; the state lock
// guards the state fields. Receives come on the transport's threads, sends from
// any thread, svc and onMessage on message-loop threads, several at once. The
// time fields are written without a lock; readers may see slightly old values.

#include <ace/Atomic_Op.h>
#include <ace/INET_Addr.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/AtomicTime.h"
#include "Private_System/MessageHandler.h"

namespace P2P {
namespace Network {

class CmdCreateP2PLink;
class Command;
class LinkManager;

class P2PLink : public TransportLayer, public TransportLayerCallBack, public P2P::System::MessageHandler {
 public:
  enum LINKTYPE { LINK_TCP = 1, LINK_UDP = 2, LINK_PTCP = 3 };
  enum CREATEMODEL { MODEL_PASSIVE = 1, MODEL_ACTIVE = 2 };

  // Link states; each kind adds its own between INIT and NORMAL. ERROR is final.
  static constexpr unsigned short STATE_INIT = 0;
  static constexpr unsigned short STATE_NORMAL = 1000;
  static constexpr unsigned short STATE_ERROR = 2000;

  // Why the link went to STATE_ERROR.
  static constexpr unsigned short CAUSE_NON = 0;
  static constexpr unsigned short CAUSE_CLOSE = 1;
  static constexpr unsigned short CAUSE_SOCKET_CLOSE = 2;
  static constexpr unsigned short CAUSE_PEERSIDE_RESET = 3;
  static constexpr unsigned short CAUSE_TIMEOUT = 4;
  static constexpr unsigned short CAUSE_UUID = 5;
  static constexpr unsigned short CAUSE_HELTHCHECK = 6;
  static constexpr unsigned short CAUSE_LINKHOLEPINGFORWARD = 7;
  static constexpr unsigned short CAUSE_CREATEPEER = 8;
  static constexpr unsigned short CAUSE_NOMORERESOUCE = 9;
  static constexpr unsigned short CAUSE_UNKOWN = 65535;

  // Messages to the link's own handler.
  static constexpr unsigned int MSG_SVC = 2001;
  static constexpr unsigned int MSG_STATE_CHANGED = 2002;
  static constexpr unsigned int MSG_NOTIFY_STATE = 2003;
  // Parameter: the error code (10054 or 168).
  static constexpr unsigned int MSG_DO_ERROR = 2004;

  // State INIT, connection state 0, one reference (the creator's), an id from
  // the process counter, registered with the message manager. rs is copied;
  // manager (may be null) gets the link's 2001 when it closes and gives the
  // health flag; callBack is not owned.
  P2PLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager, TransportLayerCallBack* callBack);
  // Leaves the message manager, detaches a transport still attached.
  ~P2PLink() override;

  P2PLink(const P2PLink&) = delete;
  P2PLink& operator=(const P2PLink&) = delete;

  // ---- TransportLayer part ----

  // The transport's queue length; 0 without a transport.
  unsigned int getMQCount() override;
  // Data to the peer address (to is not used); the length counts as sent when
  // the transport takes it. -1 with {20, 20} without a transport or block.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override;
  // A command to the peer address once the link has left STATE_INIT, else to
  // `to`. -1 with {20, 20} without a transport. Not counted in the totals.
  int sendData_tl(Command* command, ACE_INET_Addr* to) override;
  // Enters STATE_ERROR (cause CAUSE_CLOSE unless already in error), detaches,
  // closes and releases the transport and tells the link manager (2001), once.
  // Later calls answer 1 and do nothing. Any thread.
  int close_tl() override;
  // -1 with {20, 20} without a transport.
  int getLocalAddress_tl(ACE_INET_Addr& out) override;
  // 0 without a transport.
  int getq_tl(ACE_Message_Block*& out, ACE_Time_Value* wait) override;
  // The peer address; 1.
  int getRemoteAddress_tl(ACE_INET_Addr& out) override;
  unsigned int addref() override;
  // The count left; the release that reaches 0 deletes the link.
  unsigned int release_ref() override;
  // The transport underneath (no reference added), or the link itself when
  // none is attached: an answer that comes through the link matches a request
  // sent over the connection below, and the reverse.
  TransportLayer* getCarrier_tl() override;
  // Set under the callback lock.
  void registerCallBack(TransportLayerCallBack* callBack) override;
  TransportLayerCallBack* getCallBack() override;

  // ---- The link's own operations ----

  // One step: the base updates the statistics. 1.
  virtual int svc();
  // "STATE_INIT", "STATE_NORMAL", "STATE_ERROR", else "STATE_UNKNOWN".
  virtual const wchar_t* stateName(unsigned short state);
  // The name of the current cause; unknown values are "CAUSE_UNKOWN".
  virtual const wchar_t* causeName();
  // Connection state 1.
  virtual bool isNormal();
  // Starts an active link; the base does nothing. 1.
  virtual int createLink();
  // Records the peer of a passive link under the link's RS list (ip as outside
  // and local ip, firewall, NAT, and the port as UDP port for a UDP transport,
  // else as TCP port). 1; the kinds complete it.
  virtual int createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                                unsigned char firewall, unsigned char natType);
  // Attaches transport (one reference taken, the link becomes its callback);
  // an old one gets a null callback and is released. Null detaches.
  virtual void setTransportLayer(TransportLayer* transport);
  // No reference taken.
  virtual TransportLayer* getTransportLayer();

  // ---- TransportLayerCallBack part (the transport's threads) ----

  // Counts the bytes and passes the block up with this link as transport; 1
  // without a callback.
  int handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr* peer) override;
  // Passes the command up, or without a callback to the command manager, with
  // this link as transport.
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override;
  // "P2PLink"; the kinds answer their class name.
  const char* getInstanceName() override;
  int close(TransportLayer* from) override;
  void onStateChange(TransportLayer* from, TransportLayer::CONNECTIONSTATE state) override;
  // {10, 10054} and {20, 168} post 2004 with the code; anything else is
  // ignored. 1.
  int do_error(TransportLayer* from, P2P::System::ErrorCode error) override;

  // ---- MessageHandler part ----

  void onMessage(P2P::System::Message* msg) override;

  // ---- Accessors ----

  // "Activate|Passive <name> ip <local> >>|<< ip <remote>", at most 119 characters.
  std::wstring debugString();
  unsigned int referenceCount();

  unsigned int getIdentity() const { return m_identity; }
  unsigned int getPeerLinkIdentity() const { return m_peerLinkIdentity; }
  void setPeerLinkIdentity(unsigned int id) { m_peerLinkIdentity = id; }
  // Copies; not for use while another thread records the peer.
  NodeInformation getPeerNode() const { return m_peerNode; }
  void setPeerNode(const NodeInformation& node) { m_peerNode = node; }
  ACE_INET_Addr& getPeerAddress() { return m_peerAddress; }
  void setPeerAddress(const ACE_INET_Addr& addr) { m_peerAddress = addr; }
  ACE_INET_Addr getLocalRemoteAddress() const { return m_localRemoteAddress; }
  void setLocalRemoteAddress(ACE_INET_Addr addr) { m_localRemoteAddress = addr; }
  LINKTYPE getLinkType() const { return m_linkType; }
  void setLinkType(LINKTYPE type) { m_linkType = type; }
  CREATEMODEL getCreateModel() const { return m_createModel; }
  void setCreateModel(CREATEMODEL model) { m_createModel = model; }
  bool getHealthCheck() const { return m_healthCheck; }
  void setHealthCheck(bool on) { m_healthCheck = on; }
  const std::vector<Proto_Addr>& getRSList() const { return m_rs; }
  // Bytes sent (received) since the previous report; the report point moves
  // to the current total. The link manager's statistics pass moves it too.
  unsigned int getSendBytes();
  unsigned int getReceivedBytes();
  unsigned short getInternalStates();

  // Told of every state change of every link, under the link's state lock,
  // so one link's changes arrive in order: it must be short and must not call
  // into the link beyond its plain accessors, stateName and causeName. For
  // the console host; set before links exist. Null removes it.
  typedef void (*StateObserver)(P2PLink* link, unsigned short state);
  static void setStateObserver(StateObserver observer);

 protected:
  // Ignored once in STATE_ERROR: why the link failed stays what it was.
  void cause(unsigned short value);
  unsigned short getCause() const { return m_cause; }
  // Enters state: nothing when it is the current one; refused (logged) out of
  // STATE_ERROR. Derives the connection state, tells the callback when it
  // changed (always on entering NORMAL) and posts 2002 so svc runs.
  void setInternalStates(unsigned short state);
  // Swaps the current and the previous state; the state time goes back to
  // the previous state's entry time. The kinds step back with it.
  void restoreInternalStates();
  // Posts 2002 to the link's own handler.
  void notifyInternalStateChange();
  // Posts 2001 with the link's id to the link manager: the link has closed.
  void notifyLinkClosed();
  // The callback's onStateChange with the connection state, under the callback lock.
  void notifyTLState();
  // More than seconds whole seconds in the current state.
  bool stateTimeOutCheck(unsigned int seconds);
  // Send and receive rates, at most every 3 ms.
  void statistics();
  // Asks the peer for its side of the link: a CmdCreateP2PLink request over
  // the transport to address. The send's result; -1 without a transport.
  virtual int createPeerHandler(ACE_INET_Addr address);
  // The CmdCreateP2PLink request of createPeerHandler: a new request id, this
  // link's type and id, the local node's firewall and NAT type for the RS
  // list, slot, the RS list, this link attached. The caller's reference;
  // null without a command manager.
  CmdCreateP2PLink* newCreateRequest(uint16_t slot);
  virtual int state_init();
  virtual int state_normal();
  virtual int state_error();
  // The peer's answer named its link: the id is kept when not 0. 1.
  virtual int onCreatP2PLinkCmdResponse(unsigned int peerLinkID);
  // 10054: CAUSE_PEERSIDE_RESET, 168: CAUSE_NOMORERESOUCE, each then STATE_ERROR.
  virtual void onDoError(unsigned int errorCode);
  virtual void healthCheck();

  // The totals the link manager's statistics pass reports from.
  void markReported();
  ACE_Time_Value getStateTime() const { return m_stateTime; }
  ACE_Time_Value getPreviousStateTime() const { return m_prevStateTime; }
  ACE_Time_Value getLastSendTime() const { return m_lastSendTime; }
  ACE_Time_Value getLastReceiveTime() const { return m_lastRecvTime; }
  unsigned int getSendRate() const { return m_sendRate; }
  unsigned int getReceiveRate() const { return m_recvRate; }

  friend class LinkManager;
  friend class CmdCreateP2PLink;
  // Reports a broken stream to the user callback under the callback lock.
  friend class PTCPHandlerV5;

  // Deregisters the message handler; waits for a message thread inside it.
  void leaveMessageManager();
  // Leaves the message manager and deletes the link.
  static void destroyAfterMessage(P2P::System::MessageHandler* handler);
  // Takes the transport out (under the transport lock), gives it a null
  // callback, closes it when closeIt, and drops the link's reference.
  void detachTransport(bool closeIt);
  // Registers the link as the callback of transport, just set as the link's
  // transport; not under the transport lock.
  void becomeCallBack(TransportLayer* transport);

  TransportLayer* m_transport;
  ACE_INET_Addr m_peerAddress;
  ACE_INET_Addr m_localRemoteAddress;
  bool m_closed;
  ACE_Recursive_Thread_Mutex m_tlLock;
  ACE_Recursive_Thread_Mutex m_cbLock;
  unsigned int m_identity;
  std::atomic<bool> m_healthCheck;  // set by the owner, read by the link's thread
  NodeInformation m_peerNode;
  LINKTYPE m_linkType;
  // Set under m_stateLock; read without it by any thread.
  std::atomic<unsigned short> m_state;
  unsigned short m_prevState;
  std::atomic<unsigned short> m_cause;
  CREATEMODEL m_createModel;
  unsigned int m_peerLinkIdentity;
  ACE_Time_Value m_stateTime;
  ACE_Time_Value m_prevStateTime;
  LinkManager* m_linkManager;
  std::atomic<unsigned short> m_refCount;
  // Set by the release that first reached zero: a step of the link's own that
  // takes and drops a reference while the link dies must not free it again.
  std::atomic<bool> m_dying;
  std::vector<Proto_Addr> m_rs;
  // Set by senders and receivers, read by the link's own thread.
  P2P::System::AtomicTime m_lastSendTime;
  P2P::System::AtomicTime m_lastRecvTime;
  std::atomic<uint32_t> m_sendBytes;
  std::atomic<uint32_t> m_recvBytes;
  std::atomic<uint32_t> m_reportedSend;
  std::atomic<uint32_t> m_reportedRecv;
  ACE_Time_Value m_statTime;
  uint32_t m_sendAtStat;
  uint32_t m_recvAtStat;
  uint32_t m_sendRate;
  uint32_t m_recvRate;
  // Guards the state fields and the statistics.
  ACE_Recursive_Thread_Mutex m_stateLock;
};

}  // namespace Network
}  // namespace P2P

#endif
