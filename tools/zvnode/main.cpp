// Console host of the core: starts the process services in a working
// directory of its own, runs the console menu and stops again.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Slot.h"
#include "Private_System/Configuration.h"
#include "Private_System/ZVIdentity.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "common/HostArgs.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

void usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s [--workdir DIR] [--role 0-4] [--ip A.B.C.D] [--rs IP:TCP:UDP[;...]]\n"
               "          [--link A.B.C.D:TCP:UDP [--link-type 1-3]]\n",
               prog);
}

// One line per state change of any link of the node, passive ones included;
// a link over a UDP slot adds its own slot number and its peer's.
void printLinkState(P2P::Network::P2PLink* link, unsigned short state) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> console(*P2P::System::SysCoutLock::instance());
  std::printf("link %u peer %u %s %s", link->getIdentity(), link->getPeerLinkIdentity(),
              zv::platform::toUtf8(link->stateName(state)).c_str(), zv::platform::toUtf8(link->causeName()).c_str());
  P2P::Network::Slot* slot = dynamic_cast<P2P::Network::Slot*>(link);
  if (slot != nullptr) std::printf(" slot %d peer slot %d", slot->getSlotNumber(), slot->getPeerSlotNumber());
  std::printf("\n");
  std::fflush(stdout);
}

// Opens a link of type to the node at "ip:tcp:udp" (numbers only): the TCP
// port for a TCP link, else the UDP port. The link with the creator's
// reference, or null (a line on stderr).
P2P::Network::P2PLink* openLink(P2P::Network::NetworkController* net, const std::string& target, int type) {
  P2P::Network::Proto_Addr peer;
  if (peer.setAddr(target.c_str(), false) != 0 || peer.getIntIP() == 0) {
    std::fprintf(stderr, "--link %s: not an address of the form A.B.C.D:TCP:UDP\n", target.c_str());
    return nullptr;
  }
  std::vector<P2P::Network::Proto_Addr> rs;
  net->getRsRdcManager()->getAllRS(true, rs);
  const ACE_INET_Addr address = type == P2P::Network::P2PLink::LINK_TCP ? peer.getTCPAddr() : peer.getUDPAddr();
  // Nothing known of the peer's firewall or NAT yet.
  P2P::Network::P2PLink* link = P2P::Network::LinkManager::instance()->createLink(
      rs, address, static_cast<P2P::Network::P2PLink::LINKTYPE>(type), 0, 0, nullptr);
  if (link == nullptr) std::fprintf(stderr, "--link %s: the link of type %d could not be opened\n", target.c_str(), type);
  return link;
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
  zvtools::HostArgs args;
  std::string linkTarget;
  int linkType = 1;
  for (int i = 1; i < argc; ++i) {
    const zvtools::HostArgResult shared = zvtools::takeHostArg(argc, argv, i, args);
    if (shared == zvtools::HOST_ARG_TAKEN) continue;
    if (shared == zvtools::HOST_ARG_BAD) {
      usage(argv[0]);
      return 2;
    }
    if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      linkTarget = argv[++i];
    } else if (std::strcmp(argv[i], "--link-type") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long t = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || t < 1 || t > 3) {
        usage(argv[0]);
        return 2;
      }
      linkType = static_cast<int>(t);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return 0;
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  std::string& workdir = args.workdir;
  const std::string& rs = args.rs;
  if (workdir.empty()) workdir = zv::platform::userDataDir() + "/zvnode";
  if (!zv::platform::makeDirs(workdir, 0700)) {
    std::fprintf(stderr, "cannot create working directory %s\n", workdir.c_str());
    return 1;
  }
  if (workdir.back() != '/') workdir += '/';

  sigset_t stops;
  zvtools::installConsoleStop(stops);

  std::wstring wdir = zv::platform::fromUtf8(workdir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr, static_cast<P2P::Util::START_AS_ROLE>(args.role),
                                 nullptr, 0) != 0)
    return 1;
  std::printf("P2P core version %s (%s)\n", P2P::Util::ZVApp::getP2PCoreStrVersion().c_str(),
              P2P::Util::ZVApp::getP2PCoreLabel());
  std::printf("working directory %s\n", zv::platform::toUtf8(P2P::Util::ZVApp::getWorkingDirectory()).c_str());
  std::fflush(stdout);

  defaultLocalIp(args.ip);
  P2P::Network::P2PLink::setStateObserver(&printLinkState);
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
  P2P::Network::P2PLink* link = linkTarget.empty() ? nullptr : openLink(net, linkTarget, linkType);

  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  P2P::Util::ZVApp::wait();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  if (link != nullptr) link->release_ref();
  net->fini();
  P2P::Network::P2PLink::setStateObserver(nullptr);
  P2P::Util::ZVApp::stopApp();
  return 0;
}
