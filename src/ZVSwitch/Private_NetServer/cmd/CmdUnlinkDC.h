#ifndef ZV_NETSERVER_CMDUNLINKDC_H
#define ZV_NETSERVER_CMDUNLINKDC_H

// DC to a linked DC: drop the link. No fields (id 228).
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace NetServer {

class CmdUnlinkDC : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 228, a request, the version of its rows.
  CmdUnlinkDC();
  ~CmdUnlinkDC() override;


  // Kept by the sender for its answer or time-out; never on the wire.
  // The id of the link to the peer DC.
  void setKeptLinkID(uint32_t v) { m_keptLinkID = v; }
  uint32_t keptLinkID() const { return m_keptLinkID; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  uint32_t m_keptLinkID;
};

}  // namespace NetServer
}  // namespace P2P

#endif
