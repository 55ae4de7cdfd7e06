#include "Private_Switch/SourceController/FloodSPManager.h"

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <atomic>

#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

namespace {
ACE_Thread_Mutex g_heldLock;
std::string g_held;
std::atomic<int> g_releaseCalls{0};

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

FloodSPManager* FloodSPManager::instance() { return FloodSPManagerSingleton::getInstance(); }

int FloodSPManager::getSP(const char* uuid, FloodSPSmartPt& handle) { return -1; }

void FloodSPManager::releaseSP(const char* uuid, bool byHandle) { ++g_releaseCalls; }

bool FloodSPManager::isSPExisted(const char* uuid) {
  std::string h = held();
  return uuid != nullptr && !h.empty() && h == uuid;
}

unsigned int FloodSPManager::getSPCount() { return held().empty() ? 0 : 1; }

void FloodSPManager::getAllSPUUID(std::list<std::string>& out) {
  std::string h = held();
  if (!h.empty()) out.push_back(h);
}

void FloodSPManager::getAllSourceStream(std::map<std::string, SourceStream*>& out) {}

}  // namespace Switch
}  // namespace P2P
