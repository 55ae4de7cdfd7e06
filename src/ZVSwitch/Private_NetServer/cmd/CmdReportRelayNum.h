#ifndef ZV_NETSERVER_CMDREPORTRELAYNUM_H
#define ZV_NETSERVER_CMDREPORTRELAYNUM_H

// DC to every RDC of a source: relay and seed counts; answered with the
// source's RDCs and the sender's address as the RDC sees it (id 213).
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

class CmdReportRelayNum : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 213, a request, the version of its rows.
  CmdReportRelayNum();
  ~CmdReportRelayNum() override;

  // Also keeps the value (keptSourceUUID()).
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setRelayNum(uint16_t v);
  uint16_t getRelayNum();
  void setSeedNum(uint16_t v);
  uint16_t getSeedNum();
  void setDCAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getDCAddr();
  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setSeenAddr(const ACE_INET_Addr& v);
  bool getSeenAddr(ACE_INET_Addr& out);

  // Kept by the sender for its answer or time-out; never on the wire.
  // The source, as the setter of 60000 stored it.
  std::string keptSourceUUID() const { return m_keptSourceUUID; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  std::string m_keptSourceUUID;
};

}  // namespace NetServer
}  // namespace P2P

#endif
