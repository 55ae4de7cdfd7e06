#include "Private_Switch/SourceController/SourcePointSeam.h"

#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"

namespace P2P {
namespace Switch {

namespace {
SourcePointSeam::Hooks g_hooks;
}  // namespace

void SourcePointSeam::setHooks(const Hooks& hooks) { g_hooks = hooks; }

std::string SourcePointSeam::uuidOf(FloodSourcePoint* sp) {
  if (g_hooks.uuidOf != nullptr) return g_hooks.uuidOf(sp);
  return sp != nullptr ? sp->getUUID() : std::string();
}

uint32_t SourcePointSeam::stepOf(FloodSourcePoint* sp) {
  if (g_hooks.stepOf != nullptr) return g_hooks.stepOf(sp);
  return sp != nullptr && sp->getBuffer() != nullptr ? sp->getBuffer()->getStep() : 0;
}

bool SourcePointSeam::figures(const std::string& uuid, void* sp, SourcePointFigures& out) {
  return g_hooks.figures != nullptr && g_hooks.figures(uuid, sp, out);
}

uint32_t SourcePointSeam::cmdLinkSize(const std::string& uuid, bool includeKicked) {
  if (g_hooks.cmdLinkSize != nullptr) return g_hooks.cmdLinkSize(uuid, includeKicked);
  ConnLinkManager* links = ConnLinkManager::instance();
  return links != nullptr ? links->getCmdLinkSize(uuid.c_str(), includeKicked) : 0;
}

uint32_t SourcePointSeam::nodeSize(const std::string& uuid) {
  if (g_hooks.nodeSize != nullptr) return g_hooks.nodeSize(uuid);
  NodeManager* nodes = NodeManager::instance();
  return nodes != nullptr ? nodes->getNodeSize(uuid.c_str()) : 0;
}

void SourcePointSeam::allCmdLink(const std::string& uuid, bool includeKicked, std::vector<uint32_t>& out) {
  if (g_hooks.allCmdLink != nullptr) {
    g_hooks.allCmdLink(uuid, includeKicked, out);
    return;
  }
  ConnLinkManager* links = ConnLinkManager::instance();
  if (links != nullptr) links->getAllCmdLink(uuid.c_str(), includeKicked, out);
}

}  // namespace Switch
}  // namespace P2P
