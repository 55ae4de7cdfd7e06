// The CDS and index-server commands across processes on 127.0.172.x: this
// process runs the whole core beside a counting server (which answers
// nothing) as its root server; seeding nodes (seed_client_node) run apart.
//   - a CDS whose "SYNCCDS" names a seeding CDS registers there and learns
//     what that CDS lacks;
//   - a client's alive checks of a source's two CDS nodes;
//   - this node as a client's root server: its index-server list steers the
//     client's seed reports.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdSeedReport.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "common/CountingServers.h"
#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "common/ThreadsIdle.h"
#include "common/TestSite.h"

namespace sw = P2P::Switch;
using P2P::NetServer::SeedServerInterfaceDouble;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using zvtest::CountingServers;

namespace {

using Site = zvtest::TestSite;

const uint16_t kSeedReport = 106;
// A source no node holds.
const char kNowhere[] = "feedfacefeedfacefeedfacefeedfacefeedface";

// Case k: the root server on 127.0.172.(10k), this node on the next
// address, the seeding nodes on the ones after.
Site siteOf(int k) { return Site{172, 17200, k}; }

bool transportsUp() { return true; }

// A seeding node apart: its node uuid and the sources it made.
struct SeedingNode {
  zvtest::TestProcess process;
  std::string uuid;
  std::vector<std::string> sources;
};

class CDSNodes : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SeedingNode& n : nodes_) n.process.stop();
    CountingServers::get().stop();
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
  }
  // This node of case k (type bits added once it runs; dist: more keys of
  // section "Dist") and its root server; counted: the family-3 ids left to
  // the counting servers.
  void start(int k, unsigned char type, const std::string& dist, const std::vector<uint16_t>& counted = {}) {
    site_ = siteOf(k);
    setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir_.path().c_str(), 1);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    ::mkdir("config", 0700);
    sw::testing::setTransportProbe(&transportsUp);
    zvtest::writeFile("config/config.ini",
                      zvtest::section("Network") + zvtest::text("LOCALIP", site_.ip(1)) +
                          zvtest::dword("TCPPORT", site_.port(1)) + zvtest::dword("UDPPORT", site_.port(1)) +
                          zvtest::text("SERVER", site_.addr(0).getAddrStr()) + zvtest::section("Switch") +
                          zvtest::dword("MODEOFSOURCE", 1) + zvtest::section("Dist") + dist);
    if (!counted.empty()) CountingServers::get().registerCounter(counted);
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, site_.addr(0).getAddrStr(), media), 0);
    started_ = true;
    NodeInformation::instance()->addTypeMask(type);
    ASSERT_TRUE(CountingServers::get().start(site_.ip(0).c_str(), site_.port(0)));
  }
  // The relay part the core started (a plain relay), its periodic task running.
  void startRelay() {
    relay_ = sw::DistController::instance()->getDistRelay();
    ASSERT_NE(relay_, nullptr);
    ASSERT_TRUE(relay_->isActive());
  }
  // Seeding node i of the site with its packages; rs: the root server it is given.
  SeedingNode& startNode(int i, unsigned sources, bool cds, const Proto_Addr& rs) {
    SeedingNode& n = nodes_[i - 2];
    std::vector<std::string> args = {zvtest::helperPath("seed_client_node"), "--workdir",
                                     dir_.file("node" + std::to_string(i)), "--ip", site_.ip(i), "--port",
                                     std::to_string(site_.port(i)), "--rs", rs.getAddrStr(),
                                     "--sources", std::to_string(sources)};
    if (cds) {
      args.push_back("--cds");
      args.push_back("1");
    }
    EXPECT_TRUE(n.process.start(args));
    EXPECT_TRUE(n.process.waitForOutput("running " + std::to_string(sources), 60000)) << n.process.output();
    n.uuid = n.process.lineAfter("node ");
    std::istringstream lines(n.process.output());
    std::string line;
    while (std::getline(lines, line))
      if (line.compare(0, 7, "source ") == 0) n.sources.push_back(line.substr(7));
    EXPECT_EQ(n.sources.size(), sources) << n.process.output();
    return n;
  }
  // Pushed downloads of this node's relay, started by its scheduler.
  void relayDownloads(const std::vector<std::string>& uuids) {
    for (const std::string& uuid : uuids)
      ASSERT_EQ(relay_->registerDownloadRequest(uuid.c_str(), sw::DistRelay::REQUEST_PUSH, nullptr, nullptr, nullptr,
                                                nullptr),
                0)
          << uuid;
    relay_->checkRegisteredSrc();
    for (const std::string& uuid : uuids) ASSERT_TRUE(relay_->isDownloadingSrc(uuid)) << uuid;
  }

  zvtest::TempDir dir_;
  bool started_ = false;
  Site site_{0};
  sw::DistRelay* relay_ = nullptr;  // the core's
  SeedingNode nodes_[2];
};

}  // namespace

// The sync CDS answers with what it lacks; this CDS records it as
// registered, fetches the sources it holds from it too, and counts the
// lacking one as failing there: with every sync CDS reporting it, the next
// registration gives that download up.
TEST_F(CDSNodes, ARegistrationAtTheSyncCDSRecordsItAndWhatItLacks) {
  const Site site = siteOf(1);
  start(1, NodeInformation::TYPE_CDS, zvtest::text("SYNCCDS", site.addr(2).getAddrStr()));
  startRelay();
  SeedingNode& sync = startNode(2, 1, true, site_.addr(0));
  ASSERT_EQ(sync.sources.size(), 1u);
  const std::string held = sync.sources[0];
  relayDownloads({held, kNowhere});

  ASSERT_EQ(relay_->cdsRegister(), 0);
  std::map<Proto_Addr, std::string> registered;
  ASSERT_TRUE(zvtest::waitFor([&] {
    relay_->getRegisterSyncCDS(registered);
    return !registered.empty();
  })) << sync.process.output();
  // The answer's handler goes on with the nodes and the lacking sources.
  zvtest::waitUntilThreadsIdle(2000);
  EXPECT_EQ(registered, (std::map<Proto_Addr, std::string>{{site_.addr(2), sync.uuid}}));
  P2P::Network::NodeSmartPt node;
  EXPECT_EQ(sw::NodeManager::instance()->getNode(held.c_str(), sync.uuid.c_str(), node), 0);
  P2P::Network::NodeSmartPt none;
  EXPECT_NE(sw::NodeManager::instance()->getNode(kNowhere, sync.uuid.c_str(), none), 0);

  EXPECT_TRUE(relay_->finishedCalls().empty());
  ASSERT_EQ(relay_->cdsRegister(), 0);
  std::vector<sw::DistRelay::FinishedCall> finished = relay_->finishedCalls();
  ASSERT_EQ(finished.size(), 1u) << sync.process.output();
  EXPECT_EQ(finished[0].uuid, kNowhere);
  EXPECT_FALSE(finished[0].completed);
  EXPECT_TRUE(relay_->isDownloadingSrc(held));
}

// The source's two CDS nodes: this one relays it (state 4), the other holds
// it whole but is asked about relaying, for which it has room (state 3).
TEST_F(CDSNodes, AClientsAliveChecksReachBothCDSNodes) {
  start(2, NodeInformation::TYPE_CDS, "");
  startRelay();
  SeedingNode& cds = startNode(2, 1, true, site_.addr(0));
  ASSERT_EQ(cds.sources.size(), 1u);
  const std::string source = cds.sources[0];
  relayDownloads({source});
  SeedingNode& client = startNode(3, 0, false, site_.addr(0));
  const size_t from = client.process.output().size();
  ASSERT_TRUE(client.process.send("alive " + source + " " + site_.addr(1).getAddrStr() + " " +
                                  site_.addr(2).getAddrStr()));
  const size_t at = client.process.waitForText("alive ", 30000, from);
  ASSERT_NE(at, std::string::npos) << client.process.output();
  EXPECT_EQ(client.process.lineAt(at), std::string("alive ") + site_.addr(1).getAddrStr() + "=4 " +
                                           site_.addr(2).getAddrStr() + "=3")
      << client.process.output();
}

// This node is the root server; its list names a seed index server (a
// counting server on the site's fourth address): the client asks this node
// for the index servers and then reports its seeds there, and only there.
TEST_F(CDSNodes, TheRootServersIndexServerListSteersTheClientsSeedReports) {
  start(3, NodeInformation::TYPE_RS, "", {kSeedReport});
  ASSERT_TRUE(CountingServers::get().start(site_.ip(3).c_str(), site_.port(3)));
  SeedServerInterfaceDouble* ssi =
      dynamic_cast<SeedServerInterfaceDouble*>(sw::Connector::instance()->getSeedServerInterface());
  ASSERT_NE(ssi, nullptr);
  std::vector<Proto_Addr> none, named = {site_.addr(3)};
  ssi->setIndexServers(none, named);

  SeedingNode& client = startNode(2, 3, false, site_.addr(1));
  ASSERT_TRUE(zvtest::waitFor([&] { return CountingServers::get().count(site_.port(3), kSeedReport) >= 1; }, 30000))
      << client.process.output();
  std::set<std::string> uuids;
  for (P2P::Network::Command* cmd : CountingServers::get().all(site_.port(3), kSeedReport)) {
    sw::CmdSeedReport* report = dynamic_cast<sw::CmdSeedReport*>(cmd);
    EXPECT_NE(report, nullptr);
    if (report != nullptr) {
      std::vector<std::string> listed;
      report->getUUIDList(listed);
      uuids.insert(listed.begin(), listed.end());
      EXPECT_EQ(report->getOP(), 3);
    }
    cmd->release();
  }
  EXPECT_EQ(uuids, std::set<std::string>(client.sources.begin(), client.sources.end()));
  EXPECT_EQ(CountingServers::get().count(site_.port(1), kSeedReport), 0);
  EXPECT_EQ(CountingServers::get().count(site_.port(0), kSeedReport), 0);
}
