/*
 * Passes the outcome of an echo on the old link to the request that waits for it. An answer, a
 * failure and the destructor compete for the held pointer through take(). The one that gets it
 * calls oldLinkChecked and drops the reference; the others find null and do nothing.
 */
#include "Private_Switch/Cmd/OldCmdLinkProbe.h"

#include "Private_Switch/Cmd/CmdCreateAC.h"

namespace P2P {
namespace Switch {

OldCmdLinkProbe::OldCmdLinkProbe(CmdCreateAC* held) : m_held(held) {
  setPurpose(PURPOSE_ECHO);
  setTimeout(TIMEOUT_S, 0);
  setRetry(RETRIES);
  if (held != nullptr) held->addref();
}

OldCmdLinkProbe::~OldCmdLinkProbe() {
  // Ended without an answer or a failure: the held request lets go.
  CmdCreateAC* held = take();
  if (held == nullptr) return;
  held->oldLinkChecked(CmdCreateAC::OLD_LINK_STOPPING);
  held->release();
}

CmdCreateAC* OldCmdLinkProbe::take() { return m_held.exchange(nullptr); }

// Empties m_held, so the destructor does not later report OLD_LINK_STOPPING to a request whose
// sender carries on.
void OldCmdLinkProbe::abandon() {
  CmdCreateAC* held = take();
  if (held != nullptr) held->release();
}

int OldCmdLinkProbe::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                 ACE_INET_Addr* addr) {
  // The command manager takes an answer for it only over the old link.
  const bool echoed = CmdTest::do_response(answer, transport, addr) == 1;
  CmdCreateAC* held = take();
  if (held == nullptr) return 1;
  // An answer that the base class does not accept with 1 counts as silence.
  held->oldLinkChecked(echoed ? CmdCreateAC::OLD_LINK_ANSWERS : CmdCreateAC::OLD_LINK_SILENT);
  // Released after the call: this may be the last reference, and oldLinkChecked still needs the
  // object.
  held->release();
  return 1;
}

int OldCmdLinkProbe::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  CmdTest::do_error(error, transport, addr);
  CmdCreateAC* held = take();
  if (held == nullptr) return 1;
  // Any error but ERROR_STOPPED, a time-out for example, counts as silence.
  held->oldLinkChecked(error == ERROR_STOPPED ? CmdCreateAC::OLD_LINK_STOPPING : CmdCreateAC::OLD_LINK_SILENT);
  held->release();
  return 1;
}

}  // namespace Switch
}  // namespace P2P
