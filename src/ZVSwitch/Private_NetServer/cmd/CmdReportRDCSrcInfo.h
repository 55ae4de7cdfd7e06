#ifndef ZV_NETSERVER_CMDREPORTRDCSRCINFO_H
#define ZV_NETSERVER_CMDREPORTRDCSRCINFO_H

// RDC to the RS that asked: its sources, the other RDC of each (zero address
// when none), and per source 1 when the sender is its first RDC (id 229).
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

class CmdReportRDCSrcInfo : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 229, a request, the version of its rows.
  CmdReportRDCSrcInfo();
  ~CmdReportRDCSrcInfo() override;

  void setRDCAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getRDCAddr();
  void setSources(const std::vector<std::string>& v);
  int getSources(std::vector<std::string>& out);
  void setOtherRDCs(const std::vector<P2P::Network::Proto_Addr>& v);
  int getOtherRDCs(std::vector<P2P::Network::Proto_Addr>& out);
  void setFirstFlags(const std::vector<uint16_t>& v);
  int getFirstFlags(std::vector<uint16_t>& out);

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
