#ifndef ZV_SWITCH_CMDCREATEAC_H
#define ZV_SWITCH_CMDCREATEAC_H

// Binds the data links of a new command link to it at the peer (id 113). The
// request carries the source, the requester's uuid and role, the data-link ids
// and its link information; the answer the receiver's role and link
// information.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdCreateAC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 113, a request, the version of its rows.
  CmdCreateAC();
  ~CmdCreateAC() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setU32List(const std::vector<uint32_t>& v);
  int getU32List(std::vector<uint32_t>& out);
  void setRS(uint8_t v);
  uint8_t getRS();
  void setLinkInfo(ACE_Message_Block* block);
  int getLinkInfo(ACE_Message_Block& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  void setCmdLinkID(uint32_t v);
  uint32_t getCmdLinkID() const { return m_cmdLinkID; }
  void setDataLinkIDs(const std::vector<uint32_t>& v);
  std::vector<uint32_t> getDataLinkIDs() const { return m_dataLinkIDs; }
  void setPeerNode(const P2P::Network::NodeSmartPt& v);
  P2P::Network::NodeSmartPt getPeerNode() const { return m_peerNode; }

 private:
  // Kept for the answer: the source, the command link, the local ids of its data
  // links and the peer's node.
  std::string m_sourceUUID;
  uint32_t m_cmdLinkID;
  std::vector<uint32_t> m_dataLinkIDs;
  P2P::Network::NodeSmartPt m_peerNode;
};

}  // namespace Switch
}  // namespace P2P

#endif
