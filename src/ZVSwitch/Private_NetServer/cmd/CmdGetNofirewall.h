#ifndef ZV_NETSERVER_CMDGETNOFIREWALL_H
#define ZV_NETSERVER_CMDGETNOFIREWALL_H

// DC to a node, passed on hop by hop: looking for a node without firewall;
// hops left, the addresses visited (the origin first) and the origin's RS list
// (id 224, rows from version 2012).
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

class CmdGetNofirewall : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 224, one-way, the version of its rows.
  CmdGetNofirewall();
  ~CmdGetNofirewall() override;

  void setHopsLeft(uint8_t v);
  uint8_t getHopsLeft();
  void setVisited(const std::vector<P2P::Network::Proto_Addr>& v);
  int getVisited(std::vector<P2P::Network::Proto_Addr>& out);
  // Field 60081: the RS list as "ip:tcp:udp" texts joined by ';'.
  void setRSVec(std::vector<P2P::Network::Proto_Addr>& rs);
  // The RS list of field 60081; from a sender older than 2012, or when the
  // field is absent or names no address, the node's latest RS list.
  void getRSVec(std::vector<P2P::Network::Proto_Addr>& out);
  using P2P::Network::CmdCodedBase::getRSVec;
  using P2P::Network::CmdCodedBase::setRSVec;

  // Without the role this node drops the notice. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
