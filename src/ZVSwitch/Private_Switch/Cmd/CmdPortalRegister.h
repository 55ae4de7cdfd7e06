#ifndef ZV_SWITCH_CMDPORTALREGISTER_H
#define ZV_SWITCH_CMDPORTALREGISTER_H

// Registers a portal at an RDC of its source (id 124). The request carries
// the source, the portal's node and a tag; the answer the role code the RDC
// gives, the source's nodes and the portal's socket address as seen.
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

class CmdPortalRegister : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 124, a request, the version of its rows.
  CmdPortalRegister();
  ~CmdPortalRegister() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  void setTag(const char* v);
  std::string getTag();
  void setRS(uint8_t v);
  uint8_t getRS();
  void setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes);
  int getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out);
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
