#ifndef ZV_NETWORK_P2PUDPLINKV5_H
#define ZV_NETWORK_P2PUDPLINKV5_H

// A link over one booked slot of the node's UDP socket (link type 2): every
// command sent through it is one datagram from its slot to the peer link's
// slot, and every datagram arriving at its slot is one command for it. The
// two links learn each other's slot numbers from the CmdCreateP2PLink request
// and its answer.
//
// The slot part is meant to be shared: the pseudo-TCP link derives from this
// class and keeps the booking, the keep-alive and health rules, the control
// heads and the close, replacing only what a payload means
// (handleSlotPayload), what closing adds (onSlotClosing) and which state a
// link enters once its peer is known (createPassiveLink,
// onCreatP2PLinkCmdResponse).
//
// Health: with the link manager's health flag on, a connected link sends a
// 6-byte head with error number 129 after 10 s without sending anything, and
// fails (CAUSE_HELTHCHECK) after 30 s without hearing any datagram.
//
// Transport: the node's UDP socket handler, held with one reference from
// construction to close_tl (or, without a close, to the destructor). A link
// whose slot could not be booked has none: its sends fail and it times out.
// The link never closes the socket; it only gives its slot number back.
//
// References: as P2PLink; the slot part's addrefSlot and releaseSlot are the
// link's addref and release_ref.
//
// Threads: datagrams come through the slot's delivery turn (message 12000)
// on a message-loop thread, like svc and onMessage; sends and close_tl come
// from any thread. The transport lock guards the transport and every send
// through it; the callback lock every upcall.

#include <ace/INET_Addr.h>

#include <atomic>
#include <vector>

#include "Private_Network/P2PLink.h"
#include "Private_Network/Slot.h"
#include "Private_System/ErrorCode.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {

class LinkManager;
class SlotManager;

class P2PUDPLinkV5 : public P2PLink, public Slot {
 public:
  // Sent the CmdCreateP2PLink request, waiting for the answer.
  static constexpr unsigned short STATE_CREATEPEERHANDLER = 1;

  // Messages to the link's own handler, posted by the delivery turn.
  static constexpr unsigned int MSG_PEER_NO_SLOT = 3001;
  static constexpr unsigned int MSG_PEER_CLOSED = 3002;

  static constexpr unsigned int INIT_TIMEOUT_S = 7;
  static constexpr unsigned int CREATEPEER_TIMEOUT_S = 14;
  static constexpr unsigned int HEALTH_CHECK_MS = 30000;
  static constexpr unsigned int KEEP_ALIVE_MS = 10000;
  // A passive link that has heard nothing from its peer this long after its
  // creation was asked for by somebody who will not use it. Above the keep-
  // alive interval: a quiet active side sends its first head after 10 s.
  static constexpr unsigned int PASSIVE_SILENCE_S = 15;
  // Time-out (seconds) and resends of the CmdCreateP2PLink request.
  static constexpr long REQUEST_TIMEOUT_S = 3;
  static constexpr unsigned short REQUEST_RETRY = 3;

  // Link type 2; books a slot on the node's UDP socket (createUDPHandler) and
  // goes on without one when that fails. Arguments as for P2PLink.
  P2PUDPLinkV5(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager, TransportLayerCallBack* callBack);
  // Gives back a slot number still booked (a link released without close_tl),
  // so the socket never delivers to a destroyed slot.
  ~P2PUDPLinkV5() override;

  // The link manager's maker of type 2.
  static P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       TransportLayerCallBack* callBack);

  // ---- TransportLayer part ----

  unsigned short getTLType() override { return TYPE_UDP; }
  // Sends nothing: -1 with {20, 20}; the block stays the caller's.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override;
  // The command in one datagram to the peer link's slot (to is not used). 1;
  // -1 for a null command, one that does not encode or does not fit a pooled
  // datagram (1018 bytes, {20, 10}), or a failed send.
  int sendData_tl(Command* command, ACE_INET_Addr* to) override;
  // Enters STATE_ERROR (CAUSE_CLOSE unless in error already), sends the peer
  // slot the close head (128), unbooks the slot, drops the socket and tells
  // the link manager (2001), once. 1.
  int close_tl() override;
  // Keeps the socket's slot manager beside it.
  void setTransportLayer(TransportLayer* transport) override;

  // ---- The link's own operations ----

  // Statistics, the state's time-out, then the health check and keep-alive. 1.
  int svc() override;
  // Adds "STATE_CREATEPEERHANDLER".
  const wchar_t* stateName(unsigned short state) override;
  // Active side: enters STATE_CREATEPEERHANDLER, picks the peer's address
  // (its outside UDP address for the RS list, or its local address and UDP
  // port when both nodes share an outside ip) and asks the peer. 1; a
  // request that cannot be sent ends in STATE_ERROR with CAUSE_CREATEPEER.
  int createLink() override;
  // Passive side: records the peer, takes address as the peer address and
  // enters STATE_NORMAL. -1 when the link holds no slot (the last error of
  // the failed booking, which the peer is answered with).
  int createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                        unsigned char firewall, unsigned char natType) override;

  // ---- TransportLayerCallBack part ----

  const char* getInstanceName() override { return "P2PUDPLinkV5"; }

  // ---- MessageHandler part ----

  // 12000 the delivery turn, 3001 close with CAUSE_PEERSIDE_RESET, 3002
  // close_tl, everything else the base's.
  void onMessage(P2P::System::Message* msg) override;

  // ---- Slot part ----

  // One datagram of the slot (its delivery turn): refreshes the receive
  // time; error number 1 posts 3001, 128 posts 3002, 129 nothing more; a
  // payload goes to handleSlotPayload. 1.
  int handleUDPPackage(unsigned char errorNum, ACE_Message_Block* data) override;
  // Frames the payload (at most 1018 bytes) behind {5, own slot, peer slot, 0}
  // and sends it to the peer address. Bytes sent (counted in the totals), or
  // -1: without a transport with OS error 10035 ({10, 10035}), else logged.
  int sendPacket(const char* data, int length) override;
  // The link's peer address.
  ACE_INET_Addr getPeerAddress() override { return P2PLink::getPeerAddress(); }
  void setPeerAddress(ACE_INET_Addr addr) override { P2PLink::setPeerAddress(addr); }
  // The link's message-handler id.
  unsigned int getHandlerId() override { return getMsgHandle(); }
  void addrefSlot() override { addref(); }
  void releaseSlot() override { release_ref(); }

 protected:
  // Asks the peer: a CmdCreateP2PLink naming this link's slot, 3 s time-out,
  // 3 resends, to the peer's command slot over the UDP command transport.
  // The send's result; -1 without the transport.
  int createPeerHandler(ACE_INET_Addr address) override;
  // More than 7 s in STATE_INIT: CAUSE_TIMEOUT, STATE_ERROR.
  int state_init() override;
  // A passive link with health checks on that has received no datagram in
  // its first 15 s: CAUSE_TIMEOUT, STATE_ERROR.
  int state_normal() override;
  // The answer named the peer link: STATE_NORMAL.
  int onCreatP2PLinkCmdResponse(unsigned int peerLinkID) override;
  // 30 s without a datagram on a connected link: CAUSE_HELTHCHECK, STATE_ERROR.
  void healthCheck() override;
  // Books the slot on the UDP command transport and attaches it. 1, or -1
  // (no transport {20, 20}; no free number, logged).
  virtual int createUDPHandler();
  // More than 14 s in STATE_CREATEPEERHANDLER: CAUSE_TIMEOUT, STATE_ERROR.
  virtual int state_createpeerhandler();
  // After 10 s without sending on a connected link: the keep-alive head.
  virtual void keepAlive();

  // What a payload of the slot means: here one command, decoded and passed
  // up (or to the command manager) with this link as transport. Data stays
  // the caller's.
  virtual void handleSlotPayload(ACE_Message_Block* data);
  // Runs once in close_tl, after the link is marked closed and before the
  // slot is given back.
  virtual void onSlotClosing() {}
  // The passive part both kinds share: the base's record, the peer address,
  // and -1 (last error of the booking) when the link holds no slot.
  int recordPassivePeer(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                        unsigned char firewall, unsigned char natType);
  // close_tl with the cause given to a link not yet in error.
  int closeWithCause(unsigned short closeCause);
  // A head without payload from our slot to the peer's; 1, or -1 without a
  // transport. REQUIRES: nothing; takes the transport lock.
  int sendControlHead(unsigned char errorNum);

 private:
  // Guarded by the transport lock, set and cleared with the transport.
  SlotManager* m_slotManager;
  // Why booking failed, given to the peer by a passive link without a slot.
  P2P::System::ErrorCode m_bookError;
  // Set by the first datagram the socket let through to the slot (from the peer's address and port).
  std::atomic<bool> m_heard;
};

}  // namespace Network
}  // namespace P2P

#endif
