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

  // The carried node's information replaces what the registries hold of it
  // (NodeManager::nodeInfoChanged), but only when the notice comes from the
  // node's new outside IPv4 address for the carried list: a third node
  // cannot move another node's address. No answer; 0, -1 for a notice that
  // does not decode or is not believed. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
