#ifndef ZV_SWITCH_CMDSTOPINFOPUSH_H
#define ZV_SWITCH_CMDSTOPINFOPUSH_H

// One-way notice on a command link that pushed information is no longer
// wanted there (id 151); no fields.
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

class CmdStopInfoPush : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 151, one-way, the version of its rows, no fields.
  CmdStopInfoPush();
  ~CmdStopInfoPush() override;

  // The peer wants no more pushed information on this command link: the
  // upload part of the link's source point stops its pushes there (which
  // it does only as a CDS seed holding its data file). 1; -1 for another
  // transport or a link that serves no source. No answer. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
