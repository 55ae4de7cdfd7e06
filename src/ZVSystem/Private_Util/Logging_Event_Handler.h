#ifndef ZV_UTIL_LOGGING_EVENT_HANDLER_H
#define ZV_UTIL_LOGGING_EVENT_HANDLER_H

#include <ace/Event_Handler.h>
#include <ace/SOCK_Stream.h>

#include <string>

#include "Private_Util/LogFileWriter.h"

namespace P2P {
namespace Util {

// One log client's connection at the log server, with a file writer of its
// own. Lives in the server's reactor, on the server thread; deletes itself in
// handle_close. Reads without blocking: a client that stops mid-frame holds
// only its own connection.
class Logging_Event_Handler : public ACE_Event_Handler {
 public:
  Logging_Event_Handler();
  ~Logging_Event_Handler() override;

  ACE_SOCK_Stream& peer() { return m_peer; }

  ACE_HANDLE get_handle() const override;
  // Reads what has arrived and writes every whole frame. -1 (closing the
  // connection) at end of stream, on a read error or on a bad frame.
  int handle_input(ACE_HANDLE handle) override;
  // Closes the connection and deletes this object.
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
  // Registers for input with reactor.
  virtual int open(ACE_Reactor* reactor);

 private:
  ACE_SOCK_Stream m_peer;
  LogFileWriter m_writer;
  std::string m_pending;
};

}  // namespace Util
}  // namespace P2P

#endif
