/*
 * Two process-wide hook slots, swapped and read atomically, stand in for role behaviour; with its
 * slot empty a step succeeds with 0, while a lookup fails with -1.
 */
#include "Private_NetServer/RoleShell.h"

#include <atomic>

namespace P2P {
namespace NetServer {
namespace testing {

namespace {
std::atomic<RoleShellHook> g_hook{nullptr};
std::atomic<RSLookupHook> g_lookup{nullptr};
}  // namespace

void setRoleShellHook(RoleShellHook hook) { g_hook.store(hook); }

int roleShellStep(const char* role, const char* step) {
  // Loading once into a local keeps the null test and the call on the same pointer, even if the
  // slot is cleared in between.
  RoleShellHook hook = g_hook.load();
  return hook != nullptr ? hook(role, step) : 0;
}

void setRSLookupHook(RSLookupHook hook) { g_lookup.store(hook); }

int rsLookup(uint32_t ip, uint32_t& region, std::string& mtnBy) {
  RSLookupHook hook = g_lookup.load();
  return hook != nullptr ? hook(ip, region, mtnBy) : -1;
}

}  // namespace testing
}  // namespace NetServer
}  // namespace P2P
