/*
 * Changes process-wide signal and locale state, so it belongs before other threads start.
 */
#include "platform/Process.h"

#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>

namespace zv {
namespace platform {

bool initProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  const char* loc = std::setlocale(LC_CTYPE, "");
  // nl_langinfo describes the locale just set, hence the order.
  if (loc == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    loc = std::setlocale(LC_CTYPE, "C.UTF-8");
  return loc != nullptr;
}

}  // namespace platform
}  // namespace zv
