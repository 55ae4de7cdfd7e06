#ifndef ZV_SWITCH_WINNAMEDPIPE_H
#define ZV_SWITCH_WINNAMEDPIPE_H

#include <ace/Thread_Mutex.h>
#include <ace/os_include/os_fcntl.h>

#include "Private_Switch/DistControl/InterProcessComm.h"

namespace P2P {
namespace Switch {

// The named-pipe channel to a local process. For now it opens no pipe.
class WinNamedPipe : public InterProcessComm {
 public:
  WinNamedPipe() : pipe_(ACE_INVALID_HANDLE) {}
  ~WinNamedPipe() override {}

  // ACE_INVALID_HANDLE (-1) while no pipe is open.
  ACE_HANDLE getHandle() const { return pipe_; }

 private:
  ACE_Thread_Mutex lock_;
  ACE_HANDLE pipe_;
};

}  // namespace Switch
}  // namespace P2P

#endif
