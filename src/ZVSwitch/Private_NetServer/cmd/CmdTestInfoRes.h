#ifndef ZV_NETSERVER_CMDTESTINFORES_H
#define ZV_NETSERVER_CMDTESTINFORES_H

// One line of a test answer, to the requester (id 231).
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

class CmdTestInfoRes : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 231, one-way, the version of its rows.
  CmdTestInfoRes();
  ~CmdTestInfoRes() override;

  void setLine(const char* v);
  std::string getLine();

  // Without the role this node drops the notice. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
