#ifndef ZV_SWITCH_CMDRELAYEXIT_H
#define ZV_SWITCH_CMDRELAYEXIT_H

// One-way notice that a relay leaves a source (id 130): the relay's node uuid
// and the source uuid.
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

class CmdRelayExit : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 130, one-way, the version of its rows.
  CmdRelayExit();
  ~CmdRelayExit() override;

  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
};

}  // namespace Switch
}  // namespace P2P

#endif
