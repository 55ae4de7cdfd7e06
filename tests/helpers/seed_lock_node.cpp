// A CDS node of the seed-lock tests in its own process: the core's transport
// started from DIR/config/config.ini, the CDS bit set, one seed folder, and
// the seed locks started.
// Usage: seed_lock_node --workdir DIR --seed FOLDER --rs IP:TCP:UDP
//   Prints "@ready PID IP:TCP:UDP" (the node's own address) once the seed
//   locks run, then answers each line of its input with one line (also "@"-led):
//     write UUID | unwrite UUID     "write RC" / "unwrite RC" (the handle's use
//                                   ends at once; the lock stays held)
//     read UUID | unread UUID       "read RC" / "unread RC"
//     others UUID                   "others N PID IP UDP; ..." (dotted ip)
//     sl2                           "sl2 ID IP:PORT" or "sl2 none"
//     links                         "links N" (links in the link manager)
//     fini                          "fini done"
//     Q (or the end of input)       stops.

#include <ace/Init_ACE.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::NodeInformation;
using P2P::Switch::DistSeedLock;

// Answers start a line of their own with '@': log lines of the core share the
// output and may lack their line feed.
void say(const std::string& line) {
  std::printf("\n@%s\n", line.c_str());
  std::fflush(stdout);
}

std::string dotted(uint32_t hostOrder) {
  struct in_addr addr;
  addr.s_addr = htonl(hostOrder);
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

void answer(const std::string& word, std::istringstream& args) {
  DistSeedLock* lock = DistSeedLock::instance();
  std::string uuid;
  args >> uuid;
  if (word == "write" || word == "unwrite") {
    ACE_HANDLE handle = ACE_INVALID_HANDLE;
    const int rc = lock->checkSeedWriteLock(uuid.c_str(), word == "write", handle);
    if (word == "write" && rc >= 0) lock->endHandleUse(handle);
    say(word + " " + std::to_string(rc));
  } else if (word == "read" || word == "unread") {
    ACE_HANDLE handle = ACE_INVALID_HANDLE;
    const int rc = lock->checkSeedReadLock(uuid.c_str(), word == "read", &handle);
    if (word == "read" && rc >= 0) lock->endHandleUse(handle);
    say(word + " " + std::to_string(rc));
  } else if (word == "others") {
    std::list<P2P::Switch::ProcessInformation> others;
    const int n = lock->getOtherIPCProcess(uuid.c_str(), others);
    std::string line = "others " + std::to_string(n);
    for (const auto& o : others)
      line += " " + std::to_string(o.pid) + " " + dotted(o.ip) + " " + std::to_string(o.port) + ";";
    say(line);
  } else if (word == "sl2") {
    P2P::Network::P2PLink* link = lock->checkSL2PeerLink();
    if (link == nullptr) {
      say("sl2 none");
      return;
    }
    ACE_INET_Addr peer;
    link->getRemoteAddress_tl(peer);
    say("sl2 " + std::to_string(link->getIdentity()) + " " + peer.get_host_addr() + ":" +
        std::to_string(peer.get_port_number()));
    link->release_ref();
  } else if (word == "links") {
    std::vector<unsigned int> ids;
    P2P::Network::LinkManager::instance()->getSomeLinkID(255, ids);
    say("links " + std::to_string(ids.size()));
  } else if (word == "fini") {
    lock->fini();
    say("fini done");
  } else {
    say("error: unknown command " + word);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string workdir, seed, rs;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--workdir") == 0) {
      workdir = argv[i + 1];
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      seed = argv[i + 1];
    } else if (std::strcmp(argv[i], "--rs") == 0) {
      rs = argv[i + 1];
    }
  }
  if (workdir.empty() || seed.empty() || rs.empty()) {
    std::fprintf(stderr, "usage: %s --workdir DIR --seed FOLDER --rs IP:TCP:UDP\n", argv[0]);
    return 2;
  }
  if (workdir.back() != '/') workdir += '/';
  if (seed.back() != '/') seed += '/';

  sigset_t stops;
  zvtools::installConsoleStop(stops);
  const std::wstring wdir = zv::platform::fromUtf8(workdir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr, static_cast<P2P::Util::START_AS_ROLE>(0), nullptr,
                                 0) != 0)
    return 1;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net->ini(rs.c_str()) != 1) {
    std::fprintf(stderr, "Failed to start the network controller\n");
    net->fini();
    P2P::Util::ZVApp::stopApp();
    return 1;
  }
  // Family 3, as the switch registers it: the seed-lock link carries CmdSimpleOP.
  P2P::Switch::CommandSwitchFactory* family = new P2P::Switch::CommandSwitchFactory();
  if (family->registerToFactory() < 0) delete family;
  NodeInformation* node = NodeInformation::instance();
  node->addTypeMask(NodeInformation::TYPE_CDS);
  if (P2P::Switch::SeedDirManager::instance()->setSeedDir({zv::platform::fromUtf8(seed)}) != 0) {
    std::fprintf(stderr, "seed folder %s refused\n", seed.c_str());
    return 1;
  }
  const int init = DistSeedLock::instance()->init();
  if (init < 0) {
    std::fprintf(stderr, "DistSeedLock::init answered %d\n", init);
  } else {
    say("ready " + std::to_string(::getpid()) + " " + node->getLocalAddr().getAddrStr());
  }

  char buf[512];
  while (init >= 0) {
    if (!zvtools::readConsoleLine(stops, buf, sizeof buf)) break;
    std::istringstream line(buf);
    std::string word;
    if (!(line >> word)) continue;
    if (word == "Q") break;
    answer(word, line);
  }

  DistSeedLock::instance()->fini();
  net->fini();
  P2P::Util::ZVApp::stopApp();
  return init < 0 ? 1 : 0;
}
