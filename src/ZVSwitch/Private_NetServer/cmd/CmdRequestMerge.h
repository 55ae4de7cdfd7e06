#ifndef ZV_NETSERVER_CMDREQUESTMERGE_H
#define ZV_NETSERVER_CMDREQUESTMERGE_H

// DC to a linked DC: asks to merge. No fields (id 223).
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

class CmdRequestMerge : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 223, a request, the version of its rows.
  CmdRequestMerge();
  ~CmdRequestMerge() override;


  // Kept by the sender for its answer or time-out; never on the wire.
  // The peer DC asked.
  void setKeptPeerDCAddr(const P2P::Network::Proto_Addr& v) { m_keptPeerDCAddr = v; }
  P2P::Network::Proto_Addr keptPeerDCAddr() const { return m_keptPeerDCAddr; }
  // The source.
  void setKeptSourceUUID(const std::string& v) { m_keptSourceUUID = v; }
  std::string keptSourceUUID() const { return m_keptSourceUUID; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  P2P::Network::Proto_Addr m_keptPeerDCAddr;
  std::string m_keptSourceUUID;
};

}  // namespace NetServer
}  // namespace P2P

#endif
