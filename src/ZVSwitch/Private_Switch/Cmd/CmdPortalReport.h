#ifndef ZV_SWITCH_CMDPORTALREPORT_H
#define ZV_SWITCH_CMDPORTALREPORT_H

// A portal's progress report to an RDC (id 109). The request carries the
// source, the portal's node uuid and its current piece index; the answer the
// RDC list to use and the portal's socket address as seen.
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

class CmdPortalReport : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 109, a request, the version of its rows.
  CmdPortalReport();
  ~CmdPortalReport() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setCurIndex(uint64_t v);
  uint64_t getCurIndex();
  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }

 private:
  // Kept for the answer and the time-out.
  std::string m_sourceUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
