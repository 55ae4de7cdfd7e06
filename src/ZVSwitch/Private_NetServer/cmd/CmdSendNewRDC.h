#ifndef ZV_NETSERVER_CMDSENDNEWRDC_H
#define ZV_NETSERVER_CMDSENDNEWRDC_H

// RS to an RDC: the new RDC list of a source; 1 when the receiver is in it (id
// 236).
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

class CmdSendNewRDC : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 236, a request, the version of its rows.
  CmdSendNewRDC();
  ~CmdSendNewRDC() override;

  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setInList(uint8_t v);
  uint8_t getInList();

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
