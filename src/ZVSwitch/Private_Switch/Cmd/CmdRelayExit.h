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
  // A relay leaves: the DC role (when there is one) drops it; the node table
  // of the source forgets it, but only when the notice comes from the
  // node's own outside address for the source's root servers, so no peer
  // can strike another from the table. No answer; 0. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
