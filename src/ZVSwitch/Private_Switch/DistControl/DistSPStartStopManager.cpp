/*
 * Takes start and stop requests for source points from its callers and carries them out on two
 * worker threads. startSP records a request in requests_ and queues its uuid; the start thread
 * runs startOne, which looks the Source up and creates the source point through FloodSPManager.
 * stopSP feeds stopQueue_, which the stop thread works off with stopOne. A request goes from
 * queued to started to ended, until takeEndedRequests hands it out and removes it. fini must join
 * the start thread before it queues the stop of everything.
 */
#include "Private_Switch/DistControl/DistSPStartStopManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <atomic>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

namespace {
// When set, this replaces the seeding side's lookup in seedData. It is atomic because the start
// thread reads it while another thread may set it.
std::atomic<testing::SeedDataOf> g_seedDataOf{nullptr};

// A seed's data as the seeding side knows it.
std::wstring seedData(const std::string& uuid) {
  testing::SeedDataOf fn = g_seedDataOf.load();
  if (fn != nullptr) return fn(uuid);
  std::wstring out;
  DistController* dist = DistController::instance();
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  if (seed == nullptr || seed->getFullNameBySHA(uuid.c_str(), out) != 0) out.clear();
  return out;
}

// The role a start of kind begins with: seeds 6 on CDS nodes, else 5; relays 4.
int roleOfKind(uint16_t kind) {
  if (kind != DistSPStartStopManager::KIND_SEED) return 4;
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  const bool cds = node != nullptr && (node->getType() & P2P::Network::NodeInformation::TYPE_CDS) != 0;
  return cds ? 6 : 5;
}

// A file source point always takes its Source's piece step: peers with
// another step would never line up their piece indexes with ours.
bool stepFits(const char* where, const char* uuid, uint32_t asked, uint32_t own) {
  // An asked step of 0 means the source's own. With an own step of 16, asking 0 or 16 passes and
  // asking 8 is refused.
  if (asked == 0 || asked == own) return true;
  ACE_ERROR((LM_ERROR, "[DistSPStartStopManager::%C]step %u differs from the source's step %u, refused, uuid:%C\n",
             where, asked, own, uuid));
  return false;
}
}  // namespace

void testing::setSeedDataOf(SeedDataOf fn) { g_seedDataOf.store(fn); }

DistSPStartStopManager* DistSPStartStopManager::instance() { return DistSPStartStopManagerSingleton::getInstance(); }

DistSPStartStopManager::DistSPStartStopManager()
    : startCond_(lock_),
      stopCond_(lock_),
      startingStopped_(false),
      running_(false),
      stopping_(false),
      startEnded_(false),
      finishing_(false),
      startThread_(0),
      stopThread_(0) {}

DistSPStartStopManager::~DistSPStartStopManager() { fini(); }

// New threads block on lock_ until the caller lets go of it, so they find its item already queued.
int DistSPStartStopManager::ensureThreads() {
  if (running_) return 0;
  // Clears what an earlier fini left set; with the old flags the new threads would end at once.
  stopping_ = false;
  startEnded_ = false;
  if (threads_.spawn(&DistSPStartStopManager::startLoop, this, THR_NEW_LWP | THR_JOINABLE, &startThread_) == -1) {
    ACE_ERROR((LM_ERROR, "[DistSPStartStopManager::ensureThreads]start thread cannot be spawned\n"));
    return -1;
  }
  if (threads_.spawn(&DistSPStartStopManager::stopLoop, this, THR_NEW_LWP | THR_JOINABLE, &stopThread_) == -1) {
    ACE_ERROR((LM_ERROR, "[DistSPStartStopManager::ensureThreads]stop thread cannot be spawned\n"));
    // The start thread must not stay without a stop thread. It needs lock_ to see stopping_, so
    // the lock is released for the join and taken again for the caller's guard.
    stopping_ = true;
    startCond_.broadcast();
    lock_.release();
    threads_.join(startThread_);
    lock_.acquire();
    return -1;
  }
  running_ = true;
  return 0;
}

int DistSPStartStopManager::startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* stream) {
  if (!isSourceUuidShape(uuid) || kind > KIND_SEED) return -1;
  if (stream != nullptr) {
    ACE_ERROR((LM_ERROR, "[DistSPStartStopManager::startSP]no on-demand source point here, uuid:%C\n", uuid));
    return -1;
  }
  FloodSPManager* manager = FloodSPManager::instance();
  FloodSPSmartPt handle;
  if (manager != nullptr && manager->getSP(uuid, handle) == 0) {
    FloodSPConnectionBase* connection = handle->getConnection();
    if (connection != nullptr) connection->onPlayPositionChanged();
    return 1;
  }
  // Known here without asking anyone: its step is checked at once.
  SwitchServices* controller = switchServices();
  P2P::Network::Source source;
  // A Source not known locally skips this check; startCreated compares the steps again after its
  // own lookup.
  if (step != 0 && controller != nullptr && controller->findSourceInformation(nullptr, uuid, true, source, true) == 0 &&
      source.isValid() && !stepFits("startSP", uuid, step, source.getStep()))
    return -1;
  Guard guard(lock_);
  if (finishing_) return -1;
  auto found = requests_.find(uuid);
  // A started or ended record does not count as a duplicate: it is overwritten below, so the same
  // uuid can be started again.
  if (found != requests_.end() && found->second.state == REQ_QUEUED) return 1;
  if (ensureThreads() < 0) return -1;
  // The relay flag follows from kind: 0 and 1 give true, the seed kind 2 gives false.
  requests_[uuid] = Request{kind, value, step, kind != KIND_SEED, REQ_QUEUED};
  startQueue_.push_back(uuid);
  startCond_.signal();
  return 0;
}

int DistSPStartStopManager::stopSP(const char* uuid) {
  if (uuid == nullptr) return 0;
  Guard guard(lock_);
  auto found = requests_.find(uuid);
  // The uuid stays in startQueue_, where startOne later finds no queued record and returns. If
  // startSP queues it again before that, the first of the two entries starts it and the second
  // finds it already started.
  if (found != requests_.end() && found->second.state == REQ_QUEUED) requests_.erase(found);
  // The start thread is creating it: the stop may come before it exists.
  if (starting_ == uuid) startingStopped_ = true;
  // During fini no single stop is queued, since fini's own item stops every source point.
  if (finishing_ || ensureThreads() < 0) return 0;
  stopQueue_.push_back(StopItem{uuid, false});
  stopCond_.signal();
  return 0;
}

// Works in two passes under lock_: the first takes records already marked ended, the second
// removes started ones whose source point turned out to be stopping or gone.
void DistSPStartStopManager::takeEndedRequests(bool seed, std::list<std::string>& out) {
  std::list<std::string> started;
  std::string starting;
  {
    Guard guard(lock_);
    starting = starting_;
    for (auto it = requests_.begin(); it != requests_.end();) {
      // Equal flags mean the other kind: a relay record (true) is skipped when seeds are asked for
      // (true), a seed record (false) when relays are.
      if (it->second.relay == seed) {
        ++it;
        continue;
      }
      if (it->second.state == REQ_ENDED) {
        out.push_back(it->first);
        it = requests_.erase(it);
        continue;
      }
      if (it->second.state == REQ_STARTED) started.push_back(it->first);
      ++it;
    }
  }
  // The manager is asked without our lock held.
  FloodSPManager* manager = FloodSPManager::instance();
  std::list<std::string> ended;
  for (const std::string& uuid : started) {
    FloodSPSmartPt handle;
    if (manager != nullptr && manager->getSP(uuid.c_str(), handle) == 0) {
      if (handle->getState() >= FloodSourcePoint::STATE_STOPPING) ended.push_back(uuid);
    } else if (uuid != starting) {
      // The one the start thread is creating does not exist yet.
      ended.push_back(uuid);
    }
  }
  Guard guard(lock_);
  for (const std::string& uuid : ended) {
    auto it = requests_.find(uuid);
    // The table may have changed while the lock was free: the request may be gone, queued again or
    // turned into a relay request, so it is checked afresh.
    if (it == requests_.end() || it->second.state != REQ_STARTED || it->second.relay == seed) continue;
    requests_.erase(it);
    out.push_back(uuid);
  }
}

void DistSPStartStopManager::markAsRelayRequest(const char* uuid) {
  if (uuid == nullptr) return;
  Guard guard(lock_);
  auto found = requests_.find(uuid);
  if (found != requests_.end()) found->second.relay = true;
}

int DistSPStartStopManager::getRequestState(const char* uuid) {
  if (uuid == nullptr) return -1;
  Guard guard(lock_);
  auto found = requests_.find(uuid);
  return found != requests_.end() ? found->second.state : -1;
}

// Marks the record instead of erasing it, so that takeEndedRequests can still report it. A uuid
// without a record is ignored.
void DistSPStartStopManager::setEnded(const std::string& uuid) {
  Guard guard(lock_);
  auto found = requests_.find(uuid);
  if (found != requests_.end()) found->second.state = REQ_ENDED;
}

void DistSPStartStopManager::fini() {
  {
    Guard guard(lock_);
    if (!running_) {
      requests_.clear();
      startQueue_.clear();
      // stopAll reaches setEnded, which takes lock_. The mutex is not recursive, so it has to be
      // free by then.
      guard.release();
      // No thread ran: the source points others created stop here.
      stopAll();
      return;
    }
    // finishing_ turns new starts away while lock_ is free for the joins; stopping_ makes the
    // start loop end.
    finishing_ = true;
    stopping_ = true;
    startQueue_.clear();
    startCond_.broadcast();
  }
  // The start thread ends first, so the stop of every source point comes
  // after the last one it created.
  threads_.join(startThread_);
  {
    Guard guard(lock_);
    startEnded_ = true;
    // Goes behind the stops already queued, which the stop thread still works off before it ends.
    stopQueue_.push_back(StopItem{std::string(), true});
    stopCond_.broadcast();
  }
  threads_.join(stopThread_);
  Guard guard(lock_);
  running_ = false;
  finishing_ = false;
  stopQueue_.clear();
  // Requests that got as far as started stay as ended records for a later takeEndedRequests;
  // queued ones never ran and are dropped.
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (it->second.state == REQ_QUEUED) {
      it = requests_.erase(it);
    } else {
      it->second.state = REQ_ENDED;
      ++it;
    }
  }
}

ACE_THR_FUNC_RETURN DistSPStartStopManager::startLoop(void* arg) {
  DistSPStartStopManager* self = static_cast<DistSPStartStopManager*>(arg);
  for (;;) {
    std::string uuid;
    {
      Guard guard(self->lock_);
      while (!self->stopping_ && self->startQueue_.empty()) self->startCond_.wait();
      // Tested before the queue is read, so uuids still waiting are not started once fini has
      // begun.
      if (self->stopping_) break;
      uuid = self->startQueue_.front();
      self->startQueue_.pop_front();
    }
    self->startOne(uuid);
  }
  return 0;
}

ACE_THR_FUNC_RETURN DistSPStartStopManager::stopLoop(void* arg) {
  DistSPStartStopManager* self = static_cast<DistSPStartStopManager*>(arg);
  for (;;) {
    StopItem item;
    {
      Guard guard(self->lock_);
      while (self->stopQueue_.empty() && !(self->stopping_ && self->startEnded_)) self->stopCond_.wait();
      // The loop ends on an empty queue only, so the stop of everything is never skipped.
      if (self->stopQueue_.empty()) break;
      item = self->stopQueue_.front();
      self->stopQueue_.pop_front();
    }
    if (item.all)
      self->stopAll();
    else
      self->stopOne(item.uuid);
  }
  return 0;
}

// The uuids are gathered first because stopOne releases source points from the manager as it goes.
void DistSPStartStopManager::stopAll() {
  std::list<std::string> uuids;
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager != nullptr) manager->getAllSPUUID(uuids);
  for (const std::string& uuid : uuids) stopOne(uuid);
}

void DistSPStartStopManager::startOne(const std::string& uuid) {
  Request request;
  {
    Guard guard(lock_);
    auto found = requests_.find(uuid);
    // Cancelled by a stop before we came to it.
    if (found == requests_.end() || found->second.state != REQ_QUEUED) return;
    // The state and starting_ change under one hold of lock_, so stopSP finds either a queued
    // record to erase or a creation in progress to flag.
    found->second.state = REQ_STARTED;
    request = found->second;
    starting_ = uuid;
    startingStopped_ = false;
  }
  const bool stopped = startCreated(uuid, request);
  {
    Guard guard(lock_);
    starting_.clear();
    if (!stopped && !startingStopped_) return;
  }
  // A stop that came while we created it may have found nothing to stop.
  stopOne(uuid);
}

// Failures up to the creation mark the request ended here; a failed start returns true and leaves
// that to stopOne.
bool DistSPStartStopManager::startCreated(const std::string& uuid, const Request& request) {
  FloodSPConfig config;
  config.uuid = uuid;
  SwitchServices* controller = switchServices();
  if (controller == nullptr || controller->findSourceInformation(nullptr, uuid.c_str(), false, config.source) != 0 ||
      !config.source.isValid()) {
    ACE_ERROR((LM_ERROR, "[DistSPStartStopManager::startOne]source not found, uuid:%C\n", uuid.c_str()));
    setEnded(uuid);
    return false;
  }
  if (!stepFits("startOne", uuid.c_str(), request.step, config.source.getStep())) {
    setEnded(uuid);
    return false;
  }
  config.playValue = request.value;
  config.bufferKind = 0;
  config.roleCode = roleOfKind(request.kind);
  config.step = config.source.getStep();
  if (request.kind == KIND_SEED) config.fullName = seedData(uuid);
  FloodSPManager* manager = FloodSPManager::instance();
  FloodSPSmartPt handle;
  const int created = manager != nullptr ? manager->createSPInternal(config, handle) : -1;
  if (created < 0) {
    ACE_ERROR((LM_ERROR, "[DistSPStartStopManager::startOne]source point cannot be created, uuid:%C\n", uuid.c_str()));
    setEnded(uuid);
    return false;
  }
  // A positive result from createSPInternal skips the start and counts as success here.
  if (created == 0 && handle->start() < 0) {
    // Our handle is given up before the caller's stopOne stops and releases the source point.
    handle.reset(nullptr);
    return true;
  }
  return false;
}

// Also runs for a uuid without a source point; then it just marks the request ended.
void DistSPStartStopManager::stopOne(const std::string& uuid) {
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager != nullptr) {
    FloodSPSmartPt handle;
    if (manager->getSP(uuid.c_str(), handle) == 0) {
      handle->stop();
      manager->releaseSP(uuid.c_str(), false);
    }
  }
  setEnded(uuid);
}

}  // namespace Switch
}  // namespace P2P
