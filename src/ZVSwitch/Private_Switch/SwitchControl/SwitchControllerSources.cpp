// The source store's services of the switch controller: the store's
// creation, the NodeSrcInterface operations and the lookup that falls back
// to the seed file and the root servers.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <sys/stat.h>

#include <atomic>
#include <new>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/CmdGetSourceInfo.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_Switch/LiveLocalPersistence/LiveLocalPersistence.h"
#include "Private_Switch/LiveWebPersistence/LiveWebPersistence.h"
#include "Private_Switch/Persistence/DefaultPersistence.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/GetSourceTask.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ThreadRole.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

using P2P::Network::NodeInformation;
using P2P::Network::Source;

namespace P2P {
namespace Switch {

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

enum { KIND_NONE = 0, KIND_MEMORY = 1, KIND_WEB = 2, KIND_LOCAL = 3 };

const int kBackgroundPending = 3;
const int kFetchUnderWay = 4005;
const uint64_t kRootServerWaitMs = 15000;
const uint64_t kRootServerPollMs = 5;
// Above this many uuids the answered ones are forgotten first.
const size_t kQueryTableSoftLimit = 1024;

std::atomic<testing::SeedFolderOf> g_seedFolderOf{nullptr};
std::atomic<bool> g_waitRefusedLogged{false};

unsigned char nodeType() {
  NodeInformation* node = NodeInformation::instance();
  return node != nullptr ? node->getType() : 0;
}

NetServerInterface* netServer() {
  Connector* connector = Connector::instance();
  return connector != nullptr ? connector->getNetServerInterface() : nullptr;
}

bool allAnswered(const std::vector<P2P::Network::Command*>& list) {
  for (P2P::Network::Command* cmd : list)
    if (cmd->getResponseState() == 0) return false;
  return true;
}

bool fileExists(const std::wstring& path) {
  struct stat st;
  return ::stat(zv::platform::toUtf8(path).c_str(), &st) == 0;
}

}  // namespace

void testing::setSeedFolderOf(SeedFolderOf fn) { g_seedFolderOf = fn; }

// ---- the store ----

int SwitchController::initPersistence() {
  finiPersistence();
  Guard guard(persistenceLock_);
  // A lookup may have started a fetch since: it uses the store going now.
  for (GetSourceTask* task : pendingLookups_) {
    task->wait();
    delete task;
  }
  pendingLookups_.clear();
  delete persistence_;
  persistence_ = nullptr;
  persistenceKind_ = KIND_NONE;

  Persistence* store = nullptr;
  int kind = KIND_MEMORY;
  if ((nodeType() & NodeInformation::TYPE_RS) == 0) {
    store = new (std::nothrow) DefaultPersistence();
  } else if (sourceMode_.load() == SOURCE_MODE_WEB) {
    store = new (std::nothrow) LiveWebPersistence();
    kind = KIND_WEB;
  } else {
    store = new (std::nothrow) LiveLocalPersistence();
    kind = KIND_LOCAL;
  }
  if (store == nullptr) {
    ACE_ERROR((LM_ERROR, "Failed to init persistence"));
    return -1;
  }
  persistence_ = store;
  persistenceKind_ = kind;
  int result = store->ini();
  if (result < 0) ACE_ERROR((LM_ERROR, "Failed to init persistence"));
  return result;
}

int SwitchController::finiPersistence() {
  {
    Guard guard(persistenceLock_);
    for (GetSourceTask* task : pendingLookups_) {
      task->wait();
      delete task;
    }
    pendingLookups_.clear();
    if (persistence_ != nullptr) persistence_->fini();
  }
  std::map<std::string, RSQuery> queries;
  {
    Guard guard(queryLock_);
    queries.swap(rsQueries_);
  }
  for (auto& entry : queries) releaseQueries(entry.second.commands);
  return 1;
}

int SwitchController::getPersistenceKind() {
  Guard guard(persistenceLock_);
  return persistenceKind_;
}

int SwitchController::getPendingLookupCount() {
  Guard guard(persistenceLock_);
  int pending = 0;
  for (GetSourceTask* task : pendingLookups_)
    if (!task->isDone()) ++pending;
  return pending;
}

int SwitchController::addSource(Source* source) {
  Guard guard(persistenceLock_);
  return persistence_ != nullptr ? persistence_->addSource(source) : -1;
}

void SwitchController::saveSource(Source& source) {
  Guard guard(persistenceLock_);
  if (persistence_ != nullptr) persistence_->saveSource(source);
}

void SwitchController::removeSource(const char* id) {
  Guard guard(persistenceLock_);
  if (persistence_ != nullptr) persistence_->removeSource(id);
}

bool SwitchController::isSourceInLocal(const char* id) {
  {
    Guard guard(persistenceLock_);
    if (persistence_ != nullptr && persistence_->hasSource(id)) return true;
  }
  if (!isSourceUuidShape(id)) return false;
  Source unused;
  return findInSeedFile(id, unused) > 0;
}

// ---- the lookup ----

int SwitchController::findSourceInformation(const char* id, bool flag, Source& out) {
  return findSourceInformation(nullptr, id, flag, out);
}

int SwitchController::findSourceInformation(FloodSourcePoint* sp, const char* id, bool flag, Source& out) {
  return findSourceInformation(sp, id, flag, out, false);
}

int SwitchController::findSourceInformation(FloodSourcePoint* sp, const char* id, bool flag, Source& out,
                                            bool noWait) {
  // The uuid comes from commands of any peer and names a file below.
  if (!isSourceUuidShape(id)) {
    ACE_ERROR((LM_ERROR, "[SwitchController::findSourceInformation]not a source uuid, refused: %C\n",
               id != nullptr ? id : "(null)"));
    return -1;
  }
  bool answered = false;
  int result = findInStore(id, out, answered);
  if (answered) return result;

  result = findInSeedFile(id, out);
  if (result != 0) return result > 0 ? 0 : -1;
  if (flag) return -1;

  if ((nodeType() & NodeInformation::TYPE_PORTAL) == 0) {
    ACE_ERROR((LM_ERROR, "not portal type,no need get from rs, uuid:%C", id));
    return -1;
  }
  NetServerInterface* nsi = netServer();
  if (nsi != nullptr && nsi->isRS()) return -1;

  std::vector<P2P::Network::Proto_Addr> rs;
  groupToAsk(sp, id, rs);
  if (rs.empty()) {
    ACE_ERROR((LM_ERROR, "prepare to get source from rs, no rs, uuid:%C", id));
    return -1;
  }
  if (!noWait && P2P::System::ThreadRole::deliversAnswers()) {
    // A 15 s wait here would hold every command behind it on this thread.
    if (!g_waitRefusedLogged.exchange(true))
      ACE_ERROR((LM_ERROR,
                 "[SwitchController::findSourceInformation]no waiting lookup on a delivering thread, asked without "
                 "waiting: %C\n",
                 id));
    noWait = true;
  }
  if (noWait) {
    askRootServersOnce(rs, id);
    return kFetchUnderWay;
  }
  QueryList sent;
  // The wait counts from the first send: an answer can come before the last.
  const uint64_t sentAt = zv::platform::monotonicMs();
  askRootServers(rs, id, sent);
  return waitRootServers(id, sent, sentAt, out);
}

int SwitchController::findInStore(const char* id, Source& out, bool& answered) {
  answered = true;
  std::vector<GetSourceTask*> finished;
  int result = -1;
  {
    Guard guard(persistenceLock_);
    if (persistence_ == nullptr || timerId_ < 0) return -1;
    if (persistenceKind_ == KIND_WEB && !persistence_->hasSource(id)) {
      bool asked = false;
      int pending = 0;
      for (std::list<GetSourceTask*>::iterator it = pendingLookups_.begin(); it != pendingLookups_.end();) {
        if ((*it)->getUUID() == id) asked = true;
        if ((*it)->isDone()) {
          finished.push_back(*it);
          it = pendingLookups_.erase(it);
        } else {
          ++pending;
          ++it;
        }
      }
      if (pending < kBackgroundPending && !asked) {
        GetSourceTask* task = new (std::nothrow) GetSourceTask(persistence_, id);
        if (task != nullptr && task->start() == 0)
          pendingLookups_.push_back(task);
        else
          delete task;
      }
      result = kFetchUnderWay;
    } else {
      result = persistence_->getSource(id, out);
      if (result < 0) answered = false;
    }
  }
  // Their threads have ended (done is their last step); the join is short.
  for (GetSourceTask* task : finished) {
    task->wait();
    delete task;
  }
  if (answered && result >= 0 && result != kFetchUnderWay) {
    QueryList done;
    {
      Guard guard(queryLock_);
      std::map<std::string, RSQuery>::iterator found = rsQueries_.find(id);
      if (found != rsQueries_.end() && !found->second.sending) {
        done.swap(found->second.commands);
        rsQueries_.erase(found);
      }
    }
    releaseQueries(done);
  }
  return result;
}

int SwitchController::findInSeedFile(const char* id, Source& out) {
  const unsigned char type = nodeType();
  if ((type & (NodeInformation::TYPE_PORTAL | NodeInformation::TYPE_CDS)) == 0) return 0;
  testing::SeedFolderOf folderOf = g_seedFolderOf.load();
  std::wstring folder = folderOf != nullptr ? folderOf(id) : std::wstring();
  if (folder.empty()) return 0;
  if ((type & NodeInformation::TYPE_PORTAL) != 0) {
    if (folder[folder.size() - 1] != L'/') folder += L"/";
    folder += L"live/";
  }
  for (wchar_t& c : folder)
    if (c == L'\\') c = L'/';
  if (folder[folder.size() - 1] != L'/') folder += L"/";
  const std::wstring path = folder + zv::platform::fromUtf8(std::string(id)) + L".zvseed";
  if (!fileExists(path)) return 0;
  if (SeedFile::load(path, out, true) < 0 || !out.isValid()) {
    ACE_ERROR((LM_ERROR, "cant load source from file:%W, uuid:%C", path.c_str(), id));
    return -1;
  }
  return 1;
}

void SwitchController::groupToAsk(FloodSourcePoint* sp, const char* id, std::vector<P2P::Network::Proto_Addr>& rs) {
  // A live source point that is not downloading knows the group it serves
  // the source in; the group the network layer filed for the uuid is the
  // fall-back, and the answer when the source point has no group yet.
  FloodSPSmartPt found;
  if (sp == nullptr) {
    FloodSPManager* sps = FloodSPManager::instance();
    if (sps != nullptr && sps->getSP(id, found) == 0) sp = found.get();
  }
  if (sp != nullptr) {
    const int role = sp->getRoleState();
    FloodSPBuffer* buffer = sp->getBuffer();
    if (role != 2 && role != 4 && buffer != nullptr && buffer->getBufferKind() == FloodSPBuffer::KIND_LIVE)
      rs = sp->getRS();
  }
  if (!rs.empty()) return;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getRSByUUID(id, rs);
}

void SwitchController::askRootServers(std::vector<P2P::Network::Proto_Addr>& rs, const char* id, QueryList& sent) {
  for (const P2P::Network::Proto_Addr& server : rs) {
    CmdGetSourceInfo* cmd = new (std::nothrow) CmdGetSourceInfo();
    if (cmd == nullptr) continue;
    cmd->setSourceUUID(id);
    P2P::Network::CmdSmartPt holder(cmd);
    if (P2P::Network::NetworkUtil::sendRequestCmd(rs, holder, server, 0, 0, 0, nullptr) < 0) continue;
    cmd->addref();
    sent.push_back(cmd);
  }
}

int SwitchController::waitRootServers(const char* id, QueryList& sent, uint64_t start, Source& out) {
  int result = -1;
  for (;;) {
    // Counted before the store is asked: an answer adds its source before
    // it marks its command answered, so the last one is never missed.
    const bool everyAnswered = allAnswered(sent);
    {
      Guard guard(persistenceLock_);
      if (persistence_ == nullptr) break;
      if (persistence_->getSource(id, out) >= 0) {
        result = 0;
        break;
      }
    }
    if (everyAnswered) break;
    if (zv::platform::monotonicMs() - start > kRootServerWaitMs) break;
    zv::platform::sleepMs(kRootServerPollMs);
  }
  releaseQueries(sent);
  if (result < 0) ACE_ERROR((LM_ERROR, "Failed to get src, uuid:%C", id));
  return result;
}

int SwitchController::askRootServersOnce(std::vector<P2P::Network::Proto_Addr>& rs, const char* id) {
  QueryList old;
  bool send = false;
  {
    Guard guard(queryLock_);
    if (rsQueries_.size() >= kQueryTableSoftLimit && rsQueries_.find(id) == rsQueries_.end()) {
      for (std::map<std::string, RSQuery>::iterator it = rsQueries_.begin(); it != rsQueries_.end();) {
        if (!it->second.sending && allAnswered(it->second.commands)) {
          old.insert(old.end(), it->second.commands.begin(), it->second.commands.end());
          it = rsQueries_.erase(it);
        } else {
          ++it;
        }
      }
    }
    RSQuery& query = rsQueries_[id];
    // While answers are still awaited no second round goes out for the uuid.
    if (!query.sending && allAnswered(query.commands)) {
      old.insert(old.end(), query.commands.begin(), query.commands.end());
      query.commands.clear();
      query.sending = true;
      send = true;
    }
  }
  releaseQueries(old);
  if (!send) return 0;
  QueryList sent;
  askRootServers(rs, id, sent);
  Guard guard(queryLock_);
  RSQuery& query = rsQueries_[id];
  query.commands.insert(query.commands.end(), sent.begin(), sent.end());
  query.sending = false;
  return static_cast<int>(sent.size());
}

void SwitchController::releaseQueries(QueryList& list) {
  for (P2P::Network::Command* cmd : list) cmd->release();
  list.clear();
}

}  // namespace Switch
}  // namespace P2P
