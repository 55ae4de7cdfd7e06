#ifndef ZV_NETWORK_TCPACCEPTOR_H
#define ZV_NETWORK_TCPACCEPTOR_H

// The node's TCP listener: books a pool reactor of its controller and makes
// one TCPSvcHandler per accepted connection, which then books a reactor of
// its own. As a TransportLayer it only answers its address: it sends nothing.
//
// Ownership: the network controller owns the acceptor (ACE reference
// counting stays off, so addref and release_ref answer 1 and change nothing).
//
// Threads: open and the destructor run on the controller's thread;
// handle_input, handle_timeout and handle_close on a reactor thread of the
// booked reactor.
//
// Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) the
// listener stops accepting for PAUSE_MS by the core's clock, logged once
// per burst: the waiting connection stays readable, and taking it again at
// once would only spin the reactor thread.

#include <ace/Acceptor.h>
#include <ace/SOCK_Acceptor.h>

#include <cstdint>

#include "Private_Network/TCPSvcHandler.h"
#include "Private_Network/TransportLayer.h"

namespace P2P {
namespace Network {

class NetworkController;

class TCPAcceptor : public ACE_Acceptor<TCPSvcHandler, ACE_SOCK_Acceptor>, public TransportLayer {
 public:
  typedef ACE_Acceptor<TCPSvcHandler, ACE_SOCK_Acceptor> AcceptorBase;

  // Books at controller (not owned; null: the node's controller) and hands
  // the same controller to every connection it makes.
  static constexpr uint64_t PAUSE_MS = 100;

  explicit TCPAcceptor(NetworkController* controller = nullptr);
  // Closes the listening socket and gives a reactor place still held back.
  ~TCPAcceptor() override;

  TCPAcceptor(const TCPAcceptor&) = delete;
  TCPAcceptor& operator=(const TCPAcceptor&) = delete;

  // Long-lived; books a reactor (reactor is not used) and listens on addr.
  // 0, or -1 (logged; the last error set when the socket failed).
  int open(const ACE_INET_Addr& addr, ACE_Reactor* reactor = nullptr, int flags = 0, int use_select = 1,
           int reuse_addr = 1) override;
  // A new framed, accepted TCPSvcHandler with one reference, the caller's.
  int make_svc_handler(TCPSvcHandler*& handler) override;
  // Accepts while a connection waits; each new handler's creation reference
  // is dropped once ACE has opened it (or failed to). Reactor thread.
  int handle_input(ACE_HANDLE listener) override;
  // End of a pause (once it has lasted PAUSE_MS by the core's clock):
  // listens again.
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;
  // Cancels a pause, gives the reactor place back, then closes the listener.
  int handle_close(ACE_HANDLE handle = ACE_INVALID_HANDLE,
                   ACE_Reactor_Mask mask = ACE_Event_Handler::ALL_EVENTS_MASK) override;

  // ---- As TransportLayer ----
  unsigned short getTLType() override { return TYPE_TCP_LISTENER; }
  unsigned int getMQCount() override { return 0; }
  // Both refused (logged): a listener sends nothing.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override;
  int sendData_tl(Command* command, ACE_INET_Addr* to) override;
  int close_tl() override { return -1; }
  // The listening address: 1, or -1 (logged, last error {TYPE_ACE, error}).
  int getLocalAddress_tl(ACE_INET_Addr& out) override;
  int getq_tl(ACE_Message_Block*&, ACE_Time_Value*) override { return -1; }
  int getRemoteAddress_tl(ACE_INET_Addr&) override { return -1; }
  unsigned int addref() override;
  unsigned int release_ref() override;

 private:
  NetworkController* controller();
  // Stops accepting after a failure for lack of resources (error e). 0.
  int pause(int e);
  // The timer that ends a pause, in real time: the rest of it by the core's clock.
  int armPauseTimer();

  NetworkController* controller_;
  // Reactor thread only.
  bool pauseLogged_ = false;
  bool paused_ = false;
  uint64_t pauseEnd_ = 0;
};

}  // namespace Network
}  // namespace P2P

#endif
