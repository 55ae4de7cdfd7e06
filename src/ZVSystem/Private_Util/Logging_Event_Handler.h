#ifndef ZV_UTIL_LOGGING_EVENT_HANDLER_H
#define ZV_UTIL_LOGGING_EVENT_HANDLER_H

#include <ace/Event_Handler.h>
#include <ace/SOCK_Stream.h>

#include <cstdint>
#include <string>

namespace P2P {
namespace Util {

class P2PLog_Server;

// One log client's connection at the log server; its records go to the
// server's writer. Lives in the server's reactor, on the server thread;
// deletes itself in handle_close. Reads without blocking: a client that
// stops mid-frame holds only its own connection, until the server closes it
// as idle.
class Logging_Event_Handler : public ACE_Event_Handler {
 public:
  // server outlives every connection it admitted.
  explicit Logging_Event_Handler(P2PLog_Server* server);
  ~Logging_Event_Handler() override;

  ACE_SOCK_Stream& peer() { return m_peer; }

  ACE_HANDLE get_handle() const override;
  // Reads what has arrived and writes every whole frame. -1 (closing the
  // connection) at end of stream, on a read error or on a bad frame.
  int handle_input(ACE_HANDLE handle) override;
  // Closes the connection, leaves the server and deletes this object.
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
  // Registers for input with reactor.
  virtual int open(ACE_Reactor* reactor);

  // When the last complete frame came, or the connection if none came yet
  // (monotonic milliseconds of the clock seam).
  uint64_t lastFrameMs() const { return m_lastFrameMs; }

 private:
  P2PLog_Server* m_server;
  ACE_SOCK_Stream m_peer;
  std::string m_pending;
  uint64_t m_lastFrameMs;
};

}  // namespace Util
}  // namespace P2P

#endif
