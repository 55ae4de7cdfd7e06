#ifndef ZV_STREAM_SOCKETSTREAM_H
#define ZV_STREAM_SOCKETSTREAM_H

#include "Private_Stream/Stream.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <mutex>

namespace P2P {
namespace P2PStream {

// A byte stream over one TCP socket: listens and accepts (the media service's
// player socket), or connects to an origin server, and reads and writes with
// retries and a status other code inspects. One thread reads and writes;
// shutdown and getStatus may be called from any other thread.
class SocketStream : public Stream {
 public:
  SocketStream();
  virtual ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Fills all length bytes or fails (-1: status 4, the data socket closed).
  // A time-out of 180 s or more is a long read toward an origin: an expired
  // wait fails it with {20, 2100}. A shorter one (a watch of a player) goes
  // on after an expired wait.
  int read(char* buffer, int length, ACE_Time_Value timeout) override;
  // Writes all length bytes or fails (-1: status 5, the data socket closed),
  // also after 180 s without progress.
  int write(const char* buffer, int length) override;
  virtual int getStatus();

  // 1, or -1 with the last error {10, system error}.
  int listen(ACE_INET_Addr address);
  // A connection taken within 10 ms, or null; the caller owns it.
  SocketStream* accept();
  // 1, or -1 with status 1 and the last error {10, system error}.
  int connect(ACE_INET_Addr address, ACE_Time_Value timeout);
  void closeSocket();
  // Makes every read and write step fail from now on; a receive already
  // waiting returns at once. For an explicit stop only.
  void shutdown();

  ACE_INET_Addr peerAddress() const { return m_peerAddr; }
  ACE_INET_Addr listenAddress() const { return m_listenAddr; }
  ACE_HANDLE handle() const { return m_stream.get_handle(); }

  // Test seam: the next count receive steps of any stream fail with errno err
  // before touching the socket (errors a loopback peer cannot produce).
  static void failNextReceives(int err, int count);

 private:
  enum WaitResult { WAIT_READY, WAIT_EXPIRED, WAIT_STOPPED, WAIT_ERROR };
  // Waits for the data socket on the clock seam, in short slices so that the
  // shutdown flag and advanceClock are seen.
  WaitResult waitFor(short events, uint64_t ms);
  // One receive or send step: bytes, 0, or -1 with errno set.
  ssize_t receiveStep(char* buffer, int length, uint64_t waitMs);
  ssize_t sendStep(const char* buffer, int length, uint64_t waitMs);
  void closeData();

  ACE_SOCK_Acceptor m_acceptor;
  ACE_SOCK_Connector m_connector;
  ACE_SOCK_Stream m_stream;
  ACE_INET_Addr m_peerAddr;
  std::atomic<int> m_status;
  ACE_INET_Addr m_listenAddr;
  std::atomic<int> m_shutdown;
  ACE_Thread_Mutex m_acceptLock;
  // Keeps shutdown from touching a descriptor the reading thread closes.
  std::mutex m_handleLock;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
