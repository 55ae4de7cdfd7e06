#ifndef ZV_NETSERVER_CMDREGISTERRDC_H
#define ZV_NETSERVER_CMDREGISTERRDC_H

// RDC to every RS: register (1) or unregister (2), with the RDC's type, MAC
// text (sent empty), address, load and number of sources (id 212).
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

class CmdRegisterRDC : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 212, a request, the version of its rows.
  CmdRegisterRDC();
  ~CmdRegisterRDC() override;

  void setRDCType(uint8_t v);
  uint8_t getRDCType();
  void setOperation(uint8_t v);
  uint8_t getOperation();
  void setMacText(const char* v);
  std::string getMacText();
  void setRDCAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getRDCAddr();
  void setLoad(uint32_t v);
  uint32_t getLoad();
  void setSourceNum(uint16_t v);
  uint16_t getSourceNum();

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
