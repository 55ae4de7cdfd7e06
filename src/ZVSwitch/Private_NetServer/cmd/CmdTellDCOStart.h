#ifndef ZV_NETSERVER_CMDTELLDCOSTART_H
#define ZV_NETSERVER_CMDTELLDCOSTART_H

// DC to a stand-by candidate: serve as stand-by DC, with the source's RS
// address and byte rate, the DC address and the RDC and RS lists (id 218).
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

class CmdTellDCOStart : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 218, a request, the version of its rows.
  CmdTellDCOStart();
  ~CmdTellDCOStart() override;

  // Also keeps the value (keptSourceUUID()).
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setSourceRSAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getSourceRSAddr();
  void setByteRate(uint32_t v);
  uint32_t getByteRate();
  void setDCAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getDCAddr();
  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setRSList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRSList(std::vector<P2P::Network::Proto_Addr>& out);

  // Kept by the sender for its answer or time-out; never on the wire.
  // The source, as the setter of 60000 stored it.
  std::string keptSourceUUID() const { return m_keptSourceUUID; }
  // The candidate asked.
  void setKeptCandidateAddr(const P2P::Network::Proto_Addr& v) { m_keptCandidateAddr = v; }
  P2P::Network::Proto_Addr keptCandidateAddr() const { return m_keptCandidateAddr; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  std::string m_keptSourceUUID;
  P2P::Network::Proto_Addr m_keptCandidateAddr;
};

}  // namespace NetServer
}  // namespace P2P

#endif
