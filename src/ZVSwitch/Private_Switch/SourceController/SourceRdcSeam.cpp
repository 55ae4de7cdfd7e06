#include "Private_Switch/SourceController/SourceRdcSeam.h"

#include <atomic>

namespace P2P {
namespace Switch {

namespace {
std::atomic<SourceRdcSeam::Hook> g_hook(nullptr);
}  // namespace

P2P::Network::RsRdcManager* SourceRdcSeam::rdcListOf(const std::string& uuid) {
  Hook hook = g_hook.load();
  return hook != nullptr ? hook(uuid) : nullptr;
}

void SourceRdcSeam::setHook(Hook hook) { g_hook.store(hook); }

}  // namespace Switch
}  // namespace P2P
