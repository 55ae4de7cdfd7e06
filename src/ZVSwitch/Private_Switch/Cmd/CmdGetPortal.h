#ifndef ZV_SWITCH_CMDGETPORTAL_H
#define ZV_SWITCH_CMDGETPORTAL_H

// Asks an RDC for the portals of a source (id 123). The request carries the
// source and the requester's node; the answer the portals.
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

class CmdGetPortal : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 123, a request, the version of its rows.
  CmdGetPortal();
  ~CmdGetPortal() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  void setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes);
  int getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }

 private:
  // Kept for the answer and the time-out.
  std::string m_sourceUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
