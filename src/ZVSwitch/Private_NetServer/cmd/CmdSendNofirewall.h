#ifndef ZV_NETSERVER_CMDSENDNOFIREWALL_H
#define ZV_NETSERVER_CMDSENDNOFIREWALL_H

// The node found by a CmdGetNofirewall to its origin: its stand-by priority,
// its address and the RS list (id 225, rows from version 2012).
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace NetServer {

class CmdSendNofirewall : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 225, a request, the version of its rows.
  CmdSendNofirewall();
  ~CmdSendNofirewall() override;

  void setPriority(uint8_t v);
  uint8_t getPriority();
  void setNodeAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getNodeAddr();
  // Field 60081: the RS list as "ip:tcp:udp" texts joined by ';'.
  void setRSVec(std::vector<P2P::Network::Proto_Addr>& rs);
  // The RS list of field 60081; from a sender older than 2012, or when the
  // field is absent or names no address, the node's latest RS list.
  void getRSVec(std::vector<P2P::Network::Proto_Addr>& out);
  using P2P::Network::CmdCodedBase::getRSVec;
  using P2P::Network::CmdCodedBase::setRSVec;

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
