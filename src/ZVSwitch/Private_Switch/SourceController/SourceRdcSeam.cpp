#include "Private_Switch/SourceController/SourceRdcSeam.h"

#include <atomic>

#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<SourceRdcSeam::Hook> g_hook(nullptr);
}  // namespace

P2P::Network::RsRdcManager* SourceRdcSeam::rdcListOf(const std::string& uuid, FloodSPSmartPt& keep) {
  Hook hook = g_hook.load();
  if (hook != nullptr) return hook(uuid);
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager == nullptr || manager->getSP(uuid.c_str(), keep) < 0 || keep.empty()) return nullptr;
  return &keep->getRdcManager();
}

void SourceRdcSeam::setHook(Hook hook) { g_hook.store(hook); }

}  // namespace Switch
}  // namespace P2P
