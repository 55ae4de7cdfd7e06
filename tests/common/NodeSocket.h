#ifndef ZV_TESTS_NODESOCKET_H
#define ZV_TESTS_NODESOCKET_H

// Runs a UDP socket handler the way the network controller runs the node's:
// bound socket, long-lived, one receive thread of its own.

#include <ace/SOCK_Dgram.h>

#include "Private_Network/UDPSvcHandlerV5.h"

namespace zvtest {

// Binds handler (a new one, the caller's reference) to at and starts its
// thread. False when the socket or the thread cannot be had.
inline bool runNodeSocket(P2P::Network::UDPSvcHandlerV5* handler, const ACE_INET_Addr& at, bool fixedPort = false) {
  ACE_SOCK_Dgram sock;
  if (sock.open(at, PF_INET, 0, 0) == -1) return false;
  handler->peer().set_handle(sock.get_handle());
  ACE_INET_Addr bound;
  handler->getLocalAddress_tl(bound);
  handler->setRecoverParam(bound, fixedPort, false);
  handler->aliveType(P2P::Network::TransportLayer::ALIVE_LONG);
  return handler->activate(THR_NEW_LWP | THR_JOINABLE, 1) == 0;
}

// Closes it, waits for its thread, drops the caller's reference.
inline void stopNodeSocket(P2P::Network::UDPSvcHandlerV5*& handler) {
  if (handler == nullptr) return;
  handler->close_tl();
  handler->deRegisterCommandSlot();
  handler->release_ref();
  handler = nullptr;
}

}  // namespace zvtest

#endif
