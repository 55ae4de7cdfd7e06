#ifndef ZV_SWITCH_CMDFAILEDINDEX_H
#define ZV_SWITCH_CMDFAILEDINDEX_H

// One-way report of pieces a data link failed to deliver (id 114): the kind of
// failure and the packed index list. Field 60025 (a link id) has accessors but
// no row carries it.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdFailedIndex : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 114, one-way, the version of its rows.
  CmdFailedIndex();
  ~CmdFailedIndex() override;

  // The packed index list travels as its block; packing and unpacking belong to the data-file side.
  void setFailType(uint8_t v);
  uint8_t getFailType();
  void setLinkID(uint32_t v);
  uint32_t getLinkID();
  void setPISet(ACE_Message_Block* block);
  int getPISet(ACE_Message_Block& out);
};

}  // namespace Switch
}  // namespace P2P

#endif
