#ifndef ZV_SWITCH_CMDGETDC_H
#define ZV_SWITCH_CMDGETDC_H

// Asks an RDC for the DC of a source (id 126). The request carries the
// requester's uuid, role, carrier, region, outside address, firewall and NAT
// type and the DC mode; the answer the DC and RDC lists, relay candidates over
// UDP and TCP, the role the RDC assigns, a piece index, the portal index base
// and the requester's socket address as seen.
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

class CmdGetDC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 126, a request, the version of its rows.
  CmdGetDC();
  ~CmdGetDC() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setMtnBy(const char* v);
  std::string getMtnBy();
  void setRegionCode(uint32_t v);
  uint32_t getRegionCode();
  void setDCMode(uint8_t v);
  uint8_t getDCMode();
  void setRS(uint8_t v);
  uint8_t getRS();
  void setTag(const char* v);
  std::string getTag();
  void setNodeAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getNodeAddr();
  void setFirewall(uint8_t v);
  uint8_t getFirewall();
  void setNATType(uint8_t v);
  uint8_t getNATType();
  void setDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setRDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getRDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setUDPRelayList(const std::vector<ACE_INET_Addr>& v);
  int getUDPRelayList(std::vector<ACE_INET_Addr>& out);
  void setTCPRelayList(const std::vector<ACE_INET_Addr>& v);
  int getTCPRelayList(std::vector<ACE_INET_Addr>& out);
  void setCurIndex(uint64_t v);
  uint64_t getCurIndex();
  void setIndexBase(uint64_t v);
  uint64_t getIndexBase();
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  // The copy the setter kept.
  uint8_t keptRS() const { return m_rs; }

  // At an RDC: the requester's own address corrected by where the request
  // came from, then allocateDC; answered with a CmdGetDC when the result is
  // not negative or RDCs are named, else 20/minus the result; 20/3296
  // without server roles, 20/3006 when this node is no RDC of the source.
  // A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the requester: the RDC answered; the DC list, relay candidates, index
  // base and role go to the source point, RDCs named instead are asked at
  // once (state 2, 0); failures are logged, state 3, -1. A command thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The RDC timed out: told to the source point's RDC list; state 3, 0.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  // Copies for the answer: the source asked for and the role code sent.
  std::string m_sourceUUID;
  uint8_t m_rs;
};

}  // namespace Switch
}  // namespace P2P

#endif
