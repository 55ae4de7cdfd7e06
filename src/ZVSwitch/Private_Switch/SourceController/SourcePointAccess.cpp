#include "Private_Switch/SourceController/SourcePointAccess.h"

#include <atomic>

#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<SourcePointAccess*> g_testAccess{nullptr};

// uuid's source point into handle; false when there is none.
bool take(const char* uuid, FloodSPSmartPt& handle) {
  FloodSPManager* manager = FloodSPManager::instance();
  if (uuid == nullptr || manager == nullptr) return false;
  return manager->getSP(uuid, handle) >= 0 && !handle.empty();
}
}  // namespace

SourcePointAccess* SourcePointAccess::instance() {
  static SourcePointAccess defaultAccess;
  SourcePointAccess* test = g_testAccess.load();
  return test != nullptr ? test : &defaultAccess;
}

void SourcePointAccess::setForTesting(SourcePointAccess* access) { g_testAccess.store(access); }

bool SourcePointAccess::getFacts(const char* uuid, Facts& out) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp)) return false;
  FloodSPRoleSwitch* role = sp->getRoleSwitch();
  out.roleCode = role != nullptr ? role->getRoleCode() : 0;
  out.roleState = sp->getRoleState();
  FloodSPBuffer* buffer = sp->getBuffer();
  out.bufferKind = buffer != nullptr ? buffer->getBufferKind() : 0;
  out.step = buffer != nullptr ? buffer->getStep() : 0;
  out.hasDataDownload = sp->getDataDownload() != nullptr;
  out.spState = sp->getState();
  DistFileBuffer* file = dynamic_cast<DistFileBuffer*>(buffer);
  out.bufferKeep = file != nullptr && file->getKeepFlag();
  out.playing = sp->getPlay() != nullptr && sp->getPlay()->isPlaying();
  return true;
}

SourceStream* SourcePointAccess::getStream(const char* uuid) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp) || sp->getPlay() == nullptr) return nullptr;
  // The play part's stream lives as long as the source point, which the
  // caller holds by uuid.
  return sp->getPlay()->getSourceStream();
}

int SourcePointAccess::createSP(const char* uuid, int playValue, int bufferKind, int roleCode, uint32_t step,
                                std::vector<MetaData>& metas) {
  FloodSPManager* manager = FloodSPManager::instance();
  return manager != nullptr ? manager->createSP(uuid, playValue, bufferKind, roleCode, step, metas, 0, 0) : -1;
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
  FloodSPSmartPt sp;
  if (!take(uuid, sp)) return false;
  wasSet = sp->markClosing();
  return true;
}

void SourcePointAccess::stopPlay(const char* uuid, bool flag) {
  FloodSPSmartPt sp;
  if (take(uuid, sp) && sp->getPlay() != nullptr) sp->getPlay()->stop(flag);
}

void SourcePointAccess::setRoleCode(const char* uuid, int roleCode) {
  FloodSPSmartPt sp;
  if (take(uuid, sp) && sp->getRoleSwitch() != nullptr)
    sp->getRoleSwitch()->setRoleCode(roleCode, P2P::Network::Proto_Addr());
}

uint64_t SourcePointAccess::getPlayPosition(const char* uuid) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp) || sp->getBuffer() == nullptr) return 0;
  return sp->getBuffer()->getPosition(1);
}

void SourcePointAccess::setPlayPosition(const char* uuid, uint64_t position) {
  FloodSPSmartPt sp;
  if (take(uuid, sp) && sp->getBuffer() != nullptr) sp->getBuffer()->setPlayPosition(position);
}

// The data-download parts that take a next position come with on-demand play.
void SourcePointAccess::setNextPosition(const char* uuid, uint64_t position) {}

void SourcePointAccess::playPositionChanged(const char* uuid) {
  FloodSPSmartPt sp;
  if (take(uuid, sp) && sp->getConnection() != nullptr) sp->getConnection()->onPlayPositionChanged();
}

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

bool SourcePointAccess::printPartners(const char* uuid) {
  ConnLinkManager* registries = ConnLinkManager::instance();
  PartnerManager* partners = registries != nullptr ? registries->getPartnerManager(uuid) : nullptr;
  if (partners == nullptr) return false;
  partners->dumpPartnerStatus(uuid);
  partners->release();
  return true;
}

int SourcePointAccess::getHeldRangeCount(const char* uuid) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp) || sp->getBuffer() == nullptr) return 0;
  return static_cast<int>(sp->getBuffer()->getPICount(P2P::Network::IndexTandem(0, 0)));
}

uint64_t SourcePointAccess::getHeldBytes(const char* uuid) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp) || sp->getBuffer() == nullptr) return 0;
  return sp->getBuffer()->getHeldBytes();
}

void SourcePointAccess::setBufferKeep(const char* uuid, bool keep) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp)) return;
  DistFileBuffer* buffer = dynamic_cast<DistFileBuffer*>(sp->getBuffer());
  if (buffer != nullptr) buffer->setKeepFlag(keep);
}

int SourcePointAccess::changeToRelay(const char* uuid) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp)) return -1;
  DistFileBuffer* buffer = dynamic_cast<DistFileBuffer*>(sp->getBuffer());
  return buffer != nullptr ? buffer->changeToRelay() : -1;
}

void SourcePointAccess::setDataLevel(const char* uuid, int level) {
  FloodSPSmartPt sp;
  if (!take(uuid, sp)) return;
  DistFileBuffer* buffer = dynamic_cast<DistFileBuffer*>(sp->getBuffer());
  if (buffer != nullptr) buffer->setDataLevel(level, nullptr, nullptr);
}

void SourcePointAccess::setRoleState(const char* uuid, int state) {
  FloodSPSmartPt sp;
  if (take(uuid, sp) && sp->getRoleSwitch() != nullptr) sp->getRoleSwitch()->setRoleState(state);
}

void SourcePointAccess::contactRDC(const char* uuid) {
  FloodSPSmartPt sp;
  if (take(uuid, sp)) sp->getDC(false);
}

}  // namespace Switch
}  // namespace P2P
