#ifndef ZV_SWITCH_CMDMETANAME_H
#define ZV_SWITCH_CMDMETANAME_H

// Asks a peer for the names of its metadata items (id 140). The request
// carries the source and the requester's meta item number; the answer the
// item names joined by "|", the highest count of each and the raw metadata
// length.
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

class CmdMetaName : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 140, a request, the version of its rows.
  CmdMetaName();
  ~CmdMetaName() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setMetaNum(uint16_t v);
  uint16_t getMetaNum();
  // Field 60081: "N/A" travels for an empty or missing text, and reads back
  // as the empty text.
  void setNames(const char* v);
  std::string getNames();
  void setCountList(const std::vector<uint16_t>& v);
  int getCountList(std::vector<uint16_t>& out);
  void setMetaLen(uint32_t v);
  uint32_t getMetaLen();
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }

 private:
  // Kept for the answer.
  std::string m_sourceUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
