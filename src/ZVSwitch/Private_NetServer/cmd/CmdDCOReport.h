#ifndef ZV_NETSERVER_CMDDCOREPORT_H
#define ZV_NETSERVER_CMDDCOREPORT_H

// Stand-by DC to its DC: periodic report (id 243).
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

class CmdDCOReport : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 243, a request, the version of its rows.
  CmdDCOReport();
  ~CmdDCOReport() override;

  // Also keeps the value (keptSourceUUID()).
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setDCOAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getDCOAddr();

  // Kept by the sender for its answer or time-out; never on the wire.
  // The source, as the setter of 60000 stored it.
  std::string keptSourceUUID() const { return m_keptSourceUUID; }
  // The DC reported to.
  void setKeptDCAddr(const P2P::Network::Proto_Addr& v) { m_keptDCAddr = v; }
  P2P::Network::Proto_Addr keptDCAddr() const { return m_keptDCAddr; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  std::string m_keptSourceUUID;
  P2P::Network::Proto_Addr m_keptDCAddr;
};

}  // namespace NetServer
}  // namespace P2P

#endif
