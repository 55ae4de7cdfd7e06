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

  // At the peer, on the command link: a peer recorded in role state 6 is
  // recorded as 4; the source's partner manager decides (operation 0 asks
  // for its accept check); from version 2012 the peer's pushed block is
  // stored with the link's counters (else only the index it wants); the
  // answer carries this node's pushed block for the link, one zero byte
  // when the stream is not ready. Refusals: (90, 4109) no source point,
  // (90, 4106) no partner manager, (90, minus the manager's result). A
  // command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the requester: -1 without the source's partner manager. An answer of
  // this class goes to the manager as the peer's answer; a refusal ends the
  // partnership with CmdRemovePartner on the link; the try is counted, state
  // 2, 0. Anything else counts the try, state 3, -1. A command thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The try is counted, then the base handling.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  // Kept for the answer: the source and the command link.
  std::string m_sourceUUID;
  uint32_t m_cmdLinkID;
};

}  // namespace Switch
}  // namespace P2P

#endif
