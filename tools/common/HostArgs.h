#ifndef ZV_TOOLS_HOSTARGS_H
#define ZV_TOOLS_HOSTARGS_H

// The options every console host takes: where it works, the role it starts
// as, the node's address and the root servers.

#include <cstdlib>
#include <cstring>
#include <string>

namespace zvtools {

struct HostArgs {
  std::string workdir;  // empty: the host's folder under the per-user data folder
  int role = 0;
  std::string ip = "127.0.0.1";
  bool ipGiven = false;
  std::string rs;
};

enum HostArgResult { HOST_ARG_TAKEN, HOST_ARG_OTHER, HOST_ARG_BAD };

// Reads argv[i] when it is one of the shared options, moving i past its value
// (HOST_ARG_TAKEN); HOST_ARG_BAD for a role outside 0-4, HOST_ARG_OTHER for
// anything else, which the host reads itself.
inline HostArgResult takeHostArg(int argc, char** argv, int& i, HostArgs& args) {
  const char* name = argv[i];
  if (i + 1 >= argc) return HOST_ARG_OTHER;
  if (std::strcmp(name, "--workdir") == 0) {
    args.workdir = argv[++i];
  } else if (std::strcmp(name, "--role") == 0) {
    char* end = nullptr;
    long r = std::strtol(argv[++i], &end, 10);
    if (end == nullptr || *end != '\0' || r < 0 || r > 4) return HOST_ARG_BAD;
    args.role = static_cast<int>(r);
  } else if (std::strcmp(name, "--ip") == 0) {
    args.ip = argv[++i];
    args.ipGiven = true;
  } else if (std::strcmp(name, "--rs") == 0) {
    args.rs = argv[++i];
  } else {
    return HOST_ARG_OTHER;
  }
  return HOST_ARG_TAKEN;
}

}  // namespace zvtools

#endif
