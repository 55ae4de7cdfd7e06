#ifndef ZV_SWITCH_CMDSIMPLEOP_H
#define ZV_SWITCH_CMDSIMPLEOP_H

// Small operations between peers and between local processes (id 155). The
// request carries the operation and a text (a source uuid, a CDS node uuid or
// nothing); the answer the text "N/A". The empty text travels as "N/A" and
// reads back empty. The setters also keep the operation and the text.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>

#include "Private_Network/Cmd/CmdCodedBase.h"

namespace P2P {
namespace Switch {

class CmdSimpleOP : public P2P::Network::CmdCodedBase {
 public:
  // Prefix 3, id 155, a request, the version of its rows.
  CmdSimpleOP();
  ~CmdSimpleOP() override;

  // Field 60040.
  void setOP(uint8_t op);
  uint8_t getOP();
  // Field 60081: null or empty is written "N/A", and "N/A" reads as "".
  void setSourceUUID(const char* text);
  std::string getSourceUUID();

  // Performs the operation on the peer link it came on and answers "N/A",
  // also for an unknown operation. Operations 0 and 1 tie the link to the
  // seed lock between processes of this machine: from a peer of another
  // machine they are logged and skipped. 1, -1 when the answer was not sent.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Operation 0 keeps the link as the seed-lock link, 1 as the outgoing CDS
  // link of the kept CDS node: state 2, 0. Another answer: state 3, -1.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;

  // The copies the setters kept.
  uint8_t keptOP() const { return m_op; }
  std::string keptSourceUUID() const { return m_text; }

 private:
  uint8_t m_op;
  std::string m_text;
};

}  // namespace Switch
}  // namespace P2P

#endif
