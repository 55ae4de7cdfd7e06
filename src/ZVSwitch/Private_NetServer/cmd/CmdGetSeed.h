#ifndef ZV_NETSERVER_CMDGETSEED_H
#define ZV_NETSERVER_CMDGETSEED_H

// RDC seed-start task to a seed index server: seeds of a source wanted;
// answered with seed addresses and the value kept with each (id 238).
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

class CmdGetSeed : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 238, a request, the version of its rows.
  CmdGetSeed();
  ~CmdGetSeed() override;

  // Also keeps the value (keptSourceUUID()).
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setSeedNum(uint16_t v);
  uint16_t getSeedNum();
  void setSeedList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getSeedList(std::vector<P2P::Network::Proto_Addr>& out);
  void setSeedValues(const std::vector<uint32_t>& v);
  int getSeedValues(std::vector<uint32_t>& out);

  // Kept by the sender for its answer or time-out; never on the wire.
  // The index server asked.
  void setKeptServerAddr(const P2P::Network::Proto_Addr& v) { m_keptServerAddr = v; }
  P2P::Network::Proto_Addr keptServerAddr() const { return m_keptServerAddr; }
  // The source, as the setter of 60000 stored it.
  std::string keptSourceUUID() const { return m_keptSourceUUID; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  P2P::Network::Proto_Addr m_keptServerAddr;
  std::string m_keptSourceUUID;
};

}  // namespace NetServer
}  // namespace P2P

#endif
