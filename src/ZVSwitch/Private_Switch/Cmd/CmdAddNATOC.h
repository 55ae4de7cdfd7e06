#ifndef ZV_SWITCH_CMDADDNATOC_H
#define ZV_SWITCH_CMDADDNATOC_H

// One-way: tells a peer to punch toward a requester (id 107): the requester's
// uuid, its outside UDP socket address and the source's RS list (field 60081
// through setRSVec / getRSVec from version 2012).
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

class CmdAddNATOC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 107, one-way, the version of its rows.
  CmdAddNATOC();
  ~CmdAddNATOC() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
};

}  // namespace Switch
}  // namespace P2P

#endif
