#ifndef ZV_SWITCH_CMDREMOVEDC_H
#define ZV_SWITCH_CMDREMOVEDC_H

// Tells an RDC to drop a DC of a source (id 128). The request carries the
// source and the DC address; the answer the DCs that remain.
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

class CmdRemoveDC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 128, a request, the version of its rows.
  CmdRemoveDC();
  ~CmdRemoveDC() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getNodeAddr();
  void setDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getDCList(std::vector<P2P::Network::Proto_Addr>& out);
  // At an RDC: pings the named DC (CmdPingOtherDC, 1 s, 2 retries) and drops
  // it only when it does not answer that it serves the source; then answers
  // the DCs left (the answer waits for the ping). 20/3296 without server
  // roles, 20/3006 when not an RDC of the source. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // The RDC counts as answering in the source point's RDC list; an answer
  // of this class adds the DCs left to the source point's other DCs
  // (response state 2, 0). Anything else is logged, state 3, -1. Reactor thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The RDC timed out: told to the RDC list, logged; state 3, 0.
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
