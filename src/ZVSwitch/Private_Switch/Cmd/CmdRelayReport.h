#ifndef ZV_SWITCH_CMDRELAYREPORT_H
#define ZV_SWITCH_CMDRELAYREPORT_H

// A relay's periodic report to the DC of a source (id 129). The request
// carries the relay's node uuid, its link-information block and the source;
// the answer the DC's steering block (same field 60087), the NAT
// pass-through node uuids, the peers to connect to and the relay's socket
// address as the DC sees it.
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

class CmdRelayReport : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 129, a request, the version of its rows.
  CmdRelayReport();
  ~CmdRelayReport() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  // Field 60087: the link-information block, or the answer block.
  void setPISet(ACE_Message_Block* block);
  int getPISet(ACE_Message_Block& out);
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setUUIDList(const std::vector<std::string>& v);
  int getUUIDList(std::vector<std::string>& out);
  void setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes);
  int getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out);
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  // The DC reported to (kept, not sent).
  void setDCAddr(const P2P::Network::Proto_Addr& v) { m_dcAddr = v; }
  P2P::Network::Proto_Addr getDCAddr() const { return m_dcAddr; }

 private:
  // Kept for the answer and the time-out: the source and the DC.
  std::string m_sourceUUID;
  P2P::Network::Proto_Addr m_dcAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
