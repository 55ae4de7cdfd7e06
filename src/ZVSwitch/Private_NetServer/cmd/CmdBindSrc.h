#ifndef ZV_NETSERVER_CMDBINDSRC_H
#define ZV_NETSERVER_CMDBINDSRC_H

// Primary RDC of a source to the other RSs: the source's RDCs, primary first
// (id 235).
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

class CmdBindSrc : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 235, a request, the version of its rows.
  CmdBindSrc();
  ~CmdBindSrc() override;

  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setRDCAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getRDCAddr();

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
