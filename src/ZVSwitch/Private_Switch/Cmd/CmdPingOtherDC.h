#ifndef ZV_SWITCH_CMDPINGOTHERDC_H
#define ZV_SWITCH_CMDPINGOTHERDC_H

// Asks a node named as DC whether its DC role serves a source (id 133). The
// request carries the source; an OK answer says yes.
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

class CmdPingOtherDC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 133, a request, the version of its rows.
  CmdPingOtherDC();
  ~CmdPingOtherDC() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  // At a DC: OK when this node's DC role actively serves the source, else
  // the error 20/3005; 20/3296 without server roles. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // An OK answer adds the pinged DC to the source point's other DCs
  // (response state 2, 0); an error or any other answer is logged, state 3,
  // -1. The time-out keeps the base handling. Reactor thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  // The DC pinged (kept, not sent).
  void setDCAddr(const P2P::Network::Proto_Addr& v) { m_dcAddr = v; }
  P2P::Network::Proto_Addr getDCAddr() const { return m_dcAddr; }

 private:
  // Kept for the answer: the source and the DC pinged.
  std::string m_sourceUUID;
  P2P::Network::Proto_Addr m_dcAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
