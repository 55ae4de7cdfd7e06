#ifndef ZV_NETSERVER_CMDBROADCASTINDEXSERVER_H
#define ZV_NETSERVER_CMDBROADCASTINDEXSERVER_H

// RS to every RDC: the seed index servers, those with the CDS flag first (id
// 220).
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

class CmdBroadcastIndexServer : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 220, one-way, the version of its rows.
  CmdBroadcastIndexServer();
  ~CmdBroadcastIndexServer() override;

  void setCDSServers(const std::vector<P2P::Network::Proto_Addr>& v);
  int getCDSServers(std::vector<P2P::Network::Proto_Addr>& out);
  void setOtherServers(const std::vector<P2P::Network::Proto_Addr>& v);
  int getOtherServers(std::vector<P2P::Network::Proto_Addr>& out);

  // Without the role this node drops the notice. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
