/*
 * Runs one source as a recurring task: the pool calls run, which lets a tick through once 50 ms
 * have passed and hands each step whose own period is over to the part that does the work. start
 * opens the buffer, starts the downloads of a non-seed role and only then joins the pool; stop
 * goes the other way, leaving the pool before the parts stop and the shared registries forget the
 * source. State, stop mark and pool mark are atomic because these calls come from different
 * threads. The part pointers are plain members, so they have to be set before the task is in the
 * pool.
 */
#include "Private_Switch/SourceController/FloodSourcePoint.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"
#include "Private_Switch/SourceController/FloodSPIndexDownload.h"
#include "Private_Switch/SourceController/FloodSPMessageHandler.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSPUploadBase.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<testing::FiniRecorder> g_finiRecorder{nullptr};

void noteFini(const char* registry, const std::string& uuid) {
  // The pointer is loaded once, so a recorder taken away by another thread between the test and
  // the call cannot turn the call into one through null.
  testing::FiniRecorder recorder = g_finiRecorder.load();
  if (recorder != nullptr) recorder(registry, uuid);
}

// start, the data-download step and onRoleChanged all ask here, so they agree on which roles do
// not download.
bool isSeedRole(int role) { return role == 5 || role == 6; }

// The source point whose tick this thread runs, null outside a tick.
thread_local const FloodSourcePoint* t_runningTask = nullptr;
}  // namespace

void testing::setFiniRecorder(FiniRecorder recorder) { g_finiRecorder.store(recorder); }

// Server contact, connection, data download, upload, buffer, play. The
// buffer writes what came every step: at link speed half a second of
// pieces is more than the piece store holds.
const unsigned int FloodSourcePoint::STEP_PERIOD_MS[STEP_COUNT] = {1000, 200, 50, 50, 50, 100};

FloodSourcePoint::FloodSourcePoint(const std::string& uuid)
    : uuid_(uuid),
      state_(STATE_NEW),
      closing_(false),
      stopped_(false),
      inPool_(false),
      dataDownload_(nullptr),
      upload_(nullptr),
      connection_(nullptr),
      buffer_(nullptr),
      indexDownload_(nullptr),
      handler_(nullptr),
      play_(nullptr),
      role_(nullptr),
      hasDC_(false),
      dcTracked_(false),
      designated_(false),
      dcIndex_(0),
      dcInfoMs_(0),
      lastRDCEx_(0),
      lastTrack_(0),
      lastReport_(0),
      lastRelay_(0),
      randomSeed_(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this))),
      lastTick_(0) {
  // Zero stands for "never ran": the first tick in the running state finds each step due at once,
  // whatever its period.
  for (int i = 0; i < STEP_COUNT; ++i) {
    lastStep_[i] = 0;
    stepRuns_[i] = 0;
  }
}

FloodSourcePoint::~FloodSourcePoint() {
  // The task must have left the pool before the object goes; the last
  // reference is never dropped on the pool's own worker while it runs us.
  stopTask();
  // A source point that was never stopped, for example because start failed, still has its buffer
  // stopped here; after stop the mark keeps the hook from being called twice.
  if (owned_.stopBuffer && !stopped_.load()) owned_.stopBuffer();
}

std::vector<P2P::Network::Proto_Addr> FloodSourcePoint::getRS() {
  ACE_Guard<ACE_Thread_Mutex> guard(dcLock_);
  return rs_;
}

void FloodSourcePoint::setRS(const std::vector<P2P::Network::Proto_Addr>& rs) {
  {
    // The lock covers only rs_. rdc_ is filled after it is released, which keeps dcLock_ a leaf.
    ACE_Guard<ACE_Thread_Mutex> guard(dcLock_);
    rs_ = rs;
  }
  std::vector<P2P::Network::Proto_Addr> copy(rs);
  rdc_.setRS(copy);
}

// -1 is not a seed role, so a source point without a role part starts its downloads and ticks them
// like a relay.
int FloodSourcePoint::getRoleState() { return role_ != nullptr ? role_->getRoleState() : -1; }

void FloodSourcePoint::setParts(FloodSPDataDownloadBase* dataDownload, FloodSPUploadBase* upload,
                                FloodSPConnectionBase* connection) {
  // These pointers are borrowed: owned_ stays as it was, so the destructor does not delete what is
  // set here.
  dataDownload_ = dataDownload;
  upload_ = upload;
  connection_ = connection;
}

void FloodSourcePoint::setDistParts(FloodSPBuffer* buffer, FloodSPIndexDownload* indexDownload,
                                    FloodSPMessageHandler* handler) {
  buffer_ = buffer;
  indexDownload_ = indexDownload;
  handler_ = handler;
}

void FloodSourcePoint::adoptParts(FloodSPParts& parts) {
  // Ownership moves into owned_ first and the plain pointers are then taken from it, so the
  // getters work the same for adopted and borrowed parts. The back pointers are set last, when a
  // part that looks through them finds the full set.
  owned_ = std::move(parts);
  buffer_ = owned_.buffer.get();
  indexDownload_ = owned_.indexDownload.get();
  dataDownload_ = owned_.dataDownload.get();
  upload_ = owned_.upload.get();
  connection_ = owned_.connection.get();
  play_ = owned_.play.get();
  role_ = owned_.role.get();
  handler_ = owned_.handler.get();
  if (indexDownload_ != nullptr) indexDownload_->setSourcePoint(this);
  if (handler_ != nullptr) handler_->setSourcePoint(this);
}

int FloodSourcePoint::start() {
  setState(STATE_INITIALISING);
  if (owned_.openBuffer && owned_.openBuffer() < 0) {
    ACE_ERROR((LM_ERROR, "[FloodSourcePoint::start]buffer cannot open its files, uuid:%C\n", uuid_.c_str()));
    setState(STATE_FAILED);
    return -1;
  }
  // Seeds hold what they have: their index and data download wait for a
  // change to relay.
  const int role = getRoleState();
  if (!isSeedRole(role)) {
    if (indexDownload_ != nullptr) indexDownload_->start();
    if (dataDownload_ != nullptr) dataDownload_->start();
  }
  // The state must be running before the pool has the task: a worker may call run at once, and run
  // does no step in another state.
  setState(STATE_RUNNING);
  SwitchServices* controller = switchServices();
  // Marked before the hand-over, so that a stopTask arriving right after the pool took the task
  // finds the mark and withdraws it. A refusal takes the mark back.
  inPool_.store(true);
  if (controller == nullptr || controller->startSPTask(this) < 0) {
    inPool_.store(false);
    ACE_ERROR((LM_ERROR, "[FloodSourcePoint::start]source-point pool takes no task, uuid:%C\n", uuid_.c_str()));
    setState(STATE_FAILED);
    return -1;
  }
  return 0;
}

void FloodSourcePoint::stopTask() {
  // The exchange lets one caller withdraw the task. Later calls, such as the destructor's after
  // stop, return here.
  if (!inPool_.exchange(false)) return;
  SwitchServices* controller = switchServices();
  if (controller != nullptr) controller->stopSPTask(this);
}

void FloodSourcePoint::stop() {
  if (stopped_.exchange(true)) return;
  setState(STATE_STOPPING);
  // The task goes first because its ticks call into the parts that are stopped next. The state
  // reaches stopped only after fini, so whoever reads it knows the registries were already told.
  stopTask();
  if (play_ != nullptr) play_->stop(true);
  if (connection_ != nullptr) connection_->stop();
  if (dataDownload_ != nullptr) dataDownload_->stop();
  if (indexDownload_ != nullptr) indexDownload_->stop();
  if (upload_ != nullptr) upload_->stop();
  if (owned_.stopBuffer) owned_.stopBuffer();
  fini();
  setState(STATE_STOPPED);
}

void FloodSourcePoint::fini() {
  // Before the node table forgets the source's nodes.
  sendExitNotices();
  const char* uuid = uuid_.c_str();
  NodeManager* nodes = NodeManager::instance();
  if (nodes != nullptr) nodes->removeSP(uuid);
  // Noted even when the registry has no instance, so a recorder sees the same four names in the
  // same order each time.
  noteFini("NodeManager", uuid_);
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  if (relation != nullptr) relation->removeSP(uuid);
  noteFini("FloodLinkRelation", uuid_);
  ConnLinkManager* links = ConnLinkManager::instance();
  if (links != nullptr) links->removeSP(uuid);
  noteFini("ConnLinkManager", uuid_);
  DataFlowManager* flows = DataFlowManager::instance();
  if (flows != nullptr) flows->removeSP(uuid_);
  noteFini("DataFlowManager", uuid_);
}

int FloodSourcePoint::run() {
  const uint64_t now = zv::platform::monotonicMs();
  // With the last tick at 1000, a call at 1030 returns here and one at 1050 goes on.
  if (lastTick_ != 0 && now - lastTick_ < TICK_MS) return 0;
  lastTick_ = now;
  if (getState() != STATE_RUNNING) return 0;
  // Saved and put back rather than cleared, so that a run nested inside another source point's
  // tick leaves the outer mark intact.
  const FloodSourcePoint* outer = t_runningTask;
  t_runningTask = this;
  // Until a peer is linked, the server contact and the connection steps
  // run at every tick: each answer (RDCs, a DC, relay candidates, a link's
  // next stage) is taken up at once instead of a period later. What they
  // send keeps its own periods.
  ConnLinkManager* links = ConnLinkManager::instance();
  const bool searching = (links != nullptr && links->getCmdLinkSize(uuid_.c_str(), false) == 0) ||
                         (connection_ != nullptr && connection_->getTryingCount() > 0);
  for (int step = 0; step < STEP_COUNT; ++step) {
    const bool hurry = searching && (step == STEP_SERVER || step == STEP_CONNECTION);
    // Example: the connection step last ran at 1000. While searching it is due again at 1050,
    // otherwise at 1200.
    if (lastStep_[step] != 0 && now - lastStep_[step] < (hurry ? TICK_MS : STEP_PERIOD_MS[step])) continue;
    // The stamp is the time the tick began, so a slow step does not push its own next run further
    // away.
    lastStep_[step] = now;
    runStep(step);
  }
  t_runningTask = outer;
  return 0;
}

bool FloodSourcePoint::onOwnTask() const { return t_runningTask == this; }

void FloodSourcePoint::runStep(int step) {
  // Counts the dispatch, not the work: the number grows even when the part is missing or a seed
  // skips its download.
  ++stepRuns_[step];
  switch (step) {
    case STEP_SERVER:
      serverStep();
      break;
    case STEP_CONNECTION:
      if (connection_ != nullptr) connection_->tick();
      break;
    case STEP_DATA_DOWNLOAD:
      if (dataDownload_ != nullptr && !isSeedRole(getRoleState())) dataDownload_->tick();
      break;
    case STEP_UPLOAD:
      if (upload_ != nullptr) upload_->tick();
      break;
    case STEP_BUFFER:
      if (owned_.flushBuffer) owned_.flushBuffer();
      break;
    case STEP_PLAY:
      if (play_ != nullptr) play_->tick();
      break;
  }
}

std::wstring FloodSourcePoint::getTaskName() { return L"FloodSourcePoint " + zv::platform::fromUtf8(uuid_); }

void FloodSourcePoint::onRoleChanged(int oldRole, int newRole) {
  // The buffer learns the new role before any download starts or stops. A change from 5 to 6 does
  // nothing beyond this line, while 6 to 4 goes on to start the index and data downloads.
  if (owned_.bufferRole) owned_.bufferRole(newRole);
  if (isSeedRole(newRole) && !isSeedRole(oldRole)) {
    if (dataDownload_ != nullptr) dataDownload_->stop();
    if (indexDownload_ != nullptr) indexDownload_->stop();
  } else if (newRole == 4 && isSeedRole(oldRole)) {
    if (indexDownload_ != nullptr) indexDownload_->start();
    if (dataDownload_ != nullptr) dataDownload_->start();
  } else if (newRole == 0 && (oldRole == 1 || oldRole == 3)) {
    P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
    const bool portalNode = node != nullptr && (node->getType() & P2P::Network::NodeInformation::TYPE_PORTAL) != 0;
    // The stop runs on the stopper's thread: the setter may be our own task.
    DistSPStartStopManager* stopper = DistSPStartStopManager::instance();
    if (portalNode && stopper != nullptr) stopper->stopSP(uuid_.c_str());
  }
}

}  // namespace Switch
}  // namespace P2P
