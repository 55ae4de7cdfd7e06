#ifndef ZV_NETSERVER_ROLESHELL_H
#define ZV_NETSERVER_ROLESHELL_H

// The roles' start and stop steps until each role is built: every role shell
// reports its step here, and tests may watch the steps and fail a start.

#include <cstdint>
#include <string>

namespace P2P {
namespace NetServer {
namespace testing {

// Called with the role ("RS", "RDC", "SIS", "DC", "DCO") and the step
// ("init", "stop", or the operation reached, such as "registerDC" or
// "addRelay"); a negative answer makes a start step fail, and the shells
// whose operation answers a result answer the hook's.
// Runs on the thread of the step (start-up, shut-down or a command thread).
typedef int (*RoleShellHook)(const char* role, const char* step);
// Null removes it. Set while no role starts or stops.
void setRoleShellHook(RoleShellHook hook);
// The hook's answer, 0 without a hook.
int roleShellStep(const char* role, const char* step);

// The RS shell's IP range lookup: the hook fills region and mtnBy and gives
// the lookup's result; without a hook -1 and both left as they are.
typedef int (*RSLookupHook)(uint32_t ip, uint32_t& region, std::string& mtnBy);
void setRSLookupHook(RSLookupHook hook);
int rsLookup(uint32_t ip, uint32_t& region, std::string& mtnBy);

}  // namespace testing
}  // namespace NetServer
}  // namespace P2P

#endif
