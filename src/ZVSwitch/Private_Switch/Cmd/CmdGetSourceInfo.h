#ifndef ZV_SWITCH_CMDGETSOURCEINFO_H
#define ZV_SWITCH_CMDGETSOURCEINFO_H

// Asks a root server or a peer for the descriptor of a source (id 102). The
// request carries the source uuid, the answer its `Source`.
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

class CmdGetSourceInfo : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 102, a request, the version of its rows.
  CmdGetSourceInfo();
  ~CmdGetSourceInfo() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  // Field 60088; a record over its limits keeps the old value (ProtoAny).
  void setSource(P2P::Network::Source* v);
  int getSource(P2P::Network::Source& out);
  // Answers the Source of the asked uuid. An RS looks it up (waiting where
  // its thread may) and gives no answer while a background fetch runs (-1);
  // any other node answers only a source it holds (else 20/126). 20/3296
  // without server roles, 20/3263 when the lookup fails or (off an RS) the
  // Source is not valid. An encrypted media file of a 40-character id goes
  // out under its ".zvm" name. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // An answer of this class: its Source, under the asked uuid, goes to the
  // switch controller's store (response state 2, 1); an error answer or
  // anything else is logged, response state 3, -1. On a portal node the
  // answering server counts as answering in the source point's RDC list.
  // Reactor thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // No answer: the server counts as timed out in the source point's RDC
  // list; logged; then the base handling.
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
