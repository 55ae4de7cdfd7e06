#ifndef ZV_UTIL_LOGCLIENT_H
#define ZV_UTIL_LOGCLIENT_H

#include <ace/INET_Addr.h>
#include <ace/Log_Record.h>
#include <ace/SOCK_Stream.h>
#include <ace/Thread_Mutex.h>

#include <string>

namespace P2P {
namespace Util {

// The sending end of the log server: one TCP connection over IPv4, one frame
// per record. sendRecord may be called from any thread; frames never
// interleave. After more than three failed sends in a row it reconnects once.
class LogClient {
 public:
  LogClient(int port, const std::wstring& host);
  // Closes the connection.
  ~LogClient();

  // The server to reach at the next connect.
  void setAddress(int port, const std::wstring& host);
  // Blocking connect to the server address; 0 or -1.
  int connect();
  // Closes the connection (the client stays usable for connect).
  void close();
  // Sends one frame. Returns the bytes sent, or 0/-1 when the record is lost.
  int sendRecord(const ACE_Log_Record& record);

 private:
  int connectLocked();

  ACE_SOCK_Stream m_stream;
  int m_port;
  std::wstring m_host;
  int m_failures;
  bool m_disconnected;
  ACE_Thread_Mutex m_mutex;

  LogClient(const LogClient&) = delete;
  LogClient& operator=(const LogClient&) = delete;
};

}  // namespace Util
}  // namespace P2P

#endif
