#ifndef ZV_SWITCH_CMDCHECKALIVE_H
#define ZV_SWITCH_CMDCHECKALIVE_H

// NAT pass-through probe to a requester's outside UDP address (id 101): the
// sender's uuid and the entry's RS list (field 60081). The sender keeps the
// entry's node uuid and a copy of the RS list for the answer.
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

class CmdCheckAlive : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 101, a request, the version of its rows.
  CmdCheckAlive();
  ~CmdCheckAlive() override;
  // Keeps a copy of rs, then stores the text field as the base does.
  void setRSVec(uint16_t fieldId, std::vector<P2P::Network::Proto_Addr>& rs) override;

  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setEntryUUID(const std::string& v);
  std::string getEntryUUID() const { return m_entryUUID; }
  // The copy setRSVec kept.
  const RSVec& getRSCopy() const { return m_rsCopy; }

 private:
  // The pass-through entry this probe belongs to: its node and RS list.
  std::string m_entryUUID;
  RSVec m_rsCopy;
};

}  // namespace Switch
}  // namespace P2P

#endif
