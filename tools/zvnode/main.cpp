// Console host of the core: starts the process services in a working
// directory of its own, runs the console menu and stops again.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/Configuration.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

void usage(const char* prog) {
  std::fprintf(stderr, "usage: %s [--workdir DIR] [--role 0-4] [--ip A.B.C.D] [--rs IP:TCP:UDP[;...]]\n", prog);
}

// The node's own address unless "Network"/"LOCALIP" is configured.
void defaultLocalIp(const std::string& ip) {
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key net;
  ACE_TString current;
  if (heap != nullptr && heap->open_section(heap->root_section(), "Network", 1, net) == 0 &&
      heap->get_string_value(net, "LOCALIP", current) != 0)
    heap->set_string_value(net, "LOCALIP", ACE_TString(ip.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string workdir;
  int role = 0;
  std::string ip = "127.0.0.1";
  std::string rs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--workdir") == 0 && i + 1 < argc) {
      workdir = argv[++i];
    } else if (std::strcmp(argv[i], "--role") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long r = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || r < 0 || r > 4) {
        usage(argv[0]);
        return 2;
      }
      role = static_cast<int>(r);
    } else if (std::strcmp(argv[i], "--ip") == 0 && i + 1 < argc) {
      ip = argv[++i];
    } else if (std::strcmp(argv[i], "--rs") == 0 && i + 1 < argc) {
      rs = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return 0;
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  if (workdir.empty()) workdir = zv::platform::userDataDir() + "/zvnode";
  if (!zv::platform::makeDirs(workdir, 0700)) {
    std::fprintf(stderr, "cannot create working directory %s\n", workdir.c_str());
    return 1;
  }
  if (workdir.back() != '/') workdir += '/';

  sigset_t stops;
  zvtools::installConsoleStop(stops);

  std::wstring wdir = zv::platform::fromUtf8(workdir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr, static_cast<P2P::Util::START_AS_ROLE>(role), nullptr,
                                 0) != 0)
    return 1;
  std::printf("P2P core version %s (%s)\n", P2P::Util::ZVApp::getP2PCoreStrVersion().c_str(),
              P2P::Util::ZVApp::getP2PCoreLabel());
  std::printf("working directory %s\n", zv::platform::toUtf8(P2P::Util::ZVApp::getWorkingDirectory()).c_str());
  std::fflush(stdout);

  defaultLocalIp(ip);
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net == nullptr || net->ini(rs.empty() ? nullptr : rs.c_str()) != 1) {
    std::fprintf(stderr, "Failed to start the network controller\n");
    if (net != nullptr) net->fini();
    P2P::Util::ZVApp::stopApp();
    return 1;
  }
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  std::printf("node %s on %s\n", node->getUUID_cstr(), node->getLocalAddr().getAddrStr());
  std::fflush(stdout);

  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  P2P::Util::ZVApp::wait();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  net->fini();
  P2P::Util::ZVApp::stopApp();
  return 0;
}
