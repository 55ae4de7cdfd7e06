#ifndef ZV_SWITCH_CMDCHECKDRALIVE_H
#define ZV_SWITCH_CMDCHECKDRALIVE_H

// Alive check of a CDS on a source's route (id 152). The request carries the
// source and an operation; the answer the download and whole-source flags and
// the two free capabilities.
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

class CmdCheckDRAlive : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 152, a request, the version of its rows.
  CmdCheckDRAlive();
  ~CmdCheckDRAlive() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setOP(uint8_t v);
  uint8_t getOP();
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  void setCDSAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getCDSAddr() const { return m_cdsAddr; }
  // Field 60044: high byte the seeding part's free capability, low byte the relay
  // part's. The getter gives 255 and 255 when the field is missing.
  void setCapability(uint8_t high, uint8_t low);
  void getCapability(uint8_t& high, uint8_t& low);


  // At a CDS: whether its relay downloads the source and its seeding side
  // holds it whole, and both free capabilities.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // The five-byte result goes to the alive checks.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // An unanswered check is stored as the failure {1, 255, 255, 0, 0}.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
 private:
  // Kept for the answer: the source and the CDS asked.
  std::string m_sourceUUID;
  P2P::Network::Proto_Addr m_cdsAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
