#ifndef ZV_NETSERVER_CMDSTARTSEED_H
#define ZV_NETSERVER_CMDSTARTSEED_H

// Asks a seed node to start serving a source (sent one-way by the seed index
// server, whose start kind 4 the receiver does not read) (id 202).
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

class CmdStartSeed : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 202, a request, the version of its rows.
  CmdStartSeed();
  ~CmdStartSeed() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setStartKind(uint8_t v);
  uint8_t getStartKind();

  // Kept by the sender for its answer or time-out; never on the wire.
  // The address the start concerns: the seed node's, or the seed index server's own when it sends.
  void setKeptStartAddr(const P2P::Network::Proto_Addr& v) { m_keptStartAddr = v; }
  P2P::Network::Proto_Addr keptStartAddr() const { return m_keptStartAddr; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  P2P::Network::Proto_Addr m_keptStartAddr;
};

}  // namespace NetServer
}  // namespace P2P

#endif
