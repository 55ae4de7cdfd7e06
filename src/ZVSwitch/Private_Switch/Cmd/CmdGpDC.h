#ifndef ZV_SWITCH_CMDGPDC_H
#define ZV_SWITCH_CMDGPDC_H

// Asks a peer of a source for one DC address it knows (id 104). The request
// carries the source, the answer the DC address.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

class CmdGpDC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 104, a request, the version of its rows.
  CmdGpDC();
  ~CmdGpDC() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getNodeAddr();
  // At a peer: a random other DC of the source point, else its current DC
  // when that has an IPv4 address; 20/3102 without a source point, 20/3005
  // when it knows no DC. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // An answer of this class: a DC address in it is pinged (CmdPingOtherDC,
  // queued for a TCP connection when this node has a UDP firewall toward
  // the source's root servers, else sent without waiting); response state
  // 2, 0, also without an address. Anything else: state 3, -1. Reactor thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  // The peer asked (kept, not sent); empty unless the sender sets it.
  void setPeerUUID(const std::string& v) { m_peerUUID = v; }
  std::string getPeerUUID() const { return m_peerUUID; }

 private:
  // Kept for the answer: the source and the peer asked.
  std::string m_sourceUUID;
  std::string m_peerUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
