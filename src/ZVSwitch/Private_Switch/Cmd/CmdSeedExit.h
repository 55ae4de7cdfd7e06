#ifndef ZV_SWITCH_CMDSEEDEXIT_H
#define ZV_SWITCH_CMDSEEDEXIT_H

// One-way notice to a seed index server that this node leaves (id 111): its
// outside address.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

class CmdSeedExit : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 111, one-way, the version of its rows.
  CmdSeedExit();
  ~CmdSeedExit() override;

  // Field 60008; the getter gives an empty address when it is missing.
  void setNodeAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getNodeAddr();

  // At a seed index server: drops the seeds of the node named, its address
  // corrected by where the notice came from as a report's is; never
  // answered. -1
  // (logged) on a node without a seed index server, else 0. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Logged; response state 3.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
