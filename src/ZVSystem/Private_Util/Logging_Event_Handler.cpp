/*
 * Turns the byte stream of one socket into log records: each read is added to a carry-over buffer,
 * whole frames are taken from its front and written, and a partial frame stays for the next call.
 * When handle_input returns -1, the reactor calls handle_close, which deletes the object.
 */
#include "Private_Util/Logging_Event_Handler.h"

#include <ace/Log_Record.h>
#include <ace/Reactor.h>

#include <cerrno>

#include "Private_Util/LogFrame.h"
#include "Private_Util/P2PLog_Server.h"
#include "platform/Clock.h"

namespace P2P {
namespace Util {

Logging_Event_Handler::Logging_Event_Handler(P2PLog_Server* server)
    : m_server(server), m_lastFrameMs(zv::platform::monotonicMs()) {}

Logging_Event_Handler::~Logging_Event_Handler() {}

ACE_HANDLE Logging_Event_Handler::get_handle() const { return m_peer.get_handle(); }

int Logging_Event_Handler::open(ACE_Reactor* reactor) {
  if (m_peer.enable(ACE_NONBLOCK) == -1) return -1;
  this->reactor(reactor);
  return reactor->register_handler(this, ACE_Event_Handler::READ_MASK);
}

int Logging_Event_Handler::handle_input(ACE_HANDLE) {
  char buffer[LogFrame::HEADER_SIZE + LogFrame::MAX_BODY];
  ssize_t n = m_peer.recv(buffer, sizeof buffer);
  if (n == 0) return -1;
  if (n < 0) return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR ? 0 : -1;
  m_pending.append(buffer, static_cast<size_t>(n));

  size_t offset = 0;
  ACE_Log_Record record;
  while (true) {
    size_t used = 0;
    LogFrame::ParseResult result = LogFrame::parse(m_pending.data() + offset, m_pending.size() - offset, &used, record);
    if (result == LogFrame::BAD) return -1;
    if (result == LogFrame::NEED_MORE) break;
    m_server->writer().writeToFile(record);
    // Only a whole frame renews this time, so a client that trickles bytes of an unfinished one
    // still ages towards the idle limit.
    m_lastFrameMs = zv::platform::monotonicMs();
    offset += used;
  }
  // Less than one frame remains: with 100 bytes pending and frames of 40, offset ends at 80 and 20
  // bytes stay.
  m_pending.erase(0, offset);
  return 0;
}

int Logging_Event_Handler::handle_close(ACE_HANDLE, ACE_Reactor_Mask) {
  m_peer.close();
  m_server->leave(this);
  delete this;
  return 0;
}

}  // namespace Util
}  // namespace P2P
