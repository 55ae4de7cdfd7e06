#ifndef ZV_SWITCH_REMOTEMONITORTHREAD_H
#define ZV_SWITCH_REMOTEMONITORTHREAD_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Task.h>
#include <ace/Thread_Mutex.h>

#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_System/P2P_Singleton.h"
#include "Private_Util/ZVApp.h"

// The remote monitor of other nodes: one thread. For now the thread keeps
// its list and ends at once; polling and the console keys come later.
// setAddr, activate and fini run on the host's thread.
class RemoteMonitorThread : public ACE_Task_Base, public P2P::Util::ConsoleCmd {
 public:
  RemoteMonitorThread();
  ~RemoteMonitorThread() override;
  static RemoteMonitorThread* instance();

  // Replaces the monitored nodes.
  void setAddr(const std::vector<P2P::Network::Proto_Addr>& nodes);
  std::vector<P2P::Network::Proto_Addr> getAddr();

  int svc() override;
  // Stops the thread and waits for it.
  int fini() override;
  void run_cmd(char key) override {}

 private:
  RemoteMonitorThread(const RemoteMonitorThread&) = delete;
  RemoteMonitorThread& operator=(const RemoteMonitorThread&) = delete;

  bool stop_;
  std::vector<P2P::Network::Proto_Addr> nodes_;
  ACE_Thread_Mutex lock_;
};

typedef P2P::System::P2P_Singleton<RemoteMonitorThread, ACE_Recursive_Thread_Mutex> RemoteMonitorThreadSingleton;

namespace P2P {
namespace Switch {
namespace testing {
// Threads the monitor has run in this process.
int monitorRuns();
}  // namespace testing
}  // namespace Switch
}  // namespace P2P

#endif
