#include "Private_Switch/DistRelay/DistRelay.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <sys/stat.h>

#include <algorithm>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/Cmd/CmdCDSRegister.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/ThreadRole.h"
#include "Private_System/TimeElapsed.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;
using P2P::Network::Proto_Addr;

const int SP_STATE_STOPPING = 4;

bool relayRole(int roleState) { return roleState == 2 || roleState == 4; }

DistSeed* seedSide() {
  DistController* dist = DistController::instance();
  return dist != nullptr ? dist->getSeed() : nullptr;
}

bool isFolder(const std::wstring& path) {
  struct stat st;
  return ::stat(zv::platform::toUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::wstring& path) {
  struct stat st;
  return ::stat(zv::platform::toUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<Proto_Addr> firstRsList() {
  std::list<std::vector<Proto_Addr> > all;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getAllRS(all);
  return all.empty() ? std::vector<Proto_Addr>() : all.front();
}

}  // namespace

DistRelay::DistRelay() : running_(false), taskStarted_(false) {
  checkRegistered_.ms = CHECK_REGISTERED_MS;
  checkStart_.ms = CHECK_SP_START_MS;
  register_.ms = CDS_REGISTER_MS;
  pvCheck_.ms = PV_CHECK_MS;
  syncLinks_.ms = SYNC_LINK_MS;
}

DistRelay::~DistRelay() {}

uint64_t DistRelay::nowMs() {
  const ACE_Time_Value at = P2P::System::SystemTimer::gettimeofday();
  return static_cast<uint64_t>(at.sec()) * 1000u + static_cast<uint64_t>(at.usec() / 1000);
}

bool DistRelay::due(Period& period, const ACE_Time_Value& at) {
  if (!P2P::System::isTimeElapsedAt(at, period.last, period.ms)) return false;
  period.last = at;
  return true;
}

int DistRelay::init() {
  {
    Guard guard(lock_);
    const ACE_Time_Value at = P2P::System::SystemTimer::gettimeofday();
    checkRegistered_.last = at;
    checkStart_.last = at;
    register_.last = at;
    pvCheck_.last = at;
    syncLinks_.last = at;
  }
  SwitchServices* controller = switchServices();
  if (controller == nullptr) return -1;
  const int rc = controller->startSPTask(this);
  if (rc < 0) {
    ACE_ERROR((LM_ERROR, "[DistRelay::init]failed to start the relay task\n"));
    return rc;
  }
  Guard guard(lock_);
  taskStarted_ = true;
  running_ = true;
  return 0;
}

int DistRelay::fini() {
  bool started;
  {
    Guard guard(lock_);
    running_ = false;
    started = taskStarted_;
    taskStarted_ = false;
  }
  SwitchServices* controller = switchServices();
  if (started && controller != nullptr) controller->stopSPTask(this);
  std::list<std::string> ended;
  DistSPStartStopManager* starter = DistSPStartStopManager::instance();
  if (starter != nullptr) starter->takeEndedRequests(false, ended);
  std::vector<std::string> stopping;
  {
    Guard guard(lock_);
    for (const std::string& uuid : ended) removeSHAFromAllMap0(uuid);
    for (const auto& entry : downloading_) stopping.push_back(entry.first);
    for (const std::string& uuid : stopping) removeSHAFromAllMap0(uuid);
  }
  SourcePointAccess* access = SourcePointAccess::instance();
  DistTaskManager* tasks = DistTaskManager::instance();
  for (const std::string& uuid : stopping) {
    access->stopSP(uuid.c_str());
    if (tasks != nullptr) tasks->removeTask(uuid.c_str(), 0, nullptr);
  }
  return 0;
}

bool DistRelay::isActive() {
  Guard guard(lock_);
  return running_;
}

int DistRelay::run() {
  bool registered, start, reg, pv, links;
  {
    Guard guard(lock_);
    const ACE_Time_Value at = P2P::System::SystemTimer::gettimeofday();
    registered = due(checkRegistered_, at);
    start = due(checkStart_, at);
    reg = due(register_, at);
    pv = due(pvCheck_, at);
    links = due(syncLinks_, at);
  }
  if (registered) checkRegisteredSrc();
  if (start) checkSPStart();
  if (reg && cdsRegister() != 0) {
    // Tried again at the next call.
    Guard guard(lock_);
    register_.last = ACE_Time_Value::zero;
  }
  if (pv) checkPvRequestTimeout();
  if (links) updateSyncCDSCmdLink();
  return 0;
}

// ---- requests -----------------------------------------------------------

void DistRelay::schedule0(const std::string& uuid, uint64_t dueMs) {
  if (scheduled_.count(uuid) != 0) return;
  schedule_.insert(std::make_pair(dueMs, uuid));
  scheduled_[uuid] = 0;
}

void DistRelay::unschedule0(const std::string& uuid) {
  if (scheduled_.erase(uuid) == 0) return;
  for (auto it = schedule_.begin(); it != schedule_.end(); ++it) {
    if (it->second == uuid) {
      schedule_.erase(it);
      return;
    }
  }
}

void DistRelay::addDedicatedSyncCDS0(const std::string& uuid, const std::vector<std::string>& nodes,
                                     const std::vector<ACE_INET_Addr>& addrs) {
  std::vector<ACE_INET_Addr> kept;
  for (const ACE_INET_Addr& addr : addrs)
    if (addr.get_ip_address() != 0 && addr.get_port_number() != 0) kept.push_back(addr);
  std::set<std::string>& dedicated = dedicatedSyncCDS_[uuid];
  dedicated.insert(nodes.begin(), nodes.end());
  std::set<ACE_INET_Addr>& sync = syncCDSAddrs_[uuid];
  if (sync.size() > 20) sync.clear();
  sync.insert(kept.begin(), kept.end());
  startingCDS_[uuid].insert(kept.begin(), kept.end());
}

void DistRelay::addDedicatedOutDir0(const std::string& uuid, const std::vector<std::string>& dirs) {
  notDispNodes_[uuid].insert(dirs.begin(), dirs.end());
  dedicatedOutDirs_[uuid].insert(dirs.begin(), dirs.end());
}

void DistRelay::removeSHAFromAllMap0(const std::string& uuid) {
  downloading_.erase(uuid);
  pushDownloads_.erase(uuid);
  attempts_.erase(uuid);
  requestTypes_.erase(uuid);
  dedicatedSyncCDS_.erase(uuid);
  dedicatedOutDirs_.erase(uuid);
  startingCDS_.erase(uuid);
  syncCDSAddrs_.erase(uuid);
  syncCDSLinks_.erase(uuid);
  notDispLinks_.erase(uuid);
  notDispNodes_.erase(uuid);
  hookMetas_.erase(uuid);
}

bool DistRelay::alwaysSeed(const std::string& uuid, const std::vector<ACE_INET_Addr>* syncAddrs) {
  if (!DistController::isCDSNode()) return false;
  DistSeedLock* locks = DistSeedLock::instance();
  std::list<ProcessInformation> others;
  if (locks == nullptr || locks->getOtherIPCProcess(uuid.c_str(), others) != 1 || others.size() != 1) return false;
  const ProcessInformation& other = others.front();
  DistSeed* seed = seedSide();
  if (seed != nullptr) {
    std::set<std::string> registered;
    seed->getOutCDSNodeUUID(registered);
    if (!registered.empty()) return true;
  }
  std::vector<ACE_INET_Addr> addrs;
  if (syncAddrs != nullptr && !syncAddrs->empty()) {
    addrs = *syncAddrs;
  } else {
    Guard guard(lock_);
    auto found = syncCDSAddrs_.find(uuid);
    if (found != syncCDSAddrs_.end()) addrs.assign(found->second.begin(), found->second.end());
  }
  for (const ACE_INET_Addr& addr : addrs)
    if (addr.get_ip_address() == other.ip && addr.get_port_number() == other.port) return true;
  return false;
}

bool DistRelay::seedFilesExist(const std::string& uuid) {
  SeedDirManager* dirs = SeedDirManager::instance();
  const std::wstring folder = dirs != nullptr ? dirs->getSeedDir(uuid) : std::wstring();
  if (folder.empty()) return false;
  return isFile(DistController::getSeedFileName(folder, uuid)) && isFile(DistController::getMetFileName(folder, uuid));
}

int DistRelay::registerDownloadRequest(const char* uuidText, uint16_t type,
                                       const std::vector<ACE_INET_Addr>* startingCDS,
                                       const std::vector<std::string>* syncCDS,
                                       const std::vector<ACE_INET_Addr>* syncAddrs,
                                       const std::vector<std::string>* outDirs) {
  if (uuidText == nullptr) return -1;
  const std::string uuid = uuidText;
  // 1.
  if (!isActive() || uuid == DistTaskManager::BACKGROUND_UUID) return -1;
  // 2. A source this node holds as a single file is no relay's business.
  DistSeed* seed = seedSide();
  if (seed != nullptr) {
    seed->checkSrc(uuid.c_str());
    std::wstring fullName;
    if (seed->getFullNameBySHA(uuid.c_str(), fullName) == 0 && !fullName.empty() && isFile(fullName) &&
        !isFolder(fullName)) {
      ACE_ERROR((LM_ERROR, "File:%W with the SHA:%C already existed\n", fullName.c_str(), uuid.c_str()));
      return -3274;
    }
  }
  // 3.
  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  const bool exists = access->getFacts(uuid.c_str(), facts);
  if (exists) {
    if (facts.spState == SP_STATE_STOPPING) return -3228;
    if (alwaysSeed(uuid, syncAddrs)) {
      if (relayRole(facts.roleState) && !facts.bufferKeep) access->setBufferKeep(uuid.c_str(), true);
      Guard guard(lock_);
      if (syncCDS != nullptr && syncAddrs != nullptr) addDedicatedSyncCDS0(uuid, *syncCDS, *syncAddrs);
      if (outDirs != nullptr) addDedicatedOutDir0(uuid, *outDirs);
      return 1;
    }
  }
  Guard guard(lock_);
  // 4.
  if (syncCDS != nullptr && syncAddrs != nullptr) addDedicatedSyncCDS0(uuid, *syncCDS, *syncAddrs);
  if (outDirs != nullptr) addDedicatedOutDir0(uuid, *outDirs);
  const bool forced = type == REQUEST_RELAY && !(exists && facts.roleState == 4);
  if (!forced) {
    if (downloading_.count(uuid) != 0) return 1;
    if (requestTypes_.count(uuid) != 0 && type != REQUEST_RELAY) return 2;
  }
  // 5.
  requestTypes_[uuid] = type;
  if (startingCDS != nullptr) startingCDS_[uuid].insert(startingCDS->begin(), startingCDS->end());
  if (attempts_.count(uuid) == 0) attempts_[uuid] = 1;
  // 6. Pushed data already here starts at the next pass.
  if (scheduled_.count(uuid) == 0) schedule0(uuid, type == REQUEST_PUSH && seedFilesExist(uuid) ? 0 : nowMs());
  // 7.
  downloading_.erase(uuid);
  return 0;
}

// ---- the scheduler ------------------------------------------------------

void DistRelay::checkRegisteredSrc() {
  DistController* dist = DistController::instance();
  const uint32_t capacity = dist != nullptr ? dist->getMaxUploadTask() / 5u : 0;
  std::vector<Taken> taken;
  {
    Guard guard(lock_);
    if (downloading_.size() >= capacity) return;
    const uint64_t now = nowMs();
    size_t pushTaken = 0;
    for (auto it = schedule_.begin(); it != schedule_.end();) {
      if (it->first > now || downloading_.size() + taken.size() >= capacity) break;
      const std::string uuid = it->second;
      auto type = requestTypes_.find(uuid);
      const uint16_t kind = type != requestTypes_.end() ? type->second : static_cast<uint16_t>(REQUEST_DOWNLOAD);
      if (kind == REQUEST_PUSH && pushDownloads_.size() + pushTaken >= MAX_PUSH_DOWNLOADS) {
        ++it;
        continue;
      }
      if (downloading_.count(uuid) != 0 || attempts_.count(uuid) == 0) {
        scheduled_.erase(uuid);
        it = schedule_.erase(it);
        continue;
      }
      if (kind == REQUEST_PUSH) ++pushTaken;
      Taken t;
      t.uuid = uuid;
      t.type = kind;
      taken.push_back(t);
      ++it;
    }
  }
  std::vector<Taken> started;
  std::vector<std::string> ended;
  for (const Taken& t : taken) {
    bool end = false;
    if (startTaken(t, end))
      started.push_back(t);
    else if (end)
      ended.push_back(t.uuid);
  }
  for (const std::string& uuid : ended) downloadFinished(uuid.c_str(), false, true);
  Guard guard(lock_);
  for (const Taken& t : started) {
    unschedule0(t.uuid);
    downloading_[t.uuid] = 0;
    if (t.type == REQUEST_PUSH) pushDownloads_[t.uuid] = 0;
  }
  // Ended requests left the tables in downloadFinished; one still
  // scheduled there would run again for nothing.
  for (const std::string& uuid : ended) unschedule0(uuid);
}

bool DistRelay::startTaken(const Taken& t, bool& ended) {
  ended = false;
  const std::string& uuid = t.uuid;
  DistSeed* seed = seedSide();
  bool present = false;
  if (seed != nullptr) {
    seed->checkSrc(uuid.c_str());
    std::wstring fullName;
    if (seed->getFullNameBySHA(uuid.c_str(), fullName) == 0 && !fullName.empty()) {
      if (isFolder(fullName)) {
        const std::wstring tail = zv::platform::fromUtf8(uuid) + L"/";
        if (endsWith(fullName, tail)) {
          present = true;
        } else {
          ACE_ERROR((LM_ERROR, "existed sha->file:%C->%W is invalid\n", uuid.c_str(), fullName.c_str()));
          ended = true;
          return false;
        }
      } else if (isFile(fullName)) {
        ACE_ERROR((LM_ERROR, "ignore no pv relay, existed file:%W, SHA:%C\n", fullName.c_str(), uuid.c_str()));
        ended = true;
        return false;
      }
    }
  }
  uint16_t kind = DistSPStartStopManager::KIND_RELAY;
  if (alwaysSeed(uuid, nullptr)) {
    kind = DistSPStartStopManager::KIND_SEED;
  } else if (present) {
    kind = DistSPStartStopManager::KIND_RELAY_WITH_DATA;
    DistSeedLock* locks = DistSeedLock::instance();
    if (locks != nullptr) {
      ACE_HANDLE handle = ACE_INVALID_HANDLE;
      const int rc = locks->checkSeedReadLock(uuid.c_str(), true, &handle);
      if (rc < 0) {
        // Another process holds the data: this one only seeds it.
        P2P::Network::P2PLink* link = locks->checkSL2PeerLink();
        if (link != nullptr) link->release_ref();
        kind = DistSPStartStopManager::KIND_SEED;
      } else if (handle != ACE_INVALID_HANDLE) {
        locks->endHandleUse(handle);
      }
    }
  }
  if (seed != nullptr) seed->removeStartedSP(uuid.c_str());

  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  const bool exists = access->getFacts(uuid.c_str(), facts);
  // 4. One that is stopping waits for the next pass.
  if (exists && facts.spState >= SP_STATE_STOPPING) return false;
  if (exists && present && kind != DistSPStartStopManager::KIND_SEED) {
    if (relayRole(facts.roleState)) return true;
    // A seed that has to download again becomes a relay.
    bool writeLocked = false;
    ACE_HANDLE handle = ACE_INVALID_HANDLE;
    DistSeedLock* locks = DistController::isCDSNode() ? DistSeedLock::instance() : nullptr;
    if (locks != nullptr) {
      if (locks->checkSeedWriteLock(uuid.c_str(), true, handle) >= 0) {
        writeLocked = true;
      } else {
        ACE_HANDLE read = ACE_INVALID_HANDLE;
        if (locks->checkSeedReadLock(uuid.c_str(), true, &read) < 0) {
          ended = true;
          return false;
        }
        if (read != ACE_INVALID_HANDLE) locks->endHandleUse(read);
        locks->checkSeedReadLock(uuid.c_str(), false, nullptr);
        return false;
      }
    }
    const int rc = access->changeToRelay(uuid.c_str());
    if (rc != 0 && writeLocked) {
      if (handle != ACE_INVALID_HANDLE) locks->endHandleUse(handle);
      locks->checkSeedWriteLock(uuid.c_str(), false, handle);
    } else {
      DistSPStartStopManager* starter = DistSPStartStopManager::instance();
      if (starter != nullptr) starter->markAsRelayRequest(uuid.c_str());
    }
    if (rc < 0) {
      ended = true;
      return false;
    }
    return true;
  }
  if (!exists || kind != DistSPStartStopManager::KIND_SEED) {
    DistTaskManager* tasks = DistTaskManager::instance();
    if (tasks != nullptr) {
      DistTaskInfo task;
      task.uuid = uuid;
      task.name = zv::platform::fromUtf8(uuid);
      task.state = DistTaskInfo::STATE_ADDED;
      task.added = P2P::System::SystemTimer::gettimeofday();
      tasks->addTask(task);
    }
    // Step 0: the Source's own, so the pieces line up with the peers'.
    return access->startSP(uuid.c_str(), kind, 0, 0, nullptr) >= 0;
  }
  if (relayRole(facts.roleState) && !facts.bufferKeep) access->setBufferKeep(uuid.c_str(), true);
  return true;
}

void DistRelay::checkSPStart() {
  std::list<std::string> ended;
  DistSPStartStopManager* starter = DistSPStartStopManager::instance();
  if (starter != nullptr) starter->takeEndedRequests(false, ended);
  rescheduleEnded(ended);
}

void DistRelay::rescheduleEnded(const std::list<std::string>& ended) {
  if (ended.empty()) return;
  const uint64_t now = nowMs();
  Guard guard(lock_);
  for (const std::string& uuid : ended) {
    downloading_.erase(uuid);
    pushDownloads_.erase(uuid);
    uint16_t& count = attempts_[uuid];
    if (count < 0xFFFF) ++count;
    if (scheduled_.count(uuid) == 0) {
      const uint64_t wait = std::min<uint64_t>(static_cast<uint64_t>(count) * RETRY_STEP_MS, RETRY_MAX_MS);
      schedule0(uuid, now + wait);
    }
  }
}

// ---- registration at the synchronising CDS nodes ------------------------

std::string DistRelay::getMaxPushedSHA0() {
  auto best = attempts_.end();
  for (auto it = attempts_.begin(); it != attempts_.end(); ++it)
    if (it->second > 2 && (best == attempts_.end() || it->second > best->second)) best = it;
  if (best == attempts_.end()) return std::string();
  best->second = 1;
  return best->first;
}

void DistRelay::checkFailedUUID(const std::vector<Proto_Addr>& targets) {
  std::vector<std::string> givenUp;
  {
    Guard guard(lock_);
    std::map<std::string, std::set<Proto_Addr> > reporters;
    for (const auto& entry : failedDigests_)
      if (std::find(targets.begin(), targets.end(), entry.second) != targets.end())
        reporters[entry.first].insert(entry.second);
    failedDigests_.clear();
    for (const auto& entry : reporters)
      if (!targets.empty() && entry.second.size() >= targets.size()) givenUp.push_back(entry.first);
  }
  for (const std::string& uuid : givenUp) {
    ACE_ERROR((LM_ERROR, "[DistRelay::checkFailedUUID]every sync CDS reports %C failing its digest\n", uuid.c_str()));
    downloadFinished(uuid.c_str(), false, false);
  }
}

int DistRelay::cdsRegister() {
  DistController* dist = DistController::instance();
  if (dist == nullptr) return -1;
  std::vector<Proto_Addr> sync;
  dist->getSyncCDSAddr(sync);
  std::set<Proto_Addr> notify;
  dist->getRootNotifyCDSAddr(notify);
  std::vector<Proto_Addr> targets = sync;
  for (const Proto_Addr& addr : notify)
    if (std::find(targets.begin(), targets.end(), addr) == targets.end()) targets.push_back(addr);
  if (targets.empty()) return -1;
  std::vector<std::string> uuids;
  {
    Guard guard(lock_);
    for (auto it = registeredSyncCDS_.begin(); it != registeredSyncCDS_.end();) {
      if (std::find(sync.begin(), sync.end(), it->first) == sync.end())
        it = registeredSyncCDS_.erase(it);
      else
        ++it;
    }
  }
  checkFailedUUID(targets);
  {
    Guard guard(lock_);
    const std::string most = getMaxPushedSHA0();
    if (!most.empty()) uuids.push_back(most);
    for (const auto& entry : pushDownloads_) {
      if (entry.first == most) continue;
      auto links = syncCDSLinks_.find(entry.first);
      if (links == syncCDSLinks_.end() || links->second.empty()) uuids.push_back(entry.first);
    }
  }
  std::vector<Proto_Addr> rs = firstRsList();
  P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
  const std::string tag = dist->getSyncDistTag();
  for (const Proto_Addr& target : targets) {
    CmdCDSRegister* cmd = new CmdCDSRegister();
    cmd->setNode(rs, self);
    cmd->setUUIDList(uuids);
    cmd->setName(tag.c_str());
    cmd->setCDSAddr(target);
    P2P::Network::CmdSmartPt held(cmd);
    if (P2P::Network::NetworkUtil::sendRequestCmd(rs, held, target, 0, 0, 0, nullptr) < 0)
      ACE_ERROR((LM_ERROR, "[DistRelay::cdsRegister]failed to send CmdCDSRegister\n"));
  }
  return 0;
}

// ---- product requests and sync links -----------------------------------

void DistRelay::checkPvRequestTimeout() {
  std::vector<std::string> expired;
  {
    Guard guard(pvLock_);
    const ACE_Time_Value at = P2P::System::SystemTimer::gettimeofday();
    for (auto it = pvRequests_.begin(); it != pvRequests_.end();) {
      if (P2P::System::isTimeElapsedAt(at, it->second.last, PV_TIMEOUT_MS)) {
        expired.push_back(it->first);
        it = pvRequests_.erase(it);
      } else {
        ++it;
      }
    }
  }
  SourcePointAccess* access = SourcePointAccess::instance();
  DistTaskManager* tasks = DistTaskManager::instance();
  for (const std::string& uuid : expired) {
    SourcePointAccess::Facts facts;
    if (!access->getFacts(uuid.c_str(), facts) || !relayRole(facts.roleState)) continue;
    if (facts.playing)
      access->setBufferKeep(uuid.c_str(), true);
    else if (tasks != nullptr)
      tasks->removeTask(uuid.c_str(), 0, nullptr);
  }
}

void DistRelay::updateSyncCDSCmdLink() {
  std::map<std::string, std::set<std::string> > sync, notDisp;
  {
    Guard guard(lock_);
    if (dedicatedSyncCDS_.empty()) syncCDSLinks_.clear();
    if (notDispNodes_.empty()) notDispLinks_.clear();
    if (dedicatedSyncCDS_.empty() && notDispNodes_.empty()) return;
    sync = dedicatedSyncCDS_;
    notDisp = notDispNodes_;
  }
  ConnLinkManager* links = ConnLinkManager::instance();
  if (links == nullptr) return;
  std::map<std::string, std::list<uint32_t> > syncLinks, notDispLinks;
  for (const auto& entry : sync) {
    for (const std::string& node : entry.second) {
      uint32_t link = 0;
      if (links->getCmdLinkByNodeUUID(entry.first.c_str(), node.c_str(), link) >= 0 && link != 0)
        syncLinks[entry.first].push_back(link);
    }
  }
  for (const auto& entry : notDisp) {
    for (const std::string& node : entry.second) {
      uint32_t link = 0;
      if (links->getCmdLinkByNodeUUID(entry.first.c_str(), node.c_str(), link) >= 0 && link != 0)
        notDispLinks[entry.first].push_back(link);
    }
  }
  Guard guard(lock_);
  if (!syncLinks.empty()) syncCDSLinks_.swap(syncLinks);
  if (!notDispLinks.empty()) notDispLinks_.swap(notDispLinks);
}

// ---- the end of a download ----------------------------------------------

void DistRelay::downloadFinished(const char* uuidText, bool completed, bool dropData) {
  if (uuidText == nullptr) return;
  const std::string uuid = uuidText;
  {
    FinishedCall call;
    call.uuid = uuid;
    call.completed = completed;
    call.dropData = dropData;
    call.onMessageLoop = P2P::System::ThreadRole::current() == P2P::System::ThreadRole::ROLE_MESSAGE_LOOP;
    Guard guard(finishedLock_);
    finished_.push_back(call);
  }
  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  const bool exists = access->getFacts(uuid.c_str(), facts);
  // 1.
  if (!exists || relayRole(facts.roleState)) {
    Guard guard(lock_);
    removeSHAFromAllMap0(uuid);
  }
  if (!exists) return;
  if (completed) {
    // 2.
    const bool cds = DistController::isCDSNode();
    access->setRoleState(uuid.c_str(), cds ? 6 : 5);
    if (cds) {
      ConnLinkManager* links = ConnLinkManager::instance();
      PartnerManager* partners = links != nullptr ? links->getPartnerManager(uuid.c_str()) : nullptr;
      if (partners != nullptr) {
        std::vector<uint32_t> all;
        partners->getAllPartnerLink(all, true);
        for (uint32_t link : all) {
          partners->removePartner(link);
          PartnerManager::sendRemovePartner(link);
        }
        partners->release();
      }
    }
    // The role change stops the index and data downloads.
    access->contactRDC(uuid.c_str());
    return;
  }
  // 3.
  if (dropData) access->setDataLevel(uuid.c_str(), 1);
  access->stopSP(uuid.c_str());
}

// ---- queries ------------------------------------------------------------

uint32_t DistRelay::getFreeCapability(int, int) {
  DistController* dist = DistController::instance();
  const uint32_t capacity = dist != nullptr ? dist->getMaxUploadTask() / 5u : 0;
  Guard guard(lock_);
  return downloading_.size() >= capacity ? 0 : capacity - static_cast<uint32_t>(downloading_.size());
}

bool DistRelay::isDownloadingSrc(const std::string& uuid) {
  Guard guard(lock_);
  return downloading_.count(uuid) != 0;
}

void DistRelay::getDownloadingSrc(std::set<std::string>& out) {
  Guard guard(lock_);
  for (const auto& entry : downloading_) out.insert(entry.first);
}

int DistRelay::getRequestType(const std::string& uuid) {
  Guard guard(lock_);
  auto found = requestTypes_.find(uuid);
  return found != requestTypes_.end() ? found->second : -1;
}

void DistRelay::getStartingCDS(const std::string& uuid, std::set<ACE_INET_Addr>& out) {
  Guard guard(lock_);
  auto found = startingCDS_.find(uuid);
  if (found != startingCDS_.end()) out.insert(found->second.begin(), found->second.end());
}

void DistRelay::getSyncCDSAddr(const std::string& uuid, std::set<ACE_INET_Addr>& out) {
  Guard guard(lock_);
  auto found = syncCDSAddrs_.find(uuid);
  if (found != syncCDSAddrs_.end()) out.insert(found->second.begin(), found->second.end());
}

void DistRelay::getDedicatedSyncCDS(const std::string& uuid, std::set<std::string>& out) {
  Guard guard(lock_);
  auto found = dedicatedSyncCDS_.find(uuid);
  if (found != dedicatedSyncCDS_.end()) out.insert(found->second.begin(), found->second.end());
}

void DistRelay::getDedicatedOutDir(const std::string& uuid, std::set<std::string>& out) {
  Guard guard(lock_);
  auto found = dedicatedOutDirs_.find(uuid);
  if (found != dedicatedOutDirs_.end()) out.insert(found->second.begin(), found->second.end());
}

void DistRelay::clearDedicatedSyncCDS(const std::string& uuid) {
  Guard guard(lock_);
  dedicatedSyncCDS_.erase(uuid);
  syncCDSAddrs_.erase(uuid);
}

void DistRelay::addNotDispNode(const std::string& uuid, const std::string& node) {
  Guard guard(lock_);
  notDispNodes_[uuid].insert(node);
}

void DistRelay::removeNotDispNode(const std::string& uuid, const std::string& node) {
  Guard guard(lock_);
  auto found = notDispNodes_.find(uuid);
  if (found == notDispNodes_.end()) return;
  found->second.erase(node);
  if (found->second.empty()) notDispNodes_.erase(found);
}

void DistRelay::checkDedicatedOutDir(const std::string& uuid, const std::string& node) {
  Guard guard(lock_);
  auto found = dedicatedOutDirs_.find(uuid);
  if (found == dedicatedOutDirs_.end() || found->second.empty()) return;
  found->second.insert(node);
  notDispNodes_[uuid].insert(node);
}

void DistRelay::getSyncCDSCmdLink(const std::string& uuid, std::map<uint32_t, uint8_t>& sync,
                                  std::map<uint32_t, uint8_t>& notDispatched) {
  Guard guard(lock_);
  auto s = syncCDSLinks_.find(uuid);
  if (s != syncCDSLinks_.end())
    for (uint32_t link : s->second) sync[link] = 0;
  auto n = notDispLinks_.find(uuid);
  if (n != notDispLinks_.end())
    for (uint32_t link : n->second) notDispatched[link] = 0;
}

void DistRelay::receivedFailedSHA(const std::string& uuid, const Proto_Addr& from) {
  Guard guard(lock_);
  failedDigests_.insert(std::make_pair(uuid, from));
}

void DistRelay::addRegisteredSyncCDS(const Proto_Addr& addr, const std::string& nodeUuid) {
  Guard guard(lock_);
  registeredSyncCDS_[addr] = nodeUuid;
}

void DistRelay::getRegisterSyncCDS(std::map<Proto_Addr, std::string>& out) {
  Guard guard(lock_);
  out = registeredSyncCDS_;
}

void DistRelay::registeredCDSTimeout(const Proto_Addr& addr) {
  Guard guard(lock_);
  registeredSyncCDS_.erase(addr);
}

bool DistRelay::isPvRequest(const std::string& uuid, std::set<P2P::Network::IndexTandem>& out) {
  Guard guard(pvLock_);
  auto found = pvRequests_.find(uuid);
  if (found == pvRequests_.end()) return false;
  out = found->second.pieces;
  return true;
}

void DistRelay::refreshPvRequestTime(const std::string& uuid, const std::set<P2P::Network::IndexTandem>& pieces) {
  Guard guard(pvLock_);
  PvRequest& request = pvRequests_[uuid];
  request.last = P2P::System::SystemTimer::gettimeofday();
  if (!pieces.empty()) request.pieces = pieces;
}

void DistRelay::saveHookMetaList(const std::string& uuid, const std::list<MetaData>& metas) {
  Guard guard(lock_);
  hookMetas_[uuid] = metas;
}

int DistRelay::getHookMetaDataList(const std::string& uuid, std::list<MetaData>& out) {
  Guard guard(lock_);
  auto found = hookMetas_.find(uuid);
  if (found == hookMetas_.end()) return -1;
  out = found->second;
  return 0;
}

// ---- tests --------------------------------------------------------------

bool DistRelay::isNotDispNodeForTesting(const std::string& uuid, const std::string& node) {
  Guard guard(lock_);
  auto found = notDispNodes_.find(uuid);
  return found != notDispNodes_.end() && found->second.count(node) != 0;
}

void DistRelay::startForTesting() {
  Guard guard(lock_);
  running_ = true;
}

std::vector<std::pair<uint64_t, std::string> > DistRelay::getScheduleForTesting() {
  Guard guard(lock_);
  return std::vector<std::pair<uint64_t, std::string> >(schedule_.begin(), schedule_.end());
}

uint16_t DistRelay::getAttemptCountForTesting(const std::string& uuid) {
  Guard guard(lock_);
  auto found = attempts_.find(uuid);
  return found != attempts_.end() ? found->second : 0;
}

void DistRelay::setAttemptCountForTesting(const std::string& uuid, uint16_t count) {
  Guard guard(lock_);
  attempts_[uuid] = count;
}

size_t DistRelay::getPushDownloadCountForTesting() {
  Guard guard(lock_);
  return pushDownloads_.size();
}

std::vector<DistRelay::FinishedCall> DistRelay::finishedCalls() {
  Guard guard(finishedLock_);
  return finished_;
}

}  // namespace Switch
}  // namespace P2P
