#include "Private_Switch/SourceController/SourcePointAccess.h"

#include <atomic>

#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/NodeManager.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<SourcePointAccess*> g_testAccess{nullptr};

// Whether the manager holds uuid's source point; no part can be read yet.
bool held(const char* uuid) {
  FloodSPManager* manager = FloodSPManager::instance();
  if (uuid == nullptr || manager == nullptr) return false;
  FloodSPSmartPt handle;
  return manager->getSP(uuid, handle) >= 0 && !handle.empty();
}
}  // namespace

SourcePointAccess* SourcePointAccess::instance() {
  static SourcePointAccess defaultAccess;
  SourcePointAccess* test = g_testAccess.load();
  return test != nullptr ? test : &defaultAccess;
}

void SourcePointAccess::setForTesting(SourcePointAccess* access) { g_testAccess.store(access); }

bool SourcePointAccess::getFacts(const char* uuid, Facts& out) { return false; }

SourceStream* SourcePointAccess::getStream(const char* uuid) { return nullptr; }

int SourcePointAccess::createSP(const char* uuid, int playValue, int bufferKind, int roleCode, uint32_t step,
                                std::vector<MetaData>& metas) {
  return held(uuid) ? 1 : -1;
}

int SourcePointAccess::startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* stream) {
  DistSPStartStopManager* manager = DistSPStartStopManager::instance();
  return manager != nullptr ? manager->startSP(uuid, kind, value, step, stream) : -1;
}

int SourcePointAccess::stopSP(const char* uuid) {
  DistSPStartStopManager* manager = DistSPStartStopManager::instance();
  return manager != nullptr ? manager->stopSP(uuid) : 0;
}

void SourcePointAccess::releaseSP(const char* uuid, bool byHandle) {
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager != nullptr) manager->releaseSP(uuid, byHandle);
}

bool SourcePointAccess::markClosing(const char* uuid, bool& wasSet) {
  wasSet = false;
  return false;
}

void SourcePointAccess::stopPlay(const char* uuid, bool flag) {}

void SourcePointAccess::setRoleCode(const char* uuid, int roleCode) {}

uint64_t SourcePointAccess::getPlayPosition(const char* uuid) { return 0; }

void SourcePointAccess::setPlayPosition(const char* uuid, uint64_t position) {}

void SourcePointAccess::setNextPosition(const char* uuid, uint64_t position) {}

void SourcePointAccess::playPositionChanged(const char* uuid) {}

void SourcePointAccess::clearLastTryTime(const char* uuid) {
  NodeManager* nodes = NodeManager::instance();
  if (nodes != nullptr) nodes->clearLastTryTime(uuid);
}

bool SourcePointAccess::changeDC(const char* uuid, const P2P::Network::Proto_Addr& dc) { return false; }

bool SourcePointAccess::addOtherDC(const char* uuid, std::vector<P2P::Network::Proto_Addr>& dcs) { return false; }

bool SourcePointAccess::dumpServerInfo(const char* uuid, std::string& text) { return false; }

void SourcePointAccess::getAllSPUUID(std::list<std::string>& out) {
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager != nullptr) manager->getAllSPUUID(out);
}

bool SourcePointAccess::printPartners(const char* uuid) { return false; }

int SourcePointAccess::getHeldRangeCount(const char* uuid) { return 0; }

void SourcePointAccess::setBufferKeep(const char* uuid, bool keep) {}

}  // namespace Switch
}  // namespace P2P
