#include "Private_NetServer/RoleShell.h"

#include <atomic>

namespace P2P {
namespace NetServer {
namespace testing {

namespace {
std::atomic<RoleShellHook> g_hook{nullptr};
}  // namespace

void setRoleShellHook(RoleShellHook hook) { g_hook.store(hook); }

int roleShellStep(const char* role, const char* step) {
  RoleShellHook hook = g_hook.load();
  return hook != nullptr ? hook(role, step) : 0;
}

}  // namespace testing
}  // namespace NetServer
}  // namespace P2P
