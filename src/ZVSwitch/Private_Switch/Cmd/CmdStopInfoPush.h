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

};

}  // namespace Switch
}  // namespace P2P

#endif
