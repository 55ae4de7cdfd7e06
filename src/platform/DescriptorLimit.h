#ifndef ZV_PLATFORM_DESCRIPTORLIMIT_H
#define ZV_PLATFORM_DESCRIPTORLIMIT_H

// The process's descriptor limit (RLIMIT_NOFILE). A node holds well over a
// thousand sockets, and the reactors index their handler tables by
// descriptor, so the soft limit is raised as far as the user may.

namespace zv {
namespace platform {

// The highest soft limit raiseDescriptorLimit asks for: every reactor keeps a
// table with one entry per possible descriptor, so a hard limit of millions
// would cost each of them tens of megabytes for descriptors a node never has.
const long kDescriptorLimitCeiling = 65536;

// Raises the soft limit to the hard limit, but not above
// kDescriptorLimitCeiling; a soft limit already at or above that stays.
// Answers the soft limit in force afterwards (also when raising was refused),
// or -1 with errno set when the limit cannot be read. Any thread.
long raiseDescriptorLimit();

}  // namespace platform
}  // namespace zv

#endif
