#include "Private_Switch/SourceController/FloodSPManager.h"

#include <ace/Guard_T.h>

#include <atomic>
#include <vector>

#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

namespace {
ACE_Thread_Mutex g_heldLock;
std::string g_held;
std::atomic<int> g_releaseCalls{0};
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

void FloodSPManager::getSeedUploadTime(std::list<std::pair<std::string, ACE_Time_Value> >& out) {
  if (testing::SeedUploadTimeSource source = g_uploadTimes.load()) source(out);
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
    if (--it->second.uses != 0) return;
    gone = it->second.sp;
    table_.erase(it);
  }
  gone->release();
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

void FloodSPManager::getAllSourceStream(std::map<std::string, SourceStream*>& out) {}

}  // namespace Switch
}  // namespace P2P
