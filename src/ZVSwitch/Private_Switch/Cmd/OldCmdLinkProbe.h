#ifndef ZV_SWITCH_OLDCMDLINKPROBE_H
#define ZV_SWITCH_OLDCMDLINKPROBE_H

// The echo a held CmdCreateAC sends over the command link the registry still
// holds for the requesting node: a node restarted with its uuid comes back on
// a new link while its old one looks open until the link's health check. On
// the wire it is a plain echo test (family 1, id 4, purpose 1), which every
// node answers.
//
// Owns one reference of the held request and hands the outcome to it exactly
// once: from do_response (the old link's receiving thread) or do_error (a
// message thread after the time-out, or the closing link's thread). Sent
// through the command manager, whose time-outs read the clock seam.

#include <atomic>
#include <cstdint>

#include "Private_Network/Cmd/CmdTest.h"

namespace P2P {
namespace Switch {

class CmdCreateAC;

class OldCmdLinkProbe : public P2P::Network::CmdTest {
 public:
  // The old link gets TIMEOUT_S for an answer, RETRIES times more.
  static const long TIMEOUT_S = 1;
  static const uint16_t RETRIES = 2;

  // held: the request waiting for the check, one reference taken here.
  explicit OldCmdLinkProbe(CmdCreateAC* held);
  ~OldCmdLinkProbe() override;

  // The held request learns whether the old link answered. 1.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The old link did not answer (or closed, or the node stops). 1.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

  // The request was never sent: the held request gets no outcome from it
  // (its sender carries on). Before the send's result only the sender holds it.
  void abandon();

 private:
  OldCmdLinkProbe(const OldCmdLinkProbe&) = delete;
  OldCmdLinkProbe& operator=(const OldCmdLinkProbe&) = delete;
  // Takes the held request (once); null afterwards.
  CmdCreateAC* take();

  // An answer and a closing link's failure can race on two threads.
  std::atomic<CmdCreateAC*> m_held;
};

}  // namespace Switch
}  // namespace P2P

#endif
