#ifndef ZV_UTIL_LOGGING_ACCEPTOR_H
#define ZV_UTIL_LOGGING_ACCEPTOR_H

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>

namespace P2P {
namespace Util {

class P2PLog_Server;

// The log server's listening socket. Lives in the server's reactor, on the
// server thread; deletes itself in handle_close. Out of descriptors or
// memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) it stops accepting for a moment
// and then listens again, so clients are served once descriptors come back;
// that is logged once per server run.
class Logging_Acceptor : public ACE_Event_Handler {
 public:
  // server outlives this acceptor and is told when it closes.
  explicit Logging_Acceptor(P2PLog_Server* server);
  ~Logging_Acceptor() override;

  ACE_HANDLE get_handle() const override;
  // Accepts one client into a new Logging_Event_Handler, or closes it at
  // once when the server serves its limit of clients already.
  int handle_input(ACE_HANDLE handle) override;
  // End of a pause: listens again.
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;
  // Closes the socket and deletes this object.
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
  // Listens on addr (no address reuse), non-blocking, registered for accepts.
  virtual int open(ACE_Reactor* reactor, const ACE_INET_Addr& addr);

 private:
  // Pauses accepting after a failure for lack of resources (error e). 0.
  int pause(int e);

  P2PLog_Server* m_server;
  ACE_SOCK_Acceptor m_acceptor;
  bool m_pauseLogged;
};

}  // namespace Util
}  // namespace P2P

#endif
