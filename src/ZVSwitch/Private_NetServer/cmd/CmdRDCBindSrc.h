#ifndef ZV_NETSERVER_CMDRDCBINDSRC_H
#define ZV_NETSERVER_CMDRDCBINDSRC_H

// RS to an RDC: bind a source, with its RDCs and the RS address; the source
// descriptor is sent empty and not read (id 240).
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
namespace Network {
class Source;
}  // namespace Network
}  // namespace P2P

namespace P2P {
namespace NetServer {

class CmdRDCBindSrc : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 240, a request, the version of its rows.
  CmdRDCBindSrc();
  ~CmdRDCBindSrc() override;

  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setRSAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getRSAddr();
  void setSource(P2P::Network::Source& v);
  int getSource(P2P::Network::Source& out);

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
