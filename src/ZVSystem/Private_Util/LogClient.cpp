#include "Private_Util/LogClient.h"

#include <ace/Guard_T.h>
#include <ace/SOCK_Connector.h>

#include "Private_Util/LogFrame.h"
#include "platform/Utf.h"

namespace P2P {
namespace Util {

LogClient::LogClient(int port, const std::wstring& host)
    : m_port(port), m_host(host), m_failures(0), m_disconnected(false) {}

LogClient::~LogClient() { m_stream.close(); }

void LogClient::setAddress(int port, const std::wstring& host) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  m_port = port;
  m_host = host;
}

int LogClient::connect() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  return connectLocked();
}

int LogClient::connectLocked() {
  // IPv4 on purpose: with this ACE "localhost" would otherwise resolve to ::1.
  ACE_INET_Addr addr;
  if (addr.set(static_cast<u_short>(m_port), zv::platform::toUtf8(m_host).c_str(), 1, AF_INET) != 0) return -1;
  m_stream.close();
  ACE_SOCK_Connector connector;
  return connector.connect(m_stream, addr);
}

void LogClient::close() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  m_stream.close();
}

int LogClient::sendRecord(const ACE_Log_Record& record) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  int result = -1;
  if (m_disconnected) {
    ++m_failures;
  } else {
    std::string frame;
    LogFrame::encode(record, frame);
    ssize_t sent = m_stream.send_n(frame.data(), frame.size());
    result = sent > 0 ? static_cast<int>(sent) : static_cast<int>(sent < 0 ? -1 : 0);
    if (result <= 0)
      ++m_failures;
    else
      m_failures = 0;
  }
  if (m_failures > 3) {
    if (!m_disconnected) {
      m_stream.close();
      m_disconnected = true;
    }
    if (connectLocked() == 0) m_disconnected = false;
    m_failures = 0;
  }
  return result;
}

}  // namespace Util
}  // namespace P2P
