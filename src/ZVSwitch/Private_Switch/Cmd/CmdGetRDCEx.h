#ifndef ZV_SWITCH_CMDGETRDCEX_H
#define ZV_SWITCH_CMDGETRDCEX_H

// Asks a root server for the RDCs of a source (id 100). The request carries
// the source, the token flag, the security token and, from version 2012, the
// domain limit; the answer the requester's IPv4 address and port as the RS
// sees them, the RDC list, the carrier name and the region code.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdGetRDCEx : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 100, a request, the version of its rows.
  CmdGetRDCEx();
  ~CmdGetRDCEx() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setHasToken(uint8_t v);
  uint8_t getHasToken();
  void setToken(ACE_Message_Block* block);
  int getToken(ACE_Message_Block& out);
  void setDomainLimit(const wchar_t* v);
  std::wstring getDomainLimit();
  void setIPAddress(uint32_t v);
  uint32_t getIPAddress();
  void setPort(uint16_t v);
  uint16_t getPort();
  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setMtnBy(const char* v);
  std::string getMtnBy();
  void setRegionCode(uint32_t v);
  uint32_t getRegionCode();
  // At a root server: checks the token, the role and the requester's domain
  // (read from protocol version 2012 on) and answers the source's RDC list
  // with the requester's address as seen, its carrier and region; errors
  // 20/3286, 3296, 3000, 3313, 3231. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the requester: the RDCs join the source point's RDC list and the
  // seen address goes to checkRemoteIPChange (state 2, 0); else logged,
  // state 3, -1. Reactor thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The root server timed out: told to the source point's RDC list; state 3, 0.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }

 private:
  // Kept for the answer and the time-out.
  std::string m_sourceUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
