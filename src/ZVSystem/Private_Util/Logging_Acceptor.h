#ifndef ZV_UTIL_LOGGING_ACCEPTOR_H
#define ZV_UTIL_LOGGING_ACCEPTOR_H

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>

namespace P2P {
namespace Util {

// The log server's listening socket. Lives in the server's reactor, on the
// server thread; deletes itself in handle_close.
class Logging_Acceptor : public ACE_Event_Handler {
 public:
  Logging_Acceptor();
  ~Logging_Acceptor() override;

  ACE_HANDLE get_handle() const override;
  // Accepts one client into a new Logging_Event_Handler.
  int handle_input(ACE_HANDLE handle) override;
  // Closes the socket and deletes this object.
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
  // Listens on addr (no address reuse), non-blocking, registered for accepts.
  virtual int open(ACE_Reactor* reactor, const ACE_INET_Addr& addr);

 private:
  ACE_SOCK_Acceptor m_acceptor;
};

}  // namespace Util
}  // namespace P2P

#endif
