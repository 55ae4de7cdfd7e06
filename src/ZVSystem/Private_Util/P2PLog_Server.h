#ifndef ZV_UTIL_P2PLOG_SERVER_H
#define ZV_UTIL_P2PLOG_SERVER_H

#include <ace/Manual_Event.h>
#include <ace/Reactor.h>
#include <ace/Task.h>
#include <ace/Thread_Mutex.h>
#include <ace/Timer_Heap.h>

#include <cstdint>
#include <set>

#include "Private_Util/LogFileWriter.h"

namespace P2P {
namespace Util {

class Logging_Acceptor;
class Logging_Event_Handler;

// The local log server: one task thread running an epoll reactor of its own
// that accepts log clients on 127.0.0.1 and writes their records to the log
// files. All connections of one run share one writer, so "LogTrunc" empties
// a file at most once per run, before the run's first record in it, and never
// what a client of this run wrote. A connection without a complete frame for
// IDLE_CLOSE_MS (clock seam) is closed; at most m_maxClients are served at
// once, and the next is accepted and closed at once with a log line.
// Started and stopped by P2PLog only.
class P2PLog_Server : public ACE_Task_Base {
 public:
  static constexpr int DEFAULT_MAX_CLIENTS = 256;
  static constexpr uint64_t IDLE_CLOSE_MS = 30000;

  // Reads the writer's "Log" settings; call on the thread that loaded them.
  P2PLog_Server();
  // Deletes the reactor and its timer queue.
  // REQUIRES: the task thread has ended (it closes every connection on its way out).
  ~P2PLog_Server() override;

  // Task thread: opens the listener on m_port, reports the result to
  // waitListening, then runs the reactor until endLoop, and closes the
  // acceptor and every connection. -1 when the listener fails.
  int svc() override;
  // Creates the reactor and the acceptor on 127.0.0.1:port. -1 when a reactor
  // exists already or the port cannot be opened. Runs on the task thread.
  virtual int openListener(unsigned short port);

  // Blocks until svc has tried to open the listener; its result (0 or -1).
  int waitListening();
  // Ends the reactor loop, also when svc has not reached it yet. Any thread.
  void endLoop();

  // Server thread only, for the acceptor and the connections.
  // Enters a new connection; false (not entered) when m_maxClients are served.
  bool admit(Logging_Event_Handler* client);
  // A connection leaves (from its handle_close).
  void leave(Logging_Event_Handler* client);
  // The acceptor has closed for good (from its handle_close).
  void acceptorClosed() { m_acceptor = nullptr; }
  LogFileWriter& writer() { return m_writer; }

  // The idle sweep, every second of the clock seam. 0.
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;
  // A clock advance woke the reactor so it looks at its timers again. 0.
  int handle_exception(ACE_HANDLE handle) override;

  ACE_Thread_Mutex m_mutex;
  unsigned short m_port;
  ACE_Reactor* m_reactor;
  // Set before activation; non-positive means DEFAULT_MAX_CLIENTS.
  int m_maxClients;

 private:
  void closeIdle();
  void closeAll();
  static void wakeOnClockAdvance(void* unused);

  ACE_Manual_Event m_listened;
  int m_listenResult;
  bool m_stopRequested;
  // The reactor's timers read the clock seam; owned here, deleted after the reactor.
  ACE_Timer_Heap* m_timers;
  Logging_Acceptor* m_acceptor;
  std::set<Logging_Event_Handler*> m_clients;
  LogFileWriter m_writer;

  P2PLog_Server(const P2PLog_Server&) = delete;
  P2PLog_Server& operator=(const P2PLog_Server&) = delete;
};

}  // namespace Util
}  // namespace P2P

#endif
