#ifndef ZV_STREAM_CHANNELSWITCH_H
#define ZV_STREAM_CHANNELSWITCH_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_Stream/IdleThread.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace P2PStream {

// Opens the channels that players ask for, on a thread of its own. So far
// the thread only waits for fini. init and fini on the core's start-up thread.
class ChannelSwitch {
 public:
  ChannelSwitch();
  ~ChannelSwitch();
  static ChannelSwitch* instance();

  // Clears the ready flag, sets the running flag and starts the thread: 0,
  // or -1 when the thread cannot start.
  int init();
  // Clears the running flag and waits for the thread. 0.
  int fini();

 private:
  ChannelSwitch(const ChannelSwitch&) = delete;
  ChannelSwitch& operator=(const ChannelSwitch&) = delete;

  bool running_;
  int ready_;
  IdleThread thread_;
};

typedef P2P::System::P2P_Singleton<ChannelSwitch, ACE_Recursive_Thread_Mutex> ChannelSwitchSingleton;

}  // namespace P2PStream
}  // namespace P2P

#endif
