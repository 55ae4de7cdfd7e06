#ifndef ZV_NETSERVER_CMDTESTINFO_H
#define ZV_NETSERVER_CMDTESTINFO_H

// Remote test console or switch to any node: a test code and its argument;
// answered by CmdTestInfoRes lines (id 230).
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

class CmdTestInfo : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 230, one-way, the version of its rows.
  CmdTestInfo();
  ~CmdTestInfo() override;

  void setTestCode(uint16_t v);
  uint16_t getTestCode();
  void setArgument(const char* v);
  std::string getArgument();

  // Without the role this node drops the notice. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
