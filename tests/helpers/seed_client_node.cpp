// A seeding client for the index-server and CDS notices across processes:
// the whole core (_initP2PCore) as a plain relay in its working folder,
// with N small packages made into seeds in its share folder, and its
// seeding side started with the dynamic-seed flag. Its root server told it
// its outside address (its own ip and port) and that nothing stands
// between them.
// Usage: seed_client_node --workdir DIR --ip A.B.C.D --port N --rs IP:TCP:UDP
//                         --sources N [--reccds IP:TCP:UDP] [--cds 1]
//   --cds 1 makes it a CDS node whose relay part runs beside its seeding side.
//   Prints "node UUID", "source UUID" for each package it made, then
//   "running N" with the integrated sources once the seeding side runs (or
//   "failed WHAT").
//   Reads lines from standard input:
//     index IP:TCP:UDP   the index-server list becomes that one server: "index set"
//     alive UUID IP:TCP:UDP...  checks the CDS nodes of the source's route
//                        until each answered (at most 20 s): "alive" and
//                        " IP:TCP:UDP=STATE" for each, operation 0
//     Q (or the end of input) stops, which sends the exit notices.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistAliveCheck.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "common/PrintLine.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace {

namespace sw = P2P::Switch;
using P2P::Network::Proto_Addr;

void say(const std::string& line) { zvtools::printLine(line); }

bool transportsUp() { return true; }

void writeConfig(const std::string& ip, unsigned port, const std::string& rs, const std::string& recCDS,
                 const std::string& workdir) {
  ::mkdir("config", 0700);
  FILE* f = std::fopen("config/config.ini", "w");
  if (f == nullptr) return;
  std::fprintf(f,
               "[Network]\n\"LOCALIP\"=\"%s\"\n\"TCPPORT\"=dword:%08x\n\"UDPPORT\"=dword:%08x\n\"SERVER\"=\"%s\"\n"
               "[Switch]\n\"MODEOFSOURCE\"=dword:00000001\n"
               "[Dist]\n\"SHAREDIR\"=\"%s/share/\"\n\"SEEDDIR\"=\"%s/seed/\"\n",
               ip.c_str(), port, port, rs.c_str(), workdir.c_str(), workdir.c_str());
  if (!recCDS.empty()) std::fprintf(f, "\"RECCDS\"=\"%s\"\n", recCDS.c_str());
  std::fclose(f);
}

// The seed of a small package of the share folder; false on failure.
bool makeSeed(const std::string& share, unsigned n) {
  const std::string file = share + "package" + std::to_string(n) + ".bin";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  const std::string content(1000 + n, static_cast<char>('a' + n % 26));
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  if (std::fclose(f) != 0 || !written) return false;
  std::vector<std::wstring> dirs;
  sw::SeedDirManager::instance()->getAllSeedDir(dirs);
  if (dirs.empty()) return false;
  P2P::Network::Source source;
  source.setAttrEx("tallpack", "1");
  std::wstring seedPath;
  if (sw::SeedFile::makeSeed(zv::platform::fromUtf8(file), dirs[0], seedPath, source, false, true, nullptr, 0,
                             nullptr, 0, true, nullptr, nullptr) != 0)
    return false;
  say("source " + source.getUUID());
  return true;
}

// The alive checks of uuid's route (the CDS nodes given), until every one
// answered or 20 s passed; one line with each state.
void checkAlive(const std::string& uuid, const std::vector<Proto_Addr>& route) {
  sw::DistAliveCheck* checks = sw::DistAliveCheck::instance();
  for (const Proto_Addr& cds : route) checks->addSrcCDS(uuid.c_str(), cds, true);
  std::string line;
  const uint64_t until = zv::platform::monotonicMs() + 20000;
  for (;;) {
    checks->checkAlive(uuid.c_str());
    bool answered = true;
    line = "alive";
    for (const Proto_Addr& cds : route) {
      const int state = checks->getCDSState(uuid.c_str(), cds, 0);
      answered = answered && state > 1;
      line += std::string(" ") + cds.getAddrStr() + "=" + std::to_string(state);
    }
    if (answered || zv::platform::monotonicMs() >= until) break;
    zv::platform::sleepMs(100);
  }
  say(line);
}

}  // namespace

int main(int argc, char** argv) {
  std::string workdir, ip, rs, recCDS;
  unsigned port = 0, sources = 0;
  bool cds = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--workdir") workdir = value;
    else if (flag == "--ip") ip = value;
    else if (flag == "--port") port = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    else if (flag == "--rs") rs = value;
    else if (flag == "--sources") sources = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    else if (flag == "--reccds") recCDS = value;
    else if (flag == "--cds") cds = value == "1";
    else {
      std::fprintf(stderr, "seed_client_node: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  if (workdir.empty() || ip.empty() || port == 0 || rs.empty()) {
    std::fprintf(stderr,
                 "usage: seed_client_node --workdir DIR --ip A.B.C.D --port N --rs IP:TCP:UDP --sources N "
                 "[--reccds IP:TCP:UDP] [--cds 1]\n");
    return 2;
  }
  ::mkdir(workdir.c_str(), 0700);
  if (::chdir(workdir.c_str()) != 0) {
    std::fprintf(stderr, "cannot use working directory %s\n", workdir.c_str());
    return 1;
  }
  ::mkdir("share", 0755);
  ::mkdir("seed", 0755);
  ::setenv("ZV_KEY_DIR", (workdir + "/keys").c_str(), 1);
  ::setenv("ZV_DUMP_DIR", workdir.c_str(), 1);
  writeConfig(ip, port, rs, recCDS, workdir);
  sw::testing::setTransportProbe(&transportsUp);
  MediaCallNetworkInterface* media = nullptr;
  if (_initP2PCore(nullptr, nullptr, rs.c_str(), media) != 0) {
    say("failed init");
    return 1;
  }
  P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
  say(std::string("node ") + self->getUUID_cstr());
  Proto_Addr server;
  server.setAddr(rs.c_str());
  std::vector<Proto_Addr> group = {server};
  self->setFirewallValue(group, 0);
  self->setNATType(group, 0);
  Proto_Addr own;
  own.setAddr((ip + ":" + std::to_string(port) + ":" + std::to_string(port)).c_str());
  self->setRemoteAddr(group, own);

  if (cds) self->addTypeMask(P2P::Network::NodeInformation::TYPE_CDS);

  bool ok = true;
  for (unsigned n = 0; n < sources && ok; ++n) ok = makeSeed(workdir + "/share/", n);
  sw::DistController* dist = sw::DistController::instance();
  sw::DistSeed* seed = dist->getSeed();
  if (!ok || seed == nullptr) {
    say(ok ? "failed no seeding part" : "failed makeSeed");
  } else if (seed->init(true) != 0) {
    say("failed seed init");
  } else if (cds && dist->initDistRelay() < 0) {
    say("failed relay init");
  } else {
    say("running " + std::to_string(seed->getIntegratedSrcSize()));
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string word, value;
      words >> word >> value;
      if (word == "Q") break;
      if (word == "index") {
        Proto_Addr index;
        index.setAddr(value.c_str());
        seed->setIndexServer({index});
        say("index set");
      } else if (word == "alive") {
        std::vector<Proto_Addr> route;
        std::string text;
        while (words >> text) {
          Proto_Addr cdsAddr;
          cdsAddr.setAddr(text.c_str());
          route.push_back(cdsAddr);
        }
        checkAlive(value, route);
      } else if (!word.empty()) {
        say("error: unknown command " + word);
      }
    }
  }
  _finiP2PCore();
  return 0;
}
