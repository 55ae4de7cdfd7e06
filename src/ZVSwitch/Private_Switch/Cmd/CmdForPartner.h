#ifndef ZV_SWITCH_CMDFORPARTNER_H
#define ZV_SWITCH_CMDFORPARTNER_H

// Partner negotiation on a command link (id 141). The request carries the
// sender's ahead-only flag, its partner count, the index it wants and its
// pushed piece-index block; the answer the receiver's block.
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

class CmdForPartner : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 141, a request, the version of its rows.
  CmdForPartner();
  ~CmdForPartner() override;

  void setOP(uint8_t v);
  uint8_t getOP();
  void setPartnerOP(uint8_t v);
  uint8_t getPartnerOP();
  void setBufIndex(uint64_t v);
  uint64_t getBufIndex();
  void setPISet(ACE_Message_Block* block);
  int getPISet(ACE_Message_Block& out);
  void setSourceUUID(const std::string& v);
  std::string getSourceUUID() const { return m_sourceUUID; }
  void setCmdLinkID(uint32_t v);
  uint32_t getCmdLinkID() const { return m_cmdLinkID; }

 private:
  // Kept for the answer: the source and the command link.
  std::string m_sourceUUID;
  uint32_t m_cmdLinkID;
};

}  // namespace Switch
}  // namespace P2P

#endif
