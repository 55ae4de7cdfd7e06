#ifndef ZV_SWITCH_DISTSPSTARTSTOPMANAGER_H
#define ZV_SWITCH_DISTSPSTARTSTOPMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "Private_System/P2P_Singleton.h"

class SourceStream;

namespace P2P {
namespace Switch {

// Queues the starts and stops of source points for its threads. For now it
// runs no thread: it only keeps the start requests it was given, so their
// ends can be taken back. Any thread; its own lock.
class DistSPStartStopManager {
 public:
  // Start kinds: a relay without local data, a relay with local data, a seed.
  enum { KIND_RELAY = 0, KIND_RELAY_WITH_DATA = 1, KIND_SEED = 2 };

  DistSPStartStopManager() {}
  virtual ~DistSPStartStopManager() {}
  static DistSPStartStopManager* instance();

  // Records the start of uuid's source point: 0 queued, 1 one of the same
  // kind is already queued, -1 for a null uuid or a stream (no source point
  // can take a stream yet; the caller keeps and releases it).
  int startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* stream);
  // Drops uuid's pending start; 0.
  int stopSP(const char* uuid);
  // Removes and appends to out the uuids of the start requests of the kind
  // (seed true: seed starts; false: relay starts) whose source point no
  // longer runs.
  void takeEndedRequests(bool seed, std::list<std::string>& out);
  // uuid's pending start counts as a relay start from now on.
  void markAsRelayRequest(const char* uuid);
  // Forgets every request; no thread to wait for.
  void fini();

 private:
  struct Request {
    uint16_t kind;
    bool relay;
  };

  DistSPStartStopManager(const DistSPStartStopManager&) = delete;
  DistSPStartStopManager& operator=(const DistSPStartStopManager&) = delete;

  ACE_Thread_Mutex lock_;
  std::map<std::string, Request> requests_;
};

typedef P2P::System::P2P_Singleton<DistSPStartStopManager, ACE_Recursive_Thread_Mutex>
    DistSPStartStopManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
