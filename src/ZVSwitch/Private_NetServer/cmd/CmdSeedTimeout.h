#ifndef ZV_NETSERVER_CMDSEEDTIMEOUT_H
#define ZV_NETSERVER_CMDSEEDTIMEOUT_H

// RDC to the seed index servers: a seed node did not start the source (id
// 201).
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

class CmdSeedTimeout : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 201, one-way, the version of its rows.
  CmdSeedTimeout();
  ~CmdSeedTimeout() override;

  void setSeedAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getSeedAddr();

  // Without the role this node drops the notice. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
