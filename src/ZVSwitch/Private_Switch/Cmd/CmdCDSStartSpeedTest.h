#ifndef ZV_SWITCH_CMDCDSSTARTSPEEDTEST_H
#define ZV_SWITCH_CMDCDSSTARTSPEEDTEST_H

// One-way notice on the link of a speed test that the link is a CDS speed-test
// link (id 147); no fields.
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

class CmdCDSStartSpeedTest : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 147, one-way, the version of its rows, no fields.
  CmdCDSStartSpeedTest();
  ~CmdCDSStartSpeedTest() override;


  // The link it came on becomes a CDS speed-test link; no answer. 1.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
