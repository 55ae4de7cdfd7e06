#ifndef ZV_TESTS_SOURCENODESTART_H
#define ZV_TESTS_SOURCENODESTART_H

// The start of a helper node that serves one source: the options of every
// console host and --source UUID, its working folder, the process services
// with a link-state observer, and the network controller. Header only; for
// helpers that include the tools' common headers.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "common/HostArgs.h"
#include "common/LocalIp.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace zvtest {

struct SourceNode {
  zvtools::HostArgs args;
  std::string source;
  sigset_t stops;
};

// 0 with the network up and node filled; otherwise the exit status for main
// (2 bad options, 1 a failed start), after a line on standard error.
inline int startSourceNode(int argc, char** argv, const char* name, P2P::Network::P2PLink::StateObserver observer,
                           SourceNode& node) {
  for (int i = 1; i < argc; ++i) {
    const zvtools::HostArgResult shared = zvtools::takeHostArg(argc, argv, i, node.args);
    if (shared == zvtools::HOST_ARG_TAKEN) continue;
    if (shared == zvtools::HOST_ARG_OTHER && std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
      node.source = argv[++i];
      continue;
    }
    std::fprintf(stderr, "usage: %s --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP [--source UUID]\n", argv[0]);
    return 2;
  }
  std::string& workdir = node.args.workdir;
  if (workdir.empty()) {
    std::fprintf(stderr, "%s: --workdir is needed\n", name);
    return 2;
  }
  if (!zv::platform::makeDirs(workdir, 0700)) {
    std::fprintf(stderr, "cannot create working directory %s\n", workdir.c_str());
    return 1;
  }
  if (workdir.back() != '/') workdir += '/';

  zvtools::installConsoleStop(node.stops);
  std::wstring wdir = zv::platform::fromUtf8(workdir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr,
                                 static_cast<P2P::Util::START_AS_ROLE>(node.args.role), nullptr, 0) != 0)
    return 1;
  zvtools::defaultLocalIp(node.args.ip);
  P2P::Network::P2PLink::setStateObserver(observer);
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net->ini(node.args.rs.empty() ? nullptr : node.args.rs.c_str()) != 1) {
    std::fprintf(stderr, "Failed to start the network controller\n");
    net->fini();
    P2P::Util::ZVApp::stopApp();
    return 1;
  }
  return 0;
}

// Says "node UUID on ADDRESS", then hands each input line to host.run (its
// first word and the rest) until "Q" or the end of input.
template <class Host>
void runSourceNode(SourceNode& node, Host& host, void (*say)(const std::string&)) {
  P2P::Network::NodeInformation* local = P2P::Network::NodeInformation::instance();
  say(std::string("node ") + local->getUUID_cstr() + " on " + local->getLocalAddr().getAddrStr());
  char buf[512];
  while (true) {
    if (!zvtools::readConsoleLine(node.stops, buf, sizeof buf)) break;
    std::istringstream line(buf);
    std::string word;
    if (!(line >> word)) continue;
    if (word == "Q") break;
    host.run(word, line);
  }
}

}  // namespace zvtest

#endif
