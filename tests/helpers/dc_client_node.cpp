// A client node for the DC contact across processes: the whole core
// (_initP2PCore) in its working folder with one source point, either the
// seed of a file it makes first (started by a seeding start request, kind
// 0; its data copied into the share folder, where the seeding part looks)
// or a download of a source the test names. The answers to its
// other-clients requests (CmdGetOC) and relay reports (CmdRelayReport) are
// counted where they are decoded, before they reach their requests.
// Usage: dc_client_node --workdir DIR --ip A.B.C.D --port N --rs IP:TCP:UDP
//                       (--seed-of FILE | --download UUID --length N --step S)
//   Prints "node UUID", then "seed UUID LENGTH STEP" for a seed, and
//   "running" once the source point is started (or "failed WHAT").
//   Reads lines from standard input:
//     advance MS   moves the clock forward: "advance MS"
//     state        "state sp=S rdc=A,B dc=ADDR|none tracked=0|1 oc=N ocnodes=U,V reports=N reportms=T,T"
//                  (sp: the source point's state, -1 when there is none;
//                  oc: CmdGetOC answers, ocnodes: the node uuids they
//                  listed; reports: CmdRelayReport answers, reportms: when
//                  each came on this node's clock)
//     Q (or the end of input) stops.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/PrintLine.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace {

namespace sw = P2P::Switch;
using P2P::Network::Proto_Addr;

const uint16_t kGetOC = 103, kRelayReport = 129;

void say(const std::string& line) { zvtools::printLine(line); }

// What the decoder saw of the answers.
struct Seen {
  std::mutex lock;
  int oc = 0;
  std::set<std::string> ocNodes;
  std::vector<uint64_t> reports;
};

Seen& seen() {
  static Seen* s = new Seen();
  return *s;
}

// Decodes as the switch does and notes the answers of the counted ids.
class TapFactory : public P2P::Network::CommandFactory {
 public:
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                                 uint16_t id) override {
    P2P::Network::Command* cmd = real_.decoded(nodes, prefix, id);
    if (cmd == nullptr || cmd->getType() != P2P::Network::Command::TYPE_RESPONSE) return cmd;
    std::lock_guard<std::mutex> guard(seen().lock);
    if (id == kRelayReport) seen().reports.push_back(zv::platform::monotonicMs());
    if (id == kGetOC) {
      ++seen().oc;
      sw::CmdGetOC* oc = dynamic_cast<sw::CmdGetOC*>(cmd);
      // The nodes' addresses are filed per root-server group.
      std::vector<Proto_Addr> rs;
      P2P::Network::NetworkController::instance()->getRSByUUID(nullptr, rs);
      std::vector<P2P::Network::NodeSmartPt> list;
      if (oc != nullptr && oc->getNodeList(rs, list) >= 0)
        for (P2P::Network::NodeSmartPt& n : list)
          if (n.node() != nullptr) seen().ocNodes.insert(n.node()->getUUID());
    }
    return cmd;
  }

 private:
  sw::CommandSwitchFactory real_;
};

bool transportsUp() { return true; }

std::string join(const std::vector<Proto_Addr>& list) {
  std::string out;
  for (const Proto_Addr& a : list) out += (out.empty() ? "" : ",") + std::string(a.getAddrStr());
  return out.empty() ? "-" : out;
}

void writeConfig(const std::string& ip, const std::string& port, const std::string& rs) {
  ::mkdir("config", 0700);
  const unsigned p = static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10));
  char dwords[128];
  std::snprintf(dwords, sizeof dwords, "\"TCPPORT\"=dword:%08x\n\"UDPPORT\"=dword:%08x\n", p, p);
  FILE* f = std::fopen("config/config.ini", "w");
  if (f == nullptr) return;
  std::fprintf(f, "[Network]\n\"LOCALIP\"=\"%s\"\n%s\"SERVER\"=\"%s\"\n", ip.c_str(), dwords, rs.c_str());
  std::fclose(f);
}

// Copies file into the share folder, where the seeding part finds a
// package's data by its name and length.
bool copyInto(const std::string& file, const std::string& to) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  bool ok = out != nullptr;
  char buf[65536];
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  return ok;
}

// Makes the seed of file (copied into the share folder first) in the first
// seed folder and starts it as a seeding start request does; the source's
// uuid, or "" on failure.
std::string startSeed(const std::string& original, const std::string& share) {
  const size_t slash = original.rfind('/');
  const std::string file = share + (slash == std::string::npos ? original : original.substr(slash + 1));
  if (!copyInto(original, file)) {
    say("failed copy " + original);
    return std::string();
  }
  std::vector<std::wstring> dirs;
  sw::SeedDirManager::instance()->getAllSeedDir(dirs);
  if (dirs.empty()) {
    say("failed no seed folder");
    return std::string();
  }
  P2P::Network::Source source;
  source.setAttrEx("tallpack", "1");
  std::wstring seedPath;
  const int made = sw::SeedFile::makeSeed(zv::platform::fromUtf8(file), dirs[0], seedPath, source, false, true,
                                          nullptr, 0, nullptr, 0, true, nullptr, nullptr);
  if (made != 0) {
    say("failed makeSeed " + std::to_string(made));
    return std::string();
  }
  say("seed " + source.getUUID() + " " + std::to_string(source.getOriginalLen()) + " " +
      std::to_string(source.getStep()));
  sw::DistSeed* seed = sw::DistController::instance()->getSeed();
  if (seed == nullptr) {
    say("failed no seeding part");
    return std::string();
  }
  seed->checkSrc();
  const unsigned code = seed->receiveStartRequest(source.getUUID().c_str(), 0).getErrorCode();
  if (code != 0) {
    say("failed start request " + std::to_string(code));
    return std::string();
  }
  return source.getUUID();
}

std::string startDownload(const std::string& uuid, uint64_t length, uint32_t step) {
  P2P::Network::Source source;
  source.setUUID(uuid);
  source.setStep(step);
  source.setOriginalLen(length);
  source.setFileName(L"data.bin", true);
  // A package, as the seed made of it says: without it the finished download
  // is taken for a media stream, cannot become a seed and its task ends
  // with a failure, and with it the source point whose reports the contact
  // test counts (that the client went on reporting anyway was the old fault).
  source.setAttrEx("tallpack", "1");
  if (sw::SwitchController::instance()->addSource(&source) < 0) {
    say("failed addSource");
    return std::string();
  }
  if (sw::DistSPStartStopManager::instance()->startSP(uuid.c_str(), sw::DistSPStartStopManager::KIND_RELAY, 0, 0,
                                                       nullptr) != 0) {
    say("failed startSP");
    return std::string();
  }
  return uuid;
}

void state(const std::string& uuid) {
  sw::FloodSPSmartPt sp;
  std::string rdc = "-", dc = "none";
  bool tracked = false;
  int spState = -1;
  if (sw::FloodSPManager::instance()->getSP(uuid.c_str(), sp) == 0 && !sp.empty()) {
    spState = sp->getState();
    std::vector<Proto_Addr> rdcs;
    sp->getRdcManager().getAllRDC(true, rdcs);
    rdc = join(rdcs);
    Proto_Addr at;
    if (sp->getDCAddr(at) == 0) dc = at.getAddrStr();
    std::string dump;
    sp->dumpServerInfo(dump);
    tracked = dump.find(" tracked") != std::string::npos;
  }
  std::string nodes, times;
  int oc = 0;
  size_t reports = 0;
  {
    std::lock_guard<std::mutex> guard(seen().lock);
    oc = seen().oc;
    for (const std::string& n : seen().ocNodes) nodes += (nodes.empty() ? "" : ",") + n;
    for (uint64_t t : seen().reports) times += (times.empty() ? "" : ",") + std::to_string(t);
    reports = seen().reports.size();
  }
  say("state sp=" + std::to_string(spState) + " rdc=" + rdc + " dc=" + dc + " tracked=" + (tracked ? "1" : "0") + " oc=" + std::to_string(oc) +
      " ocnodes=" + (nodes.empty() ? "-" : nodes) + " reports=" + std::to_string(reports) +
      " reportms=" + (times.empty() ? "-" : times));
}

}  // namespace

int main(int argc, char** argv) {
  std::string workdir, ip, port, rs, seedOf, download;
  uint64_t length = 0;
  uint32_t step = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--workdir") workdir = value;
    else if (flag == "--ip") ip = value;
    else if (flag == "--port") port = value;
    else if (flag == "--rs") rs = value;
    else if (flag == "--seed-of") seedOf = value;
    else if (flag == "--download") download = value;
    else if (flag == "--length") length = std::strtoull(value.c_str(), nullptr, 10);
    else if (flag == "--step") step = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else {
      std::fprintf(stderr, "dc_client_node: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  if (workdir.empty() || ip.empty() || port.empty() || rs.empty() || (seedOf.empty() == download.empty()) ||
      (!download.empty() && (length == 0 || step == 0))) {
    std::fprintf(stderr,
                 "usage: dc_client_node --workdir DIR --ip A.B.C.D --port N --rs IP:TCP:UDP "
                 "(--seed-of FILE | --download UUID --length N --step S)\n");
    return 2;
  }
  if (!seedOf.empty() && seedOf[0] != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr) seedOf = std::string(here) + "/" + seedOf;
  }
  ::mkdir(workdir.c_str(), 0700);
  if (::chdir(workdir.c_str()) != 0) {
    std::fprintf(stderr, "cannot use working directory %s\n", workdir.c_str());
    return 1;
  }
  ::mkdir("share", 0755);
  ::setenv("ZV_KEY_DIR", (workdir + "/keys").c_str(), 1);
  ::setenv("ZV_DUMP_DIR", workdir.c_str(), 1);
  writeConfig(ip, port, rs);
  sw::testing::setTransportProbe(&transportsUp);
  // Registered before the switch's own factory, which then leaves these ids to it.
  for (uint16_t id : {kGetOC, kRelayReport})
    P2P::Network::CommandFactory::registerFactory(P2P::Network::CMD_PRE_SWITCH, id, new TapFactory());
  MediaCallNetworkInterface* media = nullptr;
  if (_initP2PCore(nullptr, nullptr, rs.c_str(), media) != 0) {
    say("failed init");
    return 1;
  }
  say(std::string("node ") + P2P::Network::NodeInformation::instance()->getUUID_cstr());
  Proto_Addr server;
  server.setAddr(rs.c_str());
  std::vector<Proto_Addr> group = {server};
  // Nothing stands between the node and its server: commands go over UDP at once.
  P2P::Network::NodeInformation::instance()->setFirewallValue(group, 0);
  P2P::Network::NodeInformation::instance()->setNATType(group, 0);
  const std::string share = workdir + "/share/";
  sw::DistController::instance()->setShareDir({zv::platform::fromUtf8(share)});
  const std::string uuid = seedOf.empty() ? startDownload(download, length, step) : startSeed(seedOf, share);
  if (!uuid.empty()) {
    say("running");
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "Q") break;
      if (word == "advance") {
        uint64_t ms = 0;
        words >> ms;
        zv::platform::advanceClock(ms);
        say("advance " + std::to_string(ms));
      } else if (word == "state") {
        state(uuid);
      } else if (!word.empty()) {
        say("error: unknown command " + word);
      }
    }
    sw::DistSPStartStopManager::instance()->stopSP(uuid.c_str());
  }
  _finiP2PCore();
  return 0;
}
