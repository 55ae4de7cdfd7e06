#ifndef ZV_UTIL_P2PLOG_SERVER_H
#define ZV_UTIL_P2PLOG_SERVER_H

#include <ace/Manual_Event.h>
#include <ace/Reactor.h>
#include <ace/Task.h>
#include <ace/Thread_Mutex.h>

namespace P2P {
namespace Util {

// The local log server: one task thread running a reactor that accepts log
// clients on 127.0.0.1 and writes each client's records to the log files, one
// writer per connection. Started and stopped by P2PLog only.
class P2PLog_Server : public ACE_Task_Base {
 public:
  P2PLog_Server();
  // Deletes the reactor, which closes the acceptor and every connection.
  // REQUIRES: the task thread has ended.
  ~P2PLog_Server() override;

  // Task thread: opens the listener on m_port, reports the result to
  // waitListening, then runs the reactor until endLoop. -1 when the listener fails.
  int svc() override;
  // Creates the reactor and the acceptor on 127.0.0.1:port. -1 when a reactor
  // exists already or the port cannot be opened. Runs on the task thread.
  virtual int openListener(unsigned short port);

  // Blocks until svc has tried to open the listener; its result (0 or -1).
  int waitListening();
  // Ends the reactor loop, also when svc has not reached it yet. Any thread.
  void endLoop();

  ACE_Thread_Mutex m_mutex;
  unsigned short m_port;
  ACE_Reactor* m_reactor;

 private:
  ACE_Manual_Event m_listened;
  int m_listenResult;
  bool m_stopRequested;
};

}  // namespace Util
}  // namespace P2P

#endif
