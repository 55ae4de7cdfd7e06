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

  // With a source point for the source (else the error (20, 3102)) and the
  // sender's node readable through the source's root servers (else (20,
  // 3289)): the connection part gets a peer try toward the sender, the node
  // joins the source's node table with role 0, and the answer is OK. 1, -1
  // when no answer could be sent. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // OK: response state 2. Any other answer: the peer leaves the source's
  // node table and the connection part's tries; state 3. 0.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // An answer that failed to go only sets state 3 (0); a request that got
  // no answer forgets the peer as a refusal does, state 3, 1.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  // The peer leaves the node table and the connection part's tries.
  void forgetPeer();

  // Kept for the answer and the time-out: the source and the peer asked.
  std::string m_sourceUUID;
  std::string m_peerUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
