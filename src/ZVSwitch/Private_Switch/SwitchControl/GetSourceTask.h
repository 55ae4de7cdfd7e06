#ifndef ZV_SWITCH_GETSOURCETASK_H
#define ZV_SWITCH_GETSOURCETASK_H

#include <ace/Task.h>

#include <atomic>
#include <string>

namespace P2P {
namespace Switch {

class Persistence;

// One background fetch of a source the web store lacks: its own thread asks
// the store (which fetches from the web server and keeps what it got), then
// sets its done flag. The controller owns the task, keeps it in its pending
// list and deletes it only after wait(); the store must outlive the task.
class GetSourceTask : public ACE_Task_Base {
 public:
  GetSourceTask(Persistence* store, const std::string& uuid);

  // Starts the one thread: 0, or -1 when it cannot be had.
  int start();
  int svc() override;

  bool isDone() const { return done_.load(); }
  const std::string& getUUID() const { return uuid_; }

 private:
  Persistence* store_;  // not owned
  std::string uuid_;
  std::atomic<bool> done_;
};

}  // namespace Switch
}  // namespace P2P

#endif
