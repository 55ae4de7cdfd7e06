#ifndef ZV_STREAM_DISPATCHORSTOPER_H
#define ZV_STREAM_DISPATCHORSTOPER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_Stream/IdleThread.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace P2PStream {

// Stops the channels that no player needs any more, on a thread of its own.
// So far the thread only waits for fini. init and fini on the core's
// start-up thread.
class DispatchorStoper {
 public:
  DispatchorStoper();
  ~DispatchorStoper();
  static DispatchorStoper* instance();

  // Sets the running flag and starts the thread: 0, or -1 when the thread
  // cannot start.
  int init();
  // Clears the running flag and waits for the thread. 1.
  int fini();

 private:
  DispatchorStoper(const DispatchorStoper&) = delete;
  DispatchorStoper& operator=(const DispatchorStoper&) = delete;

  int running_;
  IdleThread thread_;
};

typedef P2P::System::P2P_Singleton<DispatchorStoper, ACE_Recursive_Thread_Mutex> DispatchorStoperSingleton;

}  // namespace P2PStream
}  // namespace P2P

#endif
