#ifndef ZV_NETSERVER_CMDMANAGEDYNAMICPORTAL_H
#define ZV_NETSERVER_CMDMANAGEDYNAMICPORTAL_H

// RDC to a portal node: an operation on the portal (3: query its role state)
// (id 205).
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

class CmdManageDynamicPortal : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 205, a request, the version of its rows.
  CmdManageDynamicPortal();
  ~CmdManageDynamicPortal() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setOperation(uint8_t v);
  uint8_t getOperation();
  void setReserved(uint64_t v);
  uint64_t getReserved();

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
