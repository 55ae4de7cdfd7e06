#ifndef ZV_NETSERVER_CMDREPORTSEEDSERVERSTATE_H
#define ZV_NETSERVER_CMDREPORTSEEDSERVERSTATE_H

// Seed index server to every RS: report (1) or unregister (2); answered with
// the sender's address as the RS sees it and the maintainer and region of the
// range that holds it (id 214).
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

class CmdReportSeedServerState : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 214, a request, the version of its rows.
  CmdReportSeedServerState();
  ~CmdReportSeedServerState() override;

  void setOperation(uint8_t v);
  uint8_t getOperation();
  void setLoad(uint16_t v);
  uint16_t getLoad();
  void setCDSFlag(uint8_t v);
  uint8_t getCDSFlag();
  void setServerAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getServerAddr();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setSeenAddr(const ACE_INET_Addr& v);
  bool getSeenAddr(ACE_INET_Addr& out);
  void setMtnBy(const char* v);
  std::string getMtnBy();
  void setRegionCode(uint32_t v);
  uint32_t getRegionCode();

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
