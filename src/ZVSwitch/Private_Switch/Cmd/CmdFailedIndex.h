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
  // The packed list of indexes (1-based piece starts, ascending, at most
  // 255) for data link dataLink, in steps of stepKB: 0, or -1 (logged, the
  // field left as it was) for a list the packing refuses.
  int setPISet(uint32_t dataLink, uint32_t stepKB, const std::vector<uint64_t>& indexes);
  // The data link's id, with out replaced by the indexes; 0 (out empty)
  // when the field is missing or does not read as a packed list.
  uint32_t getPISet(std::vector<uint64_t>& out);

  // Only on a peer link: the failed indexes go with the command link's id
  // and the data link's to the data-download part of the link's source. A
  // data link that is not bound under this command link is not this peer's
  // to report on: dropped. 1 handed over, -1 dropped. No answer. A command
  // thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
