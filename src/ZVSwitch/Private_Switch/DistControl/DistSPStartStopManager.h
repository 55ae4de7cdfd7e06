#ifndef ZV_SWITCH_DISTSPSTARTSTOPMANAGER_H
#define ZV_SWITCH_DISTSPSTARTSTOPMANAGER_H

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Manager.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>

#include "Private_System/P2P_Singleton.h"

class SourceStream;

namespace P2P {
namespace Switch {

// Starts and stops source points on two threads of its own: a start thread
// and a stop thread, each fed by a FIFO, so that the callers (the seeding
// and relay tasks, the connector) never wait for a source lookup or for a
// source point's stop. It keeps a request table uuid -> {kind, second
// value, step, relay flag, state}. The threads start with the first
// request and end in fini. Any thread; one mutex guards the table and both
// queues and is never held while a source point or the manager is called.
class DistSPStartStopManager {
 public:
  // Start kinds: a relay without local data, a relay with local data, a seed.
  enum { KIND_RELAY = 0, KIND_RELAY_WITH_DATA = 1, KIND_SEED = 2 };
  // Request states.
  enum { REQ_QUEUED = 0, REQ_STARTED = 1, REQ_ENDED = 2 };

  DistSPStartStopManager();
  // fini.
  virtual ~DistSPStartStopManager();
  static DistSPStartStopManager* instance();

  // Queues the start of uuid's source point: 0 queued; 1 when a source
  // point of uuid exists (its connection part is told the play position
  // changed) or a start is already queued; -1 for a bad uuid or kind, after
  // fini began, for a stream (on-demand source points are not built here;
  // the caller keeps and releases it), or for a non-zero step that differs
  // from the step of a Source known locally (logged). value 1: the play
  // part is active. step 0: the Source's.
  int startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* stream);
  // Drops a queued start of uuid and queues the stop of its source point; 0.
  int stopSP(const char* uuid);
  // Removes and appends to out, once, the uuids of the start requests of
  // the kind (seed true: seed starts; false: relay starts) whose source
  // point no longer runs.
  void takeEndedRequests(bool seed, std::list<std::string>& out);
  // uuid's start request counts as a relay start from now on.
  void markAsRelayRequest(const char* uuid);
  // Queues a stop of every source point, sets the stop flag and waits for
  // both threads; queued starts are dropped. Without threads it stops them
  // on the calling thread. A later request starts the threads again. Not
  // from the manager's own threads nor the source-point pool's.
  void fini();

  // The state of uuid's request; -1 when there is none (tests).
  int getRequestState(const char* uuid);

 private:
  DistSPStartStopManager(const DistSPStartStopManager&) = delete;
  DistSPStartStopManager& operator=(const DistSPStartStopManager&) = delete;

  struct Request {
    uint16_t kind;
    int value;
    uint32_t step;
    bool relay;
    int state;
  };
  struct StopItem {
    std::string uuid;
    bool all;
  };

  // Spawns the threads when they do not run; under lock_.
  int ensureThreads();
  static ACE_THR_FUNC_RETURN startLoop(void* arg);
  static ACE_THR_FUNC_RETURN stopLoop(void* arg);
  void startOne(const std::string& uuid);
  // Looks the Source up, creates and starts the source point. True when it
  // was created but failed to start (the caller stops it).
  bool startCreated(const std::string& uuid, const Request& request);
  void stopOne(const std::string& uuid);
  // Stops and releases every source point of FloodSPManager.
  void stopAll();
  void setEnded(const std::string& uuid);

  ACE_Thread_Mutex lock_;
  ACE_Condition_Thread_Mutex startCond_;
  ACE_Condition_Thread_Mutex stopCond_;
  std::map<std::string, Request> requests_;
  std::deque<std::string> startQueue_;
  std::deque<StopItem> stopQueue_;
  // The uuid the start thread is creating, and whether a stop came for it.
  std::string starting_;
  bool startingStopped_;
  bool running_;
  bool stopping_;
  // Set once the start thread has ended: the stop thread may then end.
  bool startEnded_;
  // fini is running: no new request is taken.
  bool finishing_;
  ACE_thread_t startThread_;
  ACE_thread_t stopThread_;
  ACE_Thread_Manager threads_;
};

namespace testing {
// Where a seed's data lies (its file, package folder or slice folder), in
// place of the seeding side; null: none known.
typedef std::wstring (*SeedDataOf)(const std::string& uuid);
void setSeedDataOf(SeedDataOf fn);
}  // namespace testing

typedef P2P::System::P2P_Singleton<DistSPStartStopManager, ACE_Recursive_Thread_Mutex>
    DistSPStartStopManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
