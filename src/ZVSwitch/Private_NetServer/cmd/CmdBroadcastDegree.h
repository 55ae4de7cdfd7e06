#ifndef ZV_NETSERVER_CMDBROADCASTDEGREE_H
#define ZV_NETSERVER_CMDBROADCASTDEGREE_H

// DC to its linked DCs: the number of DCs linked to the sender (id 208).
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

class CmdBroadcastDegree : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 208, one-way, the version of its rows.
  CmdBroadcastDegree();
  ~CmdBroadcastDegree() override;

  void setDegree(uint16_t v);
  uint16_t getDegree();

  // Without the role this node drops the notice. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
