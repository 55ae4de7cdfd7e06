#ifndef ZV_SWITCH_CMDRECCDS_H
#define ZV_SWITCH_CMDRECCDS_H

// Tells a recommended CDS that this node exists (id 136). The request
// carries the sender's outside address, the answer its socket address as the
// CDS sees it.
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

class CmdRecCDS : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 136, a request, the version of its rows.
  CmdRecCDS();
  ~CmdRecCDS() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setNodeAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getNodeAddr();
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);

  // At a CDS: adds the sender's outside address, corrected by where the
  // notice came from, to the root-notified CDS addresses and answers the
  // sender's socket address. A node without the CDS bit answers 20/3309
  // and records nothing: every seeding node registers with the addresses
  // recorded here, so a peer could otherwise make an ordinary client
  // register wherever it names. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Response state 2 for any answer: 0 for one of this class, else 1.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
