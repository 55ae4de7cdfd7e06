// A client's first server contact on 127.0.50.x: this process as the client
// with a download source point (a relay start of kind 0), and an RS+RDC
// stand-in inside it (a counting server that answers CmdGetRDCEx as an
// RS+RDC node does: its own address as the RDC list, the requester's
// outside address as it sees it, its carrier and region). Time runs through
// the clock seam.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdGetDC.h"
#include "Private_Switch/Cmd/CmdGetRDCEx.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/CountingServers.h"
#include "common/HeldClock.h"
#include "common/NodeConfig.h"
#include "common/SourcePointNode.h"
#include "common/ThreadsIdle.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using zvtest::CountingServers;

namespace {

const char kFile[] = "0123456789abcdef0123456789abcdef01234567";
const uint16_t kGetRDCEx = 100, kGetDC = 126;
const char kClientIp[] = "127.0.50.10";
const unsigned short kClientPort = 50010;
const char kServerIp[] = "127.0.50.11";
const unsigned short kServerPort = 50011;
// Where the stand-in says it sees the client.
const char kSeenIp[] = "127.0.50.77";
const unsigned short kSeenPort = 50077;

bool transportsUp() { return true; }

Proto_Addr server() {
  Proto_Addr a;
  a.setIP(kServerIp);
  a.setTCPPort(kServerPort);
  a.setUDPPort(kServerPort);
  return a;
}

// Moves the clock forward in steps. After each the node's threads finish
// what the step started (a request sent is received and counted) before the
// next: otherwise a loaded machine lets steps pass while a request is on its
// way, and its arrival is counted late.
void runFor(uint64_t ms, uint64_t step) {
  for (uint64_t t = 0; t < ms; t += step) {
    zv::platform::advanceClock(step);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The clock is held, so a long wait here moves nothing; only the cap
    // keeps a thread that never sleeps from stopping the test.
    zvtest::waitUntilThreadsIdle(5000);
  }
}

// No two of the times lie closer than period, give or take the clock steps a
// busy machine lets pass between a send and its arrival.
void expectSpaced(const std::vector<uint64_t>& at, uint64_t period, uint64_t step, const char* what) {
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1] + 3 * step, period) << what << " #" << i;
}

class CmdGetRDCExNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
    ::mkdir("share", 0755);
    sw::testing::setTransportProbe(&transportsUp);
    const std::string rsList = server().getAddrStr();
    zvtest::writeFile("config/config.ini", zvtest::section("Network") + zvtest::text("LOCALIP", kClientIp) +
                                               zvtest::dword("TCPPORT", kClientPort) +
                                               zvtest::dword("UDPPORT", kClientPort) +
                                               zvtest::text("SERVER", rsList));
    CountingServers::get().registerCounter({kGetRDCEx, kGetDC});
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, rsList.c_str(), media), 0);
    started_ = true;
    ASSERT_TRUE(CountingServers::get().start(kServerIp, kServerPort));
    rs_ = {server()};
    // Nothing stands between the client and its server: commands go over UDP at once.
    NodeInformation::instance()->setFirewallValue(rs_, 0);
    NodeInformation::instance()->setNATType(rs_, 0);
    ASSERT_EQ(sw::DistController::instance()->setShareDir({zv::platform::fromUtf8(dir_.file("share/"))}), 0);
    zvtest::useCountingParts(build_);
  }
  void TearDown() override {
    sw::DistSPStartStopManager::instance()->stopSP(kFile);
    CountingServers::get().stop();
    sw::FloodSPManager::setPartsBuilder(nullptr);
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
  }

  zvtest::TempDir dir_;
  zvtest::CountingBuild build_;
  bool started_ = false;
  std::vector<Proto_Addr> rs_;
};

}  // namespace

// Unanswered the client asks at most once per 10 s; the stand-in's answer
// gives it its RDC list and its outside address, after which it asks that
// RDC for a DC, at most once per 10 s.
TEST_F(CmdGetRDCExNodesTest, TheClientAsksTheRSUntilAnsweredThenItsRDC) {
  // Only the steps move the clock: the real time the idle waits take would
  // otherwise count as well, and 40 s of steps would give more asks.
  zvtest::HeldClock held;
  std::atomic<int> asked{0};
  std::atomic<bool> answering{false};
  CountingServers::get().setAnswer(
      kServerPort, kGetRDCEx, [&](P2P::Network::Command& request, const ACE_INET_Addr&) -> P2P::Network::Command* {
        ++asked;
        if (!answering.load()) return nullptr;
        sw::CmdGetRDCEx* answer = new sw::CmdGetRDCEx();
        answer->setType(P2P::Network::Command::TYPE_RESPONSE);
        answer->setRDCList({server()});
        answer->setIPAddress(ACE_INET_Addr(kSeenPort, kSeenIp, AF_INET).get_ip_address());
        answer->setPort(kSeenPort);
        answer->setMtnBy("CNC");
        answer->setRegionCode(31);
        return answer;
      });
  P2P::Network::Source source = zvtest::fileSource(kFile, 100000, 4096);
  ASSERT_GE(sw::SwitchController::instance()->addSource(&source), 0);
  ASSERT_EQ(sw::DistSPStartStopManager::instance()->startSP(kFile, sw::DistSPStartStopManager::KIND_RELAY, 0, 0,
                                                            nullptr),
            0);
  sw::FloodSPSmartPt sp;
  ASSERT_TRUE(zvtest::waitFor([&] {
    return sw::FloodSPManager::instance()->getSP(kFile, sp) == 0 && sp->getState() == sw::FloodSourcePoint::STATE_RUNNING;
  }));

  // Unanswered: at most once per 10 s.
  runFor(40000, 250);
  const std::vector<uint64_t> unanswered = CountingServers::get().times(kServerPort, kGetRDCEx);
  EXPECT_GE(unanswered.size(), 3u);
  EXPECT_LE(unanswered.size(), 5u);
  expectSpaced(unanswered, 10000, 250, "CmdGetRDCEx");
  EXPECT_EQ(CountingServers::get().count(kServerPort, kGetDC), 0) << "no RDC known yet";

  // Answered: the RDC list is taken and the answer goes to
  // checkRemoteIPChange; no more asking.
  answering = true;
  ASSERT_TRUE(zvtest::waitFor([&] {
    runFor(500, 250);
    std::vector<Proto_Addr> rdcs;
    sp->getRdcManager().getAllRDC(true, rdcs);
    return !rdcs.empty();
  }, 30000));
  std::vector<Proto_Addr> rdcs;
  sp->getRdcManager().getAllRDC(true, rdcs);
  EXPECT_EQ(rdcs, std::vector<Proto_Addr>({server()}));
  // On loopback the client keeps the outside address it knows (another
  // private address never replaces it): the carrier and region show the
  // answer reached checkRemoteIPChange. CmdGetRDCExTest sees the address
  // taken by a node that knows none.
  EXPECT_EQ(NodeInformation::instance()->getMtnBy(rs_), "CNC");
  EXPECT_EQ(NodeInformation::instance()->getRegionCode(rs_), 31u);

  const size_t rsAsks = CountingServers::get().times(kServerPort, kGetRDCEx).size();
  const size_t dcAsksBefore = CountingServers::get().times(kServerPort, kGetDC).size();
  runFor(60000, 250);
  EXPECT_EQ(CountingServers::get().times(kServerPort, kGetRDCEx).size(), rsAsks) << "answered: not asked again";
  std::vector<uint64_t> dc = CountingServers::get().times(kServerPort, kGetDC);
  dc.erase(dc.begin(), dc.begin() + static_cast<long>(dcAsksBefore));
  EXPECT_GE(dc.size(), 5u);
  EXPECT_LE(dc.size(), 7u);
  expectSpaced(dc, 10000, 250, "CmdGetDC");
  P2P::Network::Command* last = CountingServers::get().last(kServerPort, kGetDC);
  ASSERT_NE(last, nullptr);
  sw::CmdGetDC* getDC = dynamic_cast<sw::CmdGetDC*>(last);
  ASSERT_NE(getDC, nullptr);
  EXPECT_EQ(getDC->getSourceUUID(), kFile);
  last->release();
}
