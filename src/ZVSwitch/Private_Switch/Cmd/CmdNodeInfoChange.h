#ifndef ZV_SWITCH_CMDNODEINFOCHANGE_H
#define ZV_SWITCH_CMDNODEINFOCHANGE_H

// One-way notice that a node's outside address changed (id 131): the node
// seen through a root-server list, and that list as text (field 60081,
// through setRSVec).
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

class CmdNodeInfoChange : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 131, one-way, the version of its rows.
  CmdNodeInfoChange();
  ~CmdNodeInfoChange() override;

  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
};

}  // namespace Switch
}  // namespace P2P

#endif
