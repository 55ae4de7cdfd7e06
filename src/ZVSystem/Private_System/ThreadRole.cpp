#include "Private_System/ThreadRole.h"

namespace P2P {
namespace System {

namespace {
thread_local ThreadRole::Role t_role = ThreadRole::ROLE_OTHER;
}

void ThreadRole::mark(Role role) { t_role = role; }

ThreadRole::Role ThreadRole::current() { return t_role; }

}  // namespace System
}  // namespace P2P
