// The seeding side's notices across processes on 127.0.171.x: a seeding
// client (seed_client_node, a plain relay with the dynamic-seed flag and its
// packages) and this process as the node it reports to, a seed index server
// (the roles' stand-in records what arrives) or a CDS, beside a counting
// server as its root server.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/Connector.h"
#include "common/CountingServers.h"
#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "common/TestSite.h"

namespace sw = P2P::Switch;
using P2P::NetServer::SeedServerInterfaceDouble;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using zvtest::CountingServers;

namespace {

using Site = zvtest::TestSite;

const uint16_t kGetIndexServer = 110;

// Case k: its root server on 127.0.171.(10k), this node on the next
// address, the client on the one after.
Site siteOf(int k) { return Site{171, 17100, k}; }

bool transportsUp() { return true; }

class SeedNotices : public ::testing::Test {
 protected:
  void TearDown() override {
    client_.stop();
    CountingServers::get().stop();
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
  }
  // This node of case k (type bits added once it runs) and its root server.
  void start(int k, unsigned char type) {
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
                          zvtest::dword("MODEOFSOURCE", 1));
    CountingServers::get().registerCounter({kGetIndexServer});
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, site_.addr(0).getAddrStr(), media), 0);
    started_ = true;
    NodeInformation::instance()->addTypeMask(type);
    ASSERT_TRUE(CountingServers::get().start(site_.ip(0).c_str(), site_.port(0)));
  }
  void startClient(unsigned sources, bool recommendUs) {
    std::vector<std::string> args = {zvtest::helperPath("seed_client_node"), "--workdir", dir_.file("client"),
                                     "--ip", site_.ip(2), "--port", std::to_string(site_.port(2)),
                                     "--rs", site_.addr(0).getAddrStr(), "--sources", std::to_string(sources)};
    if (recommendUs) {
      args.push_back("--reccds");
      args.push_back(site_.addr(1).getAddrStr());
    }
    ASSERT_TRUE(client_.start(args));
    ASSERT_TRUE(client_.waitForOutput("running " + std::to_string(sources), 60000)) << client_.output();
  }

  zvtest::TempDir dir_;
  bool started_ = false;
  Site site_{0};
  zvtest::TestProcess client_;
};

}  // namespace

TEST_F(SeedNotices, AClientReportsItsSeedsToItsIndexServerAndSaysGoodbye) {
  start(1, NodeInformation::TYPE_SIS);
  SeedServerInterfaceDouble* sis =
      dynamic_cast<SeedServerInterfaceDouble*>(sw::Connector::instance()->getSeedServerInterface());
  ASSERT_NE(sis, nullptr);
  // What the root server would name, were it asked and able to answer.
  std::vector<Proto_Addr> none, named = {site_.addr(1)};
  sis->setIndexServers(none, named);

  startClient(45, false);
  ASSERT_TRUE(zvtest::waitFor([&] { return CountingServers::get().count(site_.port(0), kGetIndexServer) >= 1; }))
      << client_.output();
  P2P::Network::Command* asked = CountingServers::get().last(site_.port(0), kGetIndexServer);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(static_cast<sw::CmdGetIndexServer*>(asked)->getCount(), 128);
  asked->release();

  ASSERT_TRUE(client_.send("index " + std::string(site_.addr(1).getAddrStr())));
  ASSERT_TRUE(client_.waitForOutput("index set", 10000)) << client_.output();
  const Proto_Addr client = site_.addr(2);
  ASSERT_TRUE(zvtest::waitFor([&] { return sis->getReports(client).size() >= 3; }))
      << client_.output() << " reporters: " << sis->getReporters().size();
  const std::vector<SeedServerInterfaceDouble::Report> got = sis->getReports(client);
  std::multiset<size_t> sizes;
  std::set<std::string> uuids;
  for (const SeedServerInterfaceDouble::Report& r : got) {
    sizes.insert(r.uuids.size());
    uuids.insert(r.uuids.begin(), r.uuids.end());
    EXPECT_EQ(r.op, 3);
  }
  EXPECT_EQ(sizes, std::multiset<size_t>({5, 20, 20}));
  EXPECT_EQ(uuids.size(), 45u);

  EXPECT_EQ(client_.stop(), 0);
  EXPECT_TRUE(zvtest::waitFor([&] { return sis->getExitCount(client) >= 3; }, 5000)) << client_.output();
  EXPECT_EQ(sis->getExitCount(client), 3);
}

TEST_F(SeedNotices, ACDSRecordsTheClientThatWasRecommendedIt) {
  start(2, NodeInformation::TYPE_CDS);
  startClient(1, true);
  const Proto_Addr client = site_.addr(2);
  EXPECT_TRUE(zvtest::waitFor([&] {
    std::set<Proto_Addr> got;
    sw::DistController::instance()->getRootNotifyCDSAddr(got);
    return got.count(client) != 0;
  })) << client_.output();
}

TEST_F(SeedNotices, AnOrdinaryNodeTakesNoRecommendation) {
  start(3, 0);
  startClient(1, true);
  // The notice goes out when the seeding side starts, before "running".
  zvtest::waitFor([] { return false; }, 1500);
  std::set<Proto_Addr> got;
  sw::DistController::instance()->getRootNotifyCDSAddr(got);
  EXPECT_TRUE(got.empty());
}
