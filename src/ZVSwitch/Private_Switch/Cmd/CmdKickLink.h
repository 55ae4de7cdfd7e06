#ifndef ZV_SWITCH_CMDKICKLINK_H
#define ZV_SWITCH_CMDKICKLINK_H

// One-way notice on a command link about dropping it (id 121): the kind, 2
// the sender asks the receiver to drop the link, 3 drop it now.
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

class CmdKickLink : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 121, one-way, the version of its rows.
  CmdKickLink();
  ~CmdKickLink() override;

  void setOP(uint8_t v);
  uint8_t getOP();

  // Only on a peer link (else the error (20, 3204)). Kind 3 closes the link
  // at once; kind 2 closes it when this node's source point of the link's
  // source is in role state 3, 5 or 6, else enters the link in that
  // source's kick list (the error (20, 3204) when the link serves no
  // source); other kinds do nothing. 0. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
