#ifndef ZV_PLATFORM_PROCESS_H
#define ZV_PLATFORM_PROCESS_H

namespace zv {
namespace platform {

// Process set-up every host does first: a UTF-8 LC_CTYPE (the user's, else
// C.UTF-8) so wide text converts, and SIGPIPE ignored so a write to a reset
// peer fails instead of ending the process. Returns false when no UTF-8 locale exists.
bool initProcess();

}  // namespace platform
}  // namespace zv

#endif
