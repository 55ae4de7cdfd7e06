#ifndef ZV_NETSERVER_CMDSEEDTRIED_H
#define ZV_NETSERVER_CMDSEEDTRIED_H

// The RDC's seed-start task tells a seed index server which seeds it asked to
// start, which not (with their values), and its clock in seconds (id 203).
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

class CmdSeedTried : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 203, one-way, the version of its rows.
  CmdSeedTried();
  ~CmdSeedTried() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setTriedSeeds(const std::vector<P2P::Network::Proto_Addr>& v);
  int getTriedSeeds(std::vector<P2P::Network::Proto_Addr>& out);
  void setUntriedSeeds(const std::vector<P2P::Network::Proto_Addr>& v);
  int getUntriedSeeds(std::vector<P2P::Network::Proto_Addr>& out);
  void setSenderClock(uint32_t v);
  uint32_t getSenderClock();
  void setUntriedValues(const std::vector<uint32_t>& v);
  int getUntriedValues(std::vector<uint32_t>& out);

  // Without the role this node drops the notice. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
