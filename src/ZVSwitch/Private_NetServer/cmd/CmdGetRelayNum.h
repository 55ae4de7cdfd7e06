#ifndef ZV_NETSERVER_CMDGETRELAYNUM_H
#define ZV_NETSERVER_CMDGETRELAYNUM_H

// RS to every RDC: relay counts of sources; answered with the sources the RDC
// does not hold (same field) and the relay counts of the known ones in request
// order (id 233).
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

class CmdGetRelayNum : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 233, a request, the version of its rows.
  CmdGetRelayNum();
  ~CmdGetRelayNum() override;

  // Also keeps the value (keptSources()).
  void setSources(const std::vector<std::string>& v);
  int getSources(std::vector<std::string>& out);
  void setRelayNums(const std::vector<uint32_t>& v);
  int getRelayNums(std::vector<uint32_t>& out);

  // Kept by the sender for its answer or time-out; never on the wire.
  // A copy of the list the setter of 60059 put in.
  std::vector<std::string> keptSources() const { return m_keptSources; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  std::vector<std::string> m_keptSources;
};

}  // namespace NetServer
}  // namespace P2P

#endif
