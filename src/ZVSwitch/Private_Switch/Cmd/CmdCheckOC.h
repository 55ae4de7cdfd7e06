#ifndef ZV_SWITCH_CMDCHECKOC_H
#define ZV_SWITCH_CMDCHECKOC_H

// Asks a peer to rate the requester as a partner (id 105). The request carries
// the source, the requester's buffer index, role, free capability and node
// uuid; the answer the rating.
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

class CmdCheckOC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 105, a request, the version of its rows.
  CmdCheckOC();
  ~CmdCheckOC() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setBufIndex(uint64_t v);
  uint64_t getBufIndex();
  void setRS(uint8_t v);
  uint8_t getRS();
  void setFreeCapability(uint8_t v);
  uint8_t getFreeCapability();
  void setResult(uint8_t v);
  uint8_t getResult();
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  void setPeerUUID(const std::string& v);
  std::string getPeerUUID() const { return m_peerUUID; }

  // Rates the requester as a partner both ways and answers the rating of
  // this node for it. Without a source point only a source this node holds
  // whole is answered (255, no rating), else (20, 3102). With a valid source
  // the rating of the requester for this node becomes its try priority here,
  // or removes it from the source's node table when negative; a negative
  // rating of this node for it answers (20, minus the rating). 255 when no
  // rating was computed. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // An answer of this class: its rating becomes the checked node's try
  // priority, state 2, 0; anything else removes the node, state 3, -1.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // An answer that failed: state 3, 0. A request: the node leaves the
  // source's node table, state 3, 1; no base handling.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  // Kept for the answer: the source and the uuid of the node checked.
  std::string m_sourceUUID;
  std::string m_peerUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
