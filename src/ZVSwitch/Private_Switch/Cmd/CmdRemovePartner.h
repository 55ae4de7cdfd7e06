#ifndef ZV_SWITCH_CMDREMOVEPARTNER_H
#define ZV_SWITCH_CMDREMOVEPARTNER_H

// One-way notice on a command link that the link's partner is gone (id 142);
// no fields.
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

class CmdRemovePartner : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 142, one-way, the version of its rows, no fields.
  CmdRemovePartner();
  ~CmdRemovePartner() override;

  // Only on a peer link: the partner of that link leaves the partner
  // manager of the link's source. 0; -1 for another transport, a link that
  // serves no source or a source without a partner manager. No answer. A
  // command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
