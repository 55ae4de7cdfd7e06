#ifndef ZV_SWITCH_DISTRELAY_H
#define ZV_SWITCH_DISTRELAY_H

#include <ace/Thread_Mutex.h>

#include <set>
#include <string>
#include <vector>

namespace P2P {
namespace Switch {

// The relay side of the distribution engine, owned by the distribution
// controller (DistController::getDistRelay). For now the answers of a relay
// that has had no request: no dedicated synchronising CDS nodes, no request
// type. Any thread.
class DistRelay {
 public:
  DistRelay() {}
  virtual ~DistRelay() {}

  // 0. Host thread.
  int init() { return 0; }
  void fini() {}

  // Adds the uuid's dedicated synchronising CDS node uuids (none yet).
  void getDedicatedSyncCDS(const std::string& uuid, std::set<std::string>& out);
  // Adds the uuids this relay is downloading (none yet).
  void getDownloadingSrc(std::set<std::string>& out);
  // The type of the uuid's latest request; -1 when none.
  int getRequestType(const std::string& uuid);
  // Ends the uuid's download (completed: it finished; dropData: its data
  // goes too). For now it only records the call.
  void downloadFinished(const char* uuid, bool completed, bool dropData);

  // The downloadFinished calls so far, oldest first.
  struct FinishedCall {
    std::string uuid;
    bool completed;
    bool dropData;
    bool onMessageLoop;  // made on a message-manager thread
  };
  std::vector<FinishedCall> finishedCalls();

 private:
  DistRelay(const DistRelay&) = delete;
  DistRelay& operator=(const DistRelay&) = delete;

  ACE_Thread_Mutex lock_;
  std::vector<FinishedCall> finished_;
};

}  // namespace Switch
}  // namespace P2P

#endif
