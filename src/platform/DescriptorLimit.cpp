#include "platform/DescriptorLimit.h"

#include <sys/resource.h>

namespace zv {
namespace platform {

long raiseDescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY || wanted > static_cast<rlim_t>(kDescriptorLimitCeiling)) {
    wanted = static_cast<rlim_t>(kDescriptorLimitCeiling);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return kDescriptorLimitCeiling;
  return static_cast<long>(limit.rlim_cur);
}

}  // namespace platform
}  // namespace zv
