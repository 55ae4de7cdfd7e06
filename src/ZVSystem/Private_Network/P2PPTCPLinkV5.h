#ifndef ZV_NETWORK_P2PPTCPLINKV5_H
#define ZV_NETWORK_P2PPTCPLINKV5_H

// A link that runs a pseudo-TCP stream over its UDP slot pair (link type 3):
// the UDP link's slot booking, health rules, control heads and close, with
// every payload of the slot being a segment of the stream, which carries
// framed commands and data like a TCP connection. The link owns its
// PTCPHandlerV5.
//
// States: the UDP link's, plus STATE_CONNECTING (2) between the peer's
// answer (or the passive creation) and the stream's opening; more than 7 s
// there fails the link with CAUSE_TIMEOUT. A stream that closes (reset, or
// the engine gave up) fails it with CAUSE_SOCKET_CLOSE.
//
// References and threads: as P2PUDPLinkV5. The handler's turns call back into
// the link (handle_command, handle_data, onStateChange, sendPacket) on the
// message-loop threads; the destructor deletes the handler before any part
// of the link goes.

#include <vector>

#include "Private_Network/P2PUDPLinkV5.h"

namespace P2P {
namespace Network {

class PTCPHandlerV5;

class P2PPTCPLinkV5 : public P2PUDPLinkV5 {
 public:
  static constexpr unsigned short STATE_CONNECTING = 2;
  static constexpr unsigned int CONNECTING_TIMEOUT_S = 7;

  // The UDP link (slot booked), link type 3, and its handler (engine in LISTEN).
  P2PPTCPLinkV5(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager, TransportLayerCallBack* callBack);
  // Deletes the handler first (it leaves the message manager, waiting out a
  // turn inside it), then the UDP link.
  ~P2PPTCPLinkV5() override;

  // The link manager's maker of type 3.
  static P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       TransportLayerCallBack* callBack);

  // ---- TransportLayer part ----

  // One data frame through the stream (to is not used): the handler's answer.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override;
  // One command frame through the stream (to is not used): the handler's answer.
  int sendData_tl(Command* command, ACE_INET_Addr* to) override;
  // What waits in the handler's send queue (a partly written frame counts
  // one), not the shared UDP socket's figure.
  unsigned int getMQCount() override;

  // ---- The link's own operations ----

  // The UDP link's step, then the connecting time-out in state 2. 1.
  int svc() override;
  // Adds "STATE_CONNECTING".
  const wchar_t* stateName(unsigned short state) override;
  // Passive side: records the peer and enters STATE_CONNECTING; the engine
  // waits in LISTEN for the active side's connect segment. -1 as the UDP link.
  int createPassiveLink(unsigned int peerLinkID, TransportLayer* transport, ACE_INET_Addr& address,
                        unsigned char firewall, unsigned char natType) override;

  // ---- TransportLayerCallBack part (upcalls of the handler's read turn) ----

  // To the callback with this link as transport, or without one to the
  // command manager. Under the callback lock.
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override;
  // To the callback with this link as transport; dropped (1) without one.
  int handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr* peer) override;
  const char* getInstanceName() override { return "P2PPTCPLinkV5"; }
  // From the handler: STATE_CLOSED fails the link (CAUSE_SOCKET_CLOSE);
  // STATE_CONNECTED in STATE_CONNECTING makes it normal; nothing else.
  void onStateChange(TransportLayer* from, TransportLayer::CONNECTIONSTATE state) override;

  PTCPHandlerV5* getHandler() { return m_handler; }

 protected:
  // The answer named the peer link: STATE_CONNECTING, and the handshake starts.
  int onCreatP2PLinkCmdResponse(unsigned int peerLinkID) override;
  // More than 7 s in STATE_CONNECTING: CAUSE_TIMEOUT, STATE_ERROR.
  virtual int state_connecting();
  // A payload of the slot is one segment of the stream.
  void handleSlotPayload(ACE_Message_Block* data) override;
  // The stream stops with the link: nothing more is read or queued.
  void onSlotClosing() override;

 private:
  PTCPHandlerV5* m_handler;
};

}  // namespace Network
}  // namespace P2P

#endif
