#ifndef ZV_UTIL_LOGTHREADEXIT_H
#define ZV_UTIL_LOGTHREADEXIT_H

#include <ace/Thread_Manager.h>

namespace P2P {
namespace Util {

class LogCallback;

// Detaches a managed thread from the log callback when the thread ends.
// Created by LogCallback::attachToThread and owned by the thread's ACE
// descriptor, which runs apply on the ending thread and then deletes it.
class LogThreadExit : public ACE_At_Thread_Exit {
 public:
  // callback must stay alive until apply has run (it counts this thread).
  explicit LogThreadExit(LogCallback* callback);
  ~LogThreadExit() override;

 protected:
  void apply() override;

 private:
  LogCallback* m_callback;
};

}  // namespace Util
}  // namespace P2P

#endif
