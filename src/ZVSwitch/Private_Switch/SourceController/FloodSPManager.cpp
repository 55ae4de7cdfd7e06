#include "Private_Switch/SourceController/FloodSPManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <atomic>
#include <vector>

#include "Private_Switch/DistControl/DistConnection.h"
#include "Private_Switch/DistControl/DistDownloadFinish.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/DistControl/DistStateHandler.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/DistDataDownload.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/DistUpload.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace P2P {
namespace Switch {

namespace {
ACE_Thread_Mutex g_heldLock;
std::string g_held;
std::atomic<int> g_releaseCalls{0};
std::atomic<FloodSPPartsBuilder> g_builder{nullptr};
std::atomic<testing::SeedUploadTimeSource> g_uploadTimes{nullptr};

std::string held() {
  ACE_Guard<ACE_Thread_Mutex> guard(g_heldLock);
  return g_held;
}
}  // namespace

void testing::holdSourcePoint(const char* uuid) {
  ACE_Guard<ACE_Thread_Mutex> guard(g_heldLock);
  g_held = uuid != nullptr ? uuid : "";
}

int testing::releaseSPCalls() { return g_releaseCalls.load(); }

void testing::setSeedUploadTimeSource(SeedUploadTimeSource source) { g_uploadTimes.store(source); }

void FloodSPManager::setPartsBuilder(FloodSPPartsBuilder builder) { g_builder.store(builder); }

int FloodSPManager::buildDefaultParts(FloodSourcePoint* sp, const FloodSPConfig& config, FloodSPParts& out) {
  if (config.bufferKind != 0) {
    ACE_ERROR((LM_ERROR, "[FloodSPManager::buildDefaultParts]buffer kind %d not built, uuid:%C\n", config.bufferKind,
               config.uuid.c_str()));
    return -1;
  }
  // A piece always travels whole in one data frame: a larger step could not be served.
  if (!DistUpload::stepFitsDataFrame(config.source.getStep(), config.uuid, "FloodSPManager::buildDefaultParts"))
    return -1;
  SourceStream* stream = config.stream;
  bool own = false;
  if (stream == nullptr) {
    stream = new (std::nothrow) SourceStream();
    if (stream == nullptr) return -1;
    stream->setSource(config.source);
    own = true;
  }
  // The state handler first: the buffer posts to it from its start on.
  DistStateHandler* handler = new DistStateHandler();
  out.handler.reset(handler);
  out.indexDownload.reset(new DistIndexDownload(config.source));
  DistFileBuffer* buffer = new DistFileBuffer(config.source, config.roleCode, handler->getMsgHandle());
  out.buffer.reset(buffer);
  const std::wstring fullName = config.fullName;
  out.openBuffer = [buffer, fullName] { return buffer->init(fullName); };
  out.flushBuffer = [buffer] { return buffer->flush(false); };
  out.stopBuffer = [buffer] { buffer->stop(); };
  out.bufferRole = [buffer](int role) {
    // A seed that becomes a relay writes again.
    if (role == 4 && buffer->changeToRelay() != 0) return;
    buffer->setRoleValue(role);
  };
  out.play.reset(new FloodSPPlayBase(sp, stream, config.playValue != 0));
  if (own) stream->release();
  out.role.reset(new FloodSPRoleSwitch(config.roleCode, true, sp));
  DistDataDownload* download = new DistDataDownload(sp, buffer);
  out.dataDownload.reset(download);
  // Downloads end through the finish path; a seed's buffer never completes.
  DistDownloadFinish* finish = new DistDownloadFinish(sp, buffer, handler->getMsgHandle(), config.source);
  download->ownFinishPath(finish);
  handler->setFinishPath(finish);
  out.upload.reset(new DistUpload(sp, buffer));
  out.connection.reset(new DistConnection(sp));
  return 0;
}

FloodSPManager* FloodSPManager::instance() { return FloodSPManagerSingleton::getInstance(); }

FloodSPManager::~FloodSPManager() {
  for (auto& e : table_) e.second.sp->release();
  table_.clear();
}

int FloodSPManager::insertSP(FloodSourcePoint* sp) {
  if (sp == nullptr) return -1;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  return table_.emplace(sp->getUUID(), Entry{sp, 1}).second ? 0 : -1;
}

int FloodSPManager::getSP(const char* uuid, FloodSPSmartPt& handle) {
  if (uuid == nullptr) return -1;
  // The key is made before the lock: every data-link message comes this way.
  const std::string key(uuid);
  FloodSourcePoint* found = nullptr;
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
    auto it = table_.find(key);
    if (it == table_.end()) return -1;
    found = it->second.sp;
    found->addref();
  }
  handle.reset(found);
  return 0;
}

void FloodSPManager::releaseSP(const char* uuid, bool byHandle) {
  ++g_releaseCalls;
  if (uuid == nullptr) return;
  FloodSourcePoint* gone = nullptr;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
    auto it = table_.find(uuid);
    if (it == table_.end()) return;
    // Callers release by handle and by name; extra releases stop at zero.
    if (it->second.uses > 0) --it->second.uses;
    if (it->second.uses != 0 || it->second.sp->getState() != FloodSourcePoint::STATE_STOPPED) return;
    gone = it->second.sp;
    table_.erase(it);
  }
  gone->release();
}

int FloodSPManager::createSPInternal(const FloodSPConfig& config, FloodSPSmartPt& handle) {
  if (config.uuid.empty()) return -1;
  if (getSP(config.uuid.c_str(), handle) == 0) return 1;
  FloodSourcePoint* sp = new (std::nothrow) FloodSourcePoint(config.uuid);
  if (sp == nullptr) return -1;
  FloodSPParts parts;
  FloodSPPartsBuilder builder = g_builder.load();
  const int built = builder != nullptr ? builder(sp, config, parts) : buildDefaultParts(sp, config, parts);
  if (built < 0) {
    sp->release();
    return -1;
  }
  sp->adoptParts(parts);
  sp->setState(FloodSourcePoint::STATE_INITIALISING);
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
    auto it = table_.find(config.uuid);
    if (it != table_.end()) {
      // Another thread registered the uuid meanwhile: that one stands.
      FloodSourcePoint* other = it->second.sp;
      other->addref();
      guard.release();
      sp->release();
      handle.reset(other);
      return 1;
    }
    table_.emplace(config.uuid, Entry{sp, 1});
    sp->addref();
  }
  handle.reset(sp);
  return 0;
}

int FloodSPManager::createSP(const char* uuid, int playValue, int bufferKind, int roleCode, uint32_t step,
                             std::vector<MetaData>& metas, int unused1, int unused2) {
  if (uuid == nullptr) return -1;
  if (isSPExisted(uuid)) return 1;
  FloodSPConfig config;
  config.uuid = uuid;
  config.playValue = playValue;
  config.bufferKind = bufferKind;
  config.roleCode = roleCode;
  config.step = step;
  if (bufferKind == 0) {
    // Callers are message and reactor threads: no waiting lookup here.
    SwitchServices* controller = switchServices();
    if (controller == nullptr || controller->findSourceInformation(nullptr, uuid, false, config.source, true) != 0 ||
        !config.source.isValid()) {
      ACE_ERROR((LM_ERROR, "[FloodSPManager::createSP]source not found, uuid:%C\n", uuid));
      return -1;
    }
    config.step = config.source.getStep();
  }
  FloodSPSmartPt handle;
  const int created = createSPInternal(config, handle);
  if (created != 0) return created;
  if (handle->start() < 0) {
    handle->stop();
    releaseSP(uuid, true);
    return -1;
  }
  return 0;
}

bool FloodSPManager::isSPExisted(const char* uuid) {
  if (uuid == nullptr) return false;
  std::string h = held();
  if (!h.empty() && h == uuid) return true;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, false);
  return table_.count(uuid) != 0;
}

unsigned int FloodSPManager::getSPCount() {
  const std::string h = held();
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, 0);
  unsigned int n = static_cast<unsigned int>(table_.size());
  if (!h.empty() && table_.count(h) == 0) ++n;
  return n;
}

void FloodSPManager::getAllSPUUID(std::list<std::string>& out) {
  const std::string h = held();
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  if (!h.empty() && table_.count(h) == 0) out.push_back(h);
  for (auto& e : table_) out.push_back(e.first);
}

void FloodSPManager::getAllSourceStream(std::map<std::string, SourceStream*>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (auto& e : table_) {
    FloodSPPlayBase* play = e.second.sp->getPlay();
    SourceStream* stream = play != nullptr ? play->getSourceStream() : nullptr;
    if (stream == nullptr) continue;
    auto slot = out.find(e.first);
    if (slot != out.end()) {
      if (slot->second == stream) continue;
      if (slot->second != nullptr) slot->second->release();
    }
    stream->addref();
    out[e.first] = stream;
  }
}

void FloodSPManager::getSeedUploadTime(std::list<std::pair<std::string, ACE_Time_Value> >& out) {
  if (testing::SeedUploadTimeSource source = g_uploadTimes.load()) {
    source(out);
    return;
  }
  // References taken under the lock; the parts are asked without it.
  std::vector<FloodSourcePoint*> points;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
    points.reserve(table_.size());
    for (auto& e : table_) {
      e.second.sp->addref();
      points.push_back(e.second.sp);
    }
  }
  for (FloodSourcePoint* sp : points) {
    const int role = sp->getRoleState();
    FloodSPUploadBase* upload = sp->getUpload();
    if ((role == 5 || role == 6) && upload != nullptr) out.push_back(std::make_pair(sp->getUUID(), upload->getLastUploadTime()));
    sp->release();
  }
}

}  // namespace Switch
}  // namespace P2P
