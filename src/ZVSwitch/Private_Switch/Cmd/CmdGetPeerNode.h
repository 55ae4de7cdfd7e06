#ifndef ZV_SWITCH_CMDGETPEERNODE_H
#define ZV_SWITCH_CMDGETPEERNODE_H

// Asks a node for its node information (id 118). The request carries the
// sender's root-server list as text (field 60081, through setRSVec); the
// answer the node seen through that list. The sender keeps the source and a
// copy of the list, through which it reads the answered node.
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

class CmdGetPeerNode : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 118, a request, the version of its rows.
  CmdGetPeerNode();
  ~CmdGetPeerNode() override;
  // Keeps a copy of rs, then stores the text field as the base does.
  void setRSVec(uint16_t fieldId, std::vector<P2P::Network::Proto_Addr>& rs) override;

  // Field 60051; the getter fails (-1) when the field is missing or the node
  // has no uuid.
  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  // The source the node is asked for (kept, not sent).
  void setSourceUUID(const std::string& v) { m_sourceUUID = v; }
  std::string getSourceUUID() const { return m_sourceUUID; }
  // The copy setRSVec kept.
  const RSVec& getRSCopy() const { return m_rsCopy; }

  // Answers this node seen through the sender's root servers (field 60081)
  // when this node knows its outside address for them, else the thread's
  // last error. 1, -1 when the answer could not be sent. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // A CmdGetPeerNode answer whose node has a uuid and a non-zero outside
  // IPv4 address for the kept list joins the source's node table with role
  // 0: response state 2, 0. Anything else is logged: state 3, -1.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;

 private:
  std::string m_sourceUUID;
  RSVec m_rsCopy;
};

}  // namespace Switch
}  // namespace P2P

#endif
