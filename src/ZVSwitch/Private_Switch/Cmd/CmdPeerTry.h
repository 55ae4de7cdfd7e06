#ifndef ZV_SWITCH_CMDPEERTRY_H
#define ZV_SWITCH_CMDPEERTRY_H

// Asks a peer of a source to try to connect to the sender (id 137). The
// request carries the source and the sender's node; an OK answer accepts.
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

class CmdPeerTry : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 137, a request, the version of its rows.
  CmdPeerTry();
  ~CmdPeerTry() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  // The peer asked (kept, not sent).
  void setPeerUUID(const std::string& v) { m_peerUUID = v; }
  std::string getPeerUUID() const { return m_peerUUID; }

 private:
  // Kept for the answer and the time-out: the source and the peer asked.
  std::string m_sourceUUID;
  std::string m_peerUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
