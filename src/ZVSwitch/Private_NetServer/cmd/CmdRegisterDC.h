#ifndef ZV_NETSERVER_CMDREGISTERDC_H
#define ZV_NETSERVER_CMDREGISTERDC_H

// DC to every RDC of a source: registration (kind 0 periodic refresh; 1 CDS or
// portal node, 2 other node, 3 stand-by taking over); answered with the other
// DCs and the RDCs of the source, whether it was accepted, and the sender's
// address as the RDC sees it (id 222).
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

class CmdRegisterDC : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 222, a request, the version of its rows.
  CmdRegisterDC();
  ~CmdRegisterDC() override;

  // Also keeps the value (keptSourceUUID()).
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setRelayNum(uint16_t v);
  uint16_t getRelayNum();
  void setSeedNum(uint16_t v);
  uint16_t getSeedNum();
  void setDCAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getDCAddr();
  // Also keeps the value (keptRegisterKind()).
  void setRegisterKind(uint8_t v);
  uint8_t getRegisterKind();
  void setDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setAccepted(uint8_t v);
  uint8_t getAccepted();
  void setSeenAddr(const ACE_INET_Addr& v);
  bool getSeenAddr(ACE_INET_Addr& out);

  // Kept by the sender for its answer or time-out; never on the wire.
  // The RDC asked.
  void setKeptRDCAddr(const P2P::Network::Proto_Addr& v) { m_keptRDCAddr = v; }
  P2P::Network::Proto_Addr keptRDCAddr() const { return m_keptRDCAddr; }
  // The source, as the setter of 60000 stored it.
  std::string keptSourceUUID() const { return m_keptSourceUUID; }
  // The registration kind, as the setter of 60069 stored it.
  int keptRegisterKind() const { return m_keptRegisterKind; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  P2P::Network::Proto_Addr m_keptRDCAddr;
  std::string m_keptSourceUUID;
  int m_keptRegisterKind;
};

}  // namespace NetServer
}  // namespace P2P

#endif
