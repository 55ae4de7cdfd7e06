#ifndef ZV_SWITCH_CMDLOADPIFAILED_H
#define ZV_SWITCH_CMDLOADPIFAILED_H

// Tells the peer on a command link that loading a range of pieces failed
// (id 132): the sender's node uuid, the range and the source (which may be
// empty: the link's source is meant).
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

class CmdLoadPIFailed : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 132, a request, the version of its rows.
  CmdLoadPIFailed();
  ~CmdLoadPIFailed() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  // Field 60049; the getter answers -1 when it is missing.
  void setPIRange(const P2P::Network::IndexTandem& v);
  int getPIRange(P2P::Network::IndexTandem& out);

  // With a range and on a peer link (else the error (20, 3289)): the peer
  // failed to load the range for the source (an empty source uuid: the
  // link's), ConnLinkManager::receivedPeerPIFailed, then OK. Never waits for
  // a descriptor. 1, -1 when no answer could be sent. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
