// A started node's source point in contact with its servers: root servers,
// RDCs, DCs and peers are counting servers inside the test's process that
// never answer, and time runs through the clock seam.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdGetDC.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/Cmd/CmdGetRDCEx.h"
#include "Private_Switch/Cmd/CmdGpDC.h"
#include "Private_Switch/Cmd/CmdRelayExit.h"
#include "Private_Switch/Cmd/CmdRelayReport.h"
#include "Private_Switch/Cmd/CmdRemoveDC.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ThreadRole.h"
#include "common/CountingServers.h"
#include "common/NodeConfig.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using zvtest::CountingServers;
using zvtest::dword;
using zvtest::section;
using zvtest::text;

namespace {

const char kFile[] = "0123456789abcdef0123456789abcdef01234567";
const char kLive[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

const uint16_t kGetRDCEx = 100, kGetOC = 103, kGpDC = 104, kGetDC = 126, kAddRelay = 127, kRemoveDC = 128,
               kRelayReport = 129, kRelayExit = 130;

// Case k runs in a process of its own beside the others: the node on
// 127.0.49.(10k), its servers on .(10k + 1) to .(10k + 5), each with a port
// of its own; server 1 is the root server.
struct Site {
  int k;
  std::string ip(int i) const { return "127.0.49." + std::to_string(10 * k + i); }
  unsigned short port(int i) const { return static_cast<unsigned short>(49000 + 10 * k + i); }
  Proto_Addr server(int i) const {
    Proto_Addr a;
    a.setIP(ip(i).c_str());
    a.setTCPPort(port(i));
    a.setUDPPort(port(i));
    return a;
  }
};

bool transportsUp() { return true; }

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int i = 0; i < ms; i += 5) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Moves the clock forward in steps, giving the node's threads a moment at each.
void runFor(uint64_t ms, uint64_t step, const std::function<void()>& each = nullptr) {
  for (uint64_t t = 0; t < ms; t += step) {
    if (each) each();
    zv::platform::advanceClock(step);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
}

// Holds a command the counting servers kept.
template <class Cmd>
struct Kept {
  Kept(unsigned short port, uint16_t id) : cmd(CountingServers::get().last(port, id)) {}
  ~Kept() {
    if (cmd != nullptr) cmd->release();
  }
  Cmd* get() const { return dynamic_cast<Cmd*>(cmd); }
  P2P::Network::Command* cmd;
};

// Calls getDC(true) once, from the source point's own task.
class ForcingConnection : public sw::FloodSPConnectionBase {
 public:
  void onDataLinkLost(uint32_t, uint32_t, uint32_t, P2P::Network::NodeInformation*) override {}
  void onCmdLinkLost(const std::string&) override {}
  int tick() override {
    sw::FloodSourcePoint* point = sp.load();
    if (point == nullptr || asked.exchange(true)) return 0;
    const uint64_t start = zv::platform::monotonicMs();
    result = point->getDC(true);
    waited = zv::platform::monotonicMs() - start;
    done = true;
    return 0;
  }
  std::atomic<sw::FloodSourcePoint*> sp{nullptr};
  std::atomic<bool> asked{false}, done{false};
  std::atomic<int> result{99};
  std::atomic<uint64_t> waited{0};
};

// What the registries' seam tells of the source points: a live buffer for kLive.
bool liveFacts(const std::string& uuid, sw::FloodSourcePoint*, sw::RegistrySPFacts& out) {
  out = sw::RegistrySPFacts();
  out.bufferKind = uuid == kLive ? 1 : 0;
  return true;
}

// A command link in the node's link table whose commands a stub records;
// it leaves the table again before the stub goes.
struct CommandLinkOnStub {
  CommandLinkOnStub(std::vector<Proto_Addr>& rs, const ACE_INET_Addr& peer) {
    zvtest::TestLink::registerKinds();
    link = static_cast<zvtest::TestLink*>(
        P2P::Network::LinkManager::instance()->createLink(rs, peer, P2P::Network::P2PLink::LINK_TCP, 0, 0, nullptr));
    if (link == nullptr) return;
    link->setPeerAddress(peer);
    link->setTransportLayer(&carrier);
    link->setInternalStates(P2P::Network::P2PLink::STATE_NORMAL);
  }
  ~CommandLinkOnStub() {
    if (link != nullptr) {
      P2P::Network::LinkManager::instance()->closeLink(link->getIdentity());
      link->setTransportLayer(nullptr);
      link->release_ref();
    }
    zvtest::TestLink::unregisterKinds();
  }
  zvtest::StubTransport carrier{P2P::Network::TransportLayer::TYPE_TCP};
  zvtest::SentCommands sent{carrier};
  zvtest::TestLink* link = nullptr;
};

class Contact : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
    sw::testing::setTransportProbe(&transportsUp);
  }
  void TearDown() override {
    for (sw::FloodSourcePoint* sp : sps_) {
      sp->stop();
      sw::FloodSPManager::instance()->releaseSP(sp->getUUID().c_str(), false);
    }
    CountingServers::get().stop();
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
    sw::RegistrySeam::setHooks(sw::RegistrySeam::Hooks());
  }
  // The node of case k with its root server (server 1) and counting servers 2 to 5.
  void start(int k) {
    site_ = Site{k};
    const std::string rsList = site_.server(1).getAddrStr();
    zvtest::writeFile("config/config.ini", section("Network") + text("LOCALIP", site_.ip(0)) +
                                               dword("TCPPORT", site_.port(0)) + dword("UDPPORT", site_.port(0)) +
                                               text("SERVER", rsList) + section("Switch") + dword("MODEOFSOURCE", 1));
    CountingServers::get().registerCounter(
        {kGetRDCEx, kGetOC, kGpDC, kGetDC, kAddRelay, kRemoveDC, kRelayReport, kRelayExit});
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, rsList.c_str(), media), 0);
    started_ = true;
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(CountingServers::get().start(site_.ip(i).c_str(), site_.port(i)));
    rs_ = {site_.server(1)};
    // Nothing stands between this node and its servers: commands go over UDP at once.
    NodeInformation::instance()->setFirewallValue(rs_, 0);
    NodeInformation::instance()->setNATType(rs_, 0);
  }
  // A registered source point of uuid (not started).
  sw::FloodSourcePoint* add(const char* uuid, sw::FloodSPConnectionBase* connection = nullptr) {
    sw::FloodSourcePoint* sp = new sw::FloodSourcePoint(uuid);
    sp->setRS(rs_);
    if (connection != nullptr) sp->setParts(nullptr, nullptr, connection);
    EXPECT_EQ(sw::FloodSPManager::instance()->insertSP(sp), 0);
    sps_.push_back(sp);
    return sp;
  }
  // A known peer of kFile at counting server i, reached without a firewall.
  bool addPeer(const std::string& uuid, int server) {
    NodeInformation* peer = new NodeInformation();
    peer->setUUID(uuid);
    Proto_Addr at = site_.server(server);
    peer->setRemoteAddr(rs_, at);
    peer->setLocalAddr(at);
    peer->setFirewallValue(rs_, 0);
    peer->setNATType(rs_, 0);
    const bool added = sw::NodeManager::instance()->addNode(kFile, peer, 4) >= 0;
    peer->release_ref();
    return added;
  }
  int count(int server, uint16_t id) { return CountingServers::get().count(site_.port(server), id); }
  std::vector<uint64_t> times(int server, uint16_t id) { return CountingServers::get().times(site_.port(server), id); }
  // No two of the times lie closer than period less slack. Arrival times
  // carry the real delay of a busy machine, many fast-clock steps at worst;
  // a sender without its period would send at every step of the tick.
  void expectSpaced(const std::vector<uint64_t>& at, uint64_t period, uint64_t slack, const char* what) {
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1] + slack, period) << what << " #" << i;
  }

  zvtest::TempDir dir_;
  // Outlives the source points that use it.
  ForcingConnection forcing_;
  bool started_ = false;
  Site site_;
  std::vector<Proto_Addr> rs_;
  std::vector<sw::FloodSourcePoint*> sps_;
};

}  // namespace

// Without RDCs the running source point asks its root server at most once
// per 10 s; given an RDC it asks that RDC for a DC, as often, in DC mode 3.
TEST_F(Contact, TheTickAsksTheRootServerThenTheRDCAtTheirPeriods) {
  start(1);
  sw::FloodSourcePoint* sp = add(kFile);
  ASSERT_EQ(sp->start(), 0);
  runFor(60000, 250);
  const std::vector<uint64_t> asked = times(1, kGetRDCEx);
  EXPECT_GE(asked.size(), 5u);
  EXPECT_LE(asked.size(), 7u);
  expectSpaced(asked, 10000, 3000, "CmdGetRDCEx");
  {
    Kept<sw::CmdGetRDCEx> last(site_.port(1), kGetRDCEx);
    ASSERT_NE(last.get(), nullptr);
    EXPECT_EQ(last.get()->getSourceUUID(), kFile);
    EXPECT_EQ(last.get()->getHasToken(), 0);
  }
  EXPECT_EQ(count(2, kGetDC), 0) << "no RDC known yet";

  std::vector<Proto_Addr> rdc = {site_.server(2)};
  sp->getRdcManager().setRDC(rdc, false);
  const size_t before = times(1, kGetRDCEx).size();
  runFor(60000, 250);
  EXPECT_EQ(times(1, kGetRDCEx).size(), before) << "an RDC is known";
  const std::vector<uint64_t> dc = times(2, kGetDC);
  EXPECT_GE(dc.size(), 5u);
  EXPECT_LE(dc.size(), 7u);
  expectSpaced(dc, 10000, 3000, "CmdGetDC");
  Kept<sw::CmdGetDC> last(site_.port(2), kGetDC);
  ASSERT_NE(last.get(), nullptr);
  EXPECT_EQ(last.get()->getDCMode(), 3);
  EXPECT_EQ(last.get()->getSourceUUID(), kFile);
  EXPECT_EQ(last.get()->getTag(), "NA");
  EXPECT_EQ(last.get()->getNodeUUID(), NodeInformation::instance()->getUUID());
  EXPECT_EQ(last.get()->getRS(), 4);
}

// A live relay asks in DC mode 1; a forced call is not held back by the period.
TEST_F(Contact, ALiveSourceAsksForALiveDC) {
  start(2);
  sw::RegistrySeam::Hooks hooks;
  hooks.spFacts = &liveFacts;
  sw::RegistrySeam::setHooks(hooks);
  sw::FloodSourcePoint* sp = add(kLive);
  std::vector<Proto_Addr> rdc = {site_.server(2), site_.server(3)};
  sp->getRdcManager().setRDC(rdc, false);
  EXPECT_EQ(sp->getDC(false), 0);
  EXPECT_EQ(sp->getDC(false), 1) << "within the period";
  EXPECT_EQ(sp->getDC(true), 0);
  ASSERT_TRUE(waitFor([&] { return count(2, kGetDC) == 2 && count(3, kGetDC) == 2; }));
  Kept<sw::CmdGetDC> last(site_.port(3), kGetDC);
  ASSERT_NE(last.get(), nullptr);
  EXPECT_EQ(last.get()->getDCMode(), 1);

  // An RDC an answer redirects to is asked at once; the others wait their period.
  std::vector<Proto_Addr> more = {site_.server(4)};
  sp->getRdcManager().setRDC(more, true);
  EXPECT_EQ(sp->getDC(false), 0);
  ASSERT_TRUE(waitFor([&] { return count(4, kGetDC) == 1; }));
  zv::platform::advanceClock(10000);
  EXPECT_EQ(sp->getDC(false), 0);
  ASSERT_TRUE(waitFor([&] { return count(2, kGetDC) == 3 && count(3, kGetDC) == 3 && count(4, kGetDC) == 2; }));
}

// A forced getDC on the source point's own task waits for its RDCs, and
// without an answer gives up within 15000 ms; on a reactor thread it only sends.
TEST_F(Contact, AForcedGetDCWaitsOnlyOnItsOwnTask) {
  start(3);
  ForcingConnection& connection = forcing_;
  sw::FloodSourcePoint* sp = add(kFile, &connection);
  std::vector<Proto_Addr> rdc = {site_.server(2)};
  sp->getRdcManager().setRDC(rdc, false);

  std::atomic<int> onReactor{99};
  std::thread reactor([&] {
    P2P::System::ThreadRole::mark(P2P::System::ThreadRole::ROLE_REACTOR);
    onReactor = sp->getDC(true);
  });
  reactor.join();
  EXPECT_EQ(onReactor.load(), 0);
  ASSERT_TRUE(waitFor([&] { return count(2, kGetDC) == 1; }));

  connection.sp = sp;
  ASSERT_EQ(sp->start(), 0);
  runFor(20000, 500, [&] {});
  ASSERT_TRUE(waitFor([&] { return connection.done.load(); }, 2000));
  EXPECT_EQ(connection.result.load(), 0);
  EXPECT_GE(connection.waited.load(), 3000u) << "it waited for the answer";
  // Give or take the steps the test moves the clock by while the wait sleeps
  // on a busy machine.
  EXPECT_LE(connection.waited.load(), 15000u + 3000u);
}

// reportToDC: at most once per 15 s, to the current DC only, with this node,
// the source and a link-information block that parses.
TEST_F(Contact, TheReportGoesToTheCurrentDCAtMostEvery15s) {
  start(4);
  sw::FloodSourcePoint* sp = add(kFile);
  EXPECT_EQ(sp->reportToDC(), -1) << "no DC";
  Proto_Addr noIP;
  EXPECT_EQ(sp->changeDC(noIP), -1) << "a DC needs an IPv4 address";
  EXPECT_EQ(sp->reportToDC(), -1);
  ASSERT_EQ(sp->adoptDC(site_.server(2), false), 0);
  sp->addOtherDC({site_.server(3)});
  // The DC answers every report with an empty steering block: a report that
  // times out would drop it.
  CountingServers::get().setAnswer(
      site_.port(2), kRelayReport, [this](P2P::Network::Command&, const ACE_INET_Addr& from) -> P2P::Network::Command* {
        std::string bytes;
        sw::CmdRelayReport::encodeAnswerBlock(Proto_Addr(), Proto_Addr(), {}, {}, {}, {}, {}, false, bytes);
        sw::CmdRelayReport* answer = new sw::CmdRelayReport();
        answer->setType(P2P::Network::Command::TYPE_RESPONSE);
        ACE_Message_Block block(bytes.size() + 1);
        block.copy(bytes.data(), bytes.size());
        answer->setPISet(&block);
        answer->setUUIDList({});
        answer->setNodeList(rs_, {});
        answer->setInetAddr(from);
        return answer;
      });
  std::vector<uint64_t> sentAt;
  runFor(60000, 500, [&] {
    if (sp->reportToDC() == 0) sentAt.push_back(zv::platform::monotonicMs());
  });
  // Real time runs beside the steps: a fifth may fall on the 60th second.
  EXPECT_GE(sentAt.size(), 4u);
  EXPECT_LE(sentAt.size(), 5u);
  expectSpaced(sentAt, 15000, 250, "CmdRelayReport");
  ASSERT_TRUE(waitFor([&] { return count(2, kRelayReport) == static_cast<int>(sentAt.size()); }));
  EXPECT_EQ(count(3, kRelayReport), 0) << "only the current DC";

  Kept<sw::CmdRelayReport> last(site_.port(2), kRelayReport);
  ASSERT_NE(last.get(), nullptr);
  EXPECT_EQ(last.get()->getNodeUUID(), NodeInformation::instance()->getUUID());
  EXPECT_EQ(last.get()->getSourceUUID(), kFile);
  ACE_Message_Block block;
  ASSERT_GE(last.get()->getPISet(block), 0);
  uint8_t stepKB, gapA, gapB, free, role, dcoPri, buffer, partners;
  uint64_t first, position;
  bool flagL;
  sw::TandemSet set;
  EXPECT_EQ(sw::SwitchController::parsePushedLinkInfo(block, stepKB, first, position, gapA, gapB, free, role, dcoPri,
                                                      flagL, buffer, partners, set),
            0);

  // After an address change the next report goes at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int settled = count(2, kRelayReport);
  EXPECT_EQ(sp->reportToDC(), 0) << "15 s after the last one";
  EXPECT_EQ(sp->reportToDC(), 1) << "within the period";
  sp->recontactDC();
  EXPECT_EQ(sp->reportToDC(), 0) << "not running: recontactDC only opens the period";
  EXPECT_EQ(sp->reportToDC(), 1);
  ASSERT_EQ(sp->start(), 0);
  ASSERT_TRUE(waitFor([&] { return count(2, kRelayReport) == settled + 2; }));
  sp->recontactDC();
  ASSERT_TRUE(waitFor([&] { return count(2, kRelayReport) == settled + 3; }));
}

// getRelay: operation 1 to the current and every other DC every 30 s, until
// the source has 10 command links.
TEST_F(Contact, RelaysAreAskedOfEveryDCUntilTenCommandLinks) {
  start(5);
  sw::FloodSourcePoint* sp = add(kFile);
  EXPECT_EQ(sp->getRelay(), -1) << "no DC to ask";
  ASSERT_EQ(sp->adoptDC(site_.server(2), false), 0);
  sp->addOtherDC({site_.server(3), site_.server(4)});
  std::vector<uint64_t> sentAt;
  runFor(60000, 500, [&] {
    if (sp->getRelay() == 0) sentAt.push_back(zv::platform::monotonicMs());
  });
  EXPECT_GE(sentAt.size(), 2u);
  EXPECT_LE(sentAt.size(), 3u);
  expectSpaced(sentAt, 30000, 250, "CmdGetOC");
  for (int server : {2, 3, 4}) {
    ASSERT_TRUE(waitFor([&] { return count(server, kGetOC) == static_cast<int>(sentAt.size()); })) << server;
    Kept<sw::CmdGetOC> last(site_.port(server), kGetOC);
    ASSERT_NE(last.get(), nullptr);
    EXPECT_EQ(last.get()->getOP(), 1);
    EXPECT_EQ(last.get()->getSourceUUID(), kFile);
  }
  for (uint32_t link = 1; link <= 10; ++link)
    sw::ConnLinkManager::instance()->addCmdLink(kFile, sp, link, ("peer-" + std::to_string(link)).c_str(), true,
                                                false, 0);
  ASSERT_EQ(sw::ConnLinkManager::instance()->getCmdLinkSize(kFile, false), 10u);
  const int before = count(2, kGetOC);
  runFor(60000, 500, [&] { EXPECT_EQ(sp->getRelay(), 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(2, kGetOC), before);
}

// changeDC tells the DC left behind; removeDC also tells every RDC.
TEST_F(Contact, LeavingADCTellsItAndRemovingItTellsTheRDCs) {
  start(6);
  sw::FloodSourcePoint* sp = add(kFile);
  std::vector<Proto_Addr> rdcs = {site_.server(4), site_.server(5)};
  sp->getRdcManager().setRDC(rdcs, false);
  ASSERT_EQ(sp->adoptDC(site_.server(2), false), 0);
  ASSERT_EQ(sp->changeDC(site_.server(3)), 0);
  ASSERT_TRUE(waitFor([&] { return count(2, kRelayExit) == 1; }));
  {
    Kept<sw::CmdRelayExit> exit(site_.port(2), kRelayExit);
    ASSERT_NE(exit.get(), nullptr);
    EXPECT_EQ(exit.get()->getNodeUUID(), NodeInformation::instance()->getUUID());
    EXPECT_EQ(exit.get()->getSourceUUID(), kFile);
  }
  Proto_Addr current;
  ASSERT_EQ(sp->getDCAddr(current), 0);
  EXPECT_EQ(current, site_.server(3));
  EXPECT_EQ(sp->changeDC(site_.server(3)), 0) << "already current: nothing to tell";

  ASSERT_EQ(sp->removeDC(site_.server(3)), 0);
  for (int rdc : {4, 5}) {
    ASSERT_TRUE(waitFor([&] { return count(rdc, kRemoveDC) == 1; })) << rdc;
    Kept<sw::CmdRemoveDC> asked(site_.port(rdc), kRemoveDC);
    ASSERT_NE(asked.get(), nullptr);
    EXPECT_EQ(asked.get()->getNodeAddr(), site_.server(3));
    EXPECT_EQ(asked.get()->getSourceUUID(), kFile);
  }
  ASSERT_TRUE(waitFor([&] { return count(3, kRelayExit) == 1; })) << "it was current";
  EXPECT_EQ(sp->getDCAddr(current), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(2, kRelayExit), 1);
}

// Stopping tells the current DC once and every known node of the source,
// all through the controller's queue.
TEST_F(Contact, StoppingTellsTheDCAndTheKnownNodes) {
  start(13);
  sw::FloodSourcePoint* sp = add(kFile);
  ASSERT_EQ(sp->adoptDC(site_.server(2), false), 0);
  ASSERT_TRUE(addPeer("peer-a", 4));
  ASSERT_TRUE(addPeer("peer-b", 5));
  sp->stop();
  for (int server : {2, 4, 5}) {
    ASSERT_TRUE(waitFor([&] { return count(server, kRelayExit) == 1; })) << server;
    Kept<sw::CmdRelayExit> exit(site_.port(server), kRelayExit);
    ASSERT_NE(exit.get(), nullptr);
    EXPECT_EQ(exit.get()->getNodeUUID(), NodeInformation::instance()->getUUID());
    EXPECT_EQ(exit.get()->getSourceUUID(), kFile);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(2, kRelayExit), 1);
  EXPECT_EQ(count(3, kRelayExit), 0);
  EXPECT_EQ(sw::SwitchController::instance()->getAsyncCmdCount(), 0u);
}

// A DC known but not registered with is tracked (CmdAddRelay with this
// source point's block); once adopted the tick reports to it.
TEST_F(Contact, TheTickTracksAKnownDCAndThenReports) {
  start(7);
  sw::FloodSourcePoint* sp = add(kFile);
  std::vector<Proto_Addr> rdc = {site_.server(4)};
  sp->getRdcManager().setRDC(rdc, false);
  sp->addOtherDC({site_.server(2)});
  ASSERT_EQ(sp->start(), 0);
  runFor(30000, 250);
  ASSERT_TRUE(waitFor([&] { return count(2, kAddRelay) >= 2; }));
  EXPECT_LE(count(2, kAddRelay), 4) << "at most every 10 s";
  expectSpaced(times(2, kAddRelay), 10000, 3000, "CmdAddRelay");
  // A known DC is tracked, not looked up. The counting DC never answers, so
  // once its first registration timed out (4 x 5 s) it is no DC any more and
  // the RDC may be asked, not before.
  const std::vector<uint64_t> looked = times(4, kGetDC);
  if (!looked.empty()) EXPECT_GE(looked[0] + 3000, times(2, kAddRelay)[0] + 20000) << "a DC is known";
  {
    Kept<sw::CmdAddRelay> track(site_.port(2), kAddRelay);
    ASSERT_NE(track.get(), nullptr);
    EXPECT_EQ(track.get()->getSourceUUID(), kFile);
    ACE_Message_Block block;
    EXPECT_GE(track.get()->getLinkInfo(block), 0);
  }
  EXPECT_EQ(count(2, kRelayReport), 0) << "not registered yet";
  ASSERT_EQ(sp->adoptDC(site_.server(2), false), 0);
  runFor(3000, 500);
  ASSERT_TRUE(waitFor([&] { return count(2, kRelayReport) == 1; }));
  ASSERT_TRUE(waitFor([&] { return count(2, kGetOC) >= 1; }));
}

// A peer without a command link gets CmdGpDC through the controller's queue
// once its transport connects.
TEST_F(Contact, AddRelayToDCQueuesForAPeerWithoutACommandLink) {
  start(8);
  sw::FloodSourcePoint* sp = add(kFile);
  ASSERT_TRUE(addPeer("peer-of-" + std::to_string(site_.k), 5));
  ASSERT_EQ(sp->addRelayToDC(), 0);
  ASSERT_TRUE(waitFor([&] { return count(5, kGpDC) == 1; }));
  Kept<sw::CmdGpDC> asked(site_.port(5), kGpDC);
  ASSERT_NE(asked.get(), nullptr);
  EXPECT_EQ(asked.get()->getSourceUUID(), kFile);
  EXPECT_EQ(sw::SwitchController::instance()->getAsyncCmdCount(), 0u);
}

// A peer with a command link gets CmdGpDC on that link, not through the
// queue; a peer without one still goes through the queue.
TEST_F(Contact, AddRelayToDCUsesAKnownPeersCommandLink) {
  start(11);
  sw::FloodSourcePoint* sp = add(kFile);
  const std::string linked = "linked-peer";
  ASSERT_TRUE(addPeer(linked, 3));
  ASSERT_TRUE(addPeer("unlinked-peer", 5));

  // The linked peer's command link runs over a recording transport.
  CommandLinkOnStub link(rs_, site_.server(3).getTCPAddr());
  ASSERT_NE(link.link, nullptr);
  ASSERT_EQ(
      sw::ConnLinkManager::instance()->addCmdLink(kFile, sp, link.link->getIdentity(), linked.c_str(), true, false, 1),
      0);

  ASSERT_EQ(sp->addRelayToDC(), 0);
  std::vector<sw::CmdGpDC*> asked;
  for (size_t i = 0; i < link.sent.size(); ++i) {
    sw::CmdGpDC* gp = link.sent.as<sw::CmdGpDC>(i);
    if (gp == nullptr) continue;
    asked.push_back(gp);
    EXPECT_EQ(link.sent.at(i).to, site_.server(3).getTCPAddr()) << "to the link's peer";
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]->getSourceUUID(), kFile);
  EXPECT_EQ(asked[0]->getPeerUUID(), linked);
  EXPECT_EQ(asked[0]->getType(), P2P::Network::Command::TYPE_REQUEST);
  EXPECT_NE(asked[0]->getRequestID(), 0u);
  ASSERT_TRUE(waitFor([&] { return count(5, kGpDC) == 1; })) << "the unlinked peer through the queue";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(3, kGpDC), 0) << "nothing around the link";
  EXPECT_EQ(sw::SwitchController::instance()->getAsyncCmdCount(), 0u);
}

// The controller's testers for the group come from the running source point.
TEST_F(Contact, TheControllerListsTheSourcePointsTesters) {
  start(9);
  // The prober asks the controller too, at most once per 10 s between them:
  // it stops here, and the clock moves past its last question.
  P2P::Network::FirewallManagerHandler::instance()->fini();
  zv::platform::advanceClock(10001);
  sw::FloodSourcePoint* sp = add(kFile);
  std::vector<Proto_Addr> rdc = {site_.server(4)};
  sp->getRdcManager().setRDC(rdc, false);
  ASSERT_EQ(sp->adoptDC(site_.server(2), false), 0);
  ASSERT_EQ(sp->start(), 0);
  std::list<NodeInformation> nodes;
  sw::SwitchController::instance()->getFirewallTestingNode(rs_, nodes);
  std::vector<std::string> seen;
  for (const NodeInformation& n : nodes) seen.push_back(n.getRemoteAddr(rs_).getAddrStr());
  EXPECT_EQ(seen, std::vector<std::string>({site_.server(2).getAddrStr(), site_.server(4).getAddrStr()}));
}

// The prober of the node's group runs a probe cycle on the testers the
// running source point offers, its DC and its RDC: the counting servers
// there answer the reachability requests as any node does, and the cycle
// finds what the peers of an RS find on loopback, no firewall and no
// translation.
TEST_F(Contact, TheProberTestsAgainstTheSourcePointsDCAndRDC) {
  start(12);
  P2P::Network::FirewallManagerHandler* handler = P2P::Network::FirewallManagerHandler::instance();
  // The prober's direct test toward the root server may still run (its
  // first requests went before that server was up): once it is over, a
  // fresh prober starts from unknown values, the TCP one known so that no
  // first-start cycle toward the root server comes between.
  ASSERT_TRUE(waitFor(
      [&] {
        P2P::Network::FirewallManager* p = handler->getFirewallManager(rs_, false, false);
        return p != nullptr && !p->isBusy();
      },
      30000));
  NodeInformation* self = NodeInformation::instance();
  self->setFirewallValue(rs_, 0xF0);
  self->setNATType(rs_, 0xFF);
  handler->remoteIPChanged(rs_);
  P2P::Network::FirewallManager* prober = handler->getFirewallManager(rs_, false, false);
  ASSERT_NE(prober, nullptr);
  ASSERT_FALSE(prober->isSettled());
  ASSERT_TRUE(self->isRemoteAddrSaved(rs_));

  sw::FloodSourcePoint* sp = add(kFile);
  std::vector<Proto_Addr> rdc = {site_.server(4)};
  sp->getRdcManager().setRDC(rdc, false);
  ASSERT_EQ(sp->adoptDC(site_.server(2), false), 0);
  ASSERT_EQ(sp->start(), 0);
  // Past the controller's ten seconds since any earlier question.
  zv::platform::advanceClock(10001);

  ASSERT_TRUE(waitFor([&] { return prober->isSettled(); }, 15000))
      << "step " << static_cast<int>(prober->getStep()) << ", firewall "
      << static_cast<int>(self->getFirewallValue(rs_)) << ", NAT " << static_cast<int>(self->getNATType(rs_));
  NodeInformation first, second, third;
  prober->getTestNodes(first, second, third);
  EXPECT_EQ(first.getRemoteAddr(rs_), site_.server(2)) << "the DC";
  EXPECT_EQ(second.getRemoteAddr(rs_), site_.server(4)) << "the RDC";
  EXPECT_TRUE(third.getUUID().empty());
  EXPECT_EQ(prober->getCycleFlags(), 1) << "UDP unknown: connect-back only";
  EXPECT_EQ(prober->getTCPPingResult(), 0) << "the DC reached this node by TCP";
  EXPECT_EQ(prober->getAnsweredByTCP(), 0);
  EXPECT_NE(prober->getMappedPortOther(), 0u) << "the RDC answered";
  EXPECT_EQ(prober->getOutsideAddr().get_ip_address(), site_.server(0).getUDPAddr().get_ip_address());
  EXPECT_EQ(prober->getStep(), P2P::Network::FirewallManager::STEP_FINISHED);
  EXPECT_EQ(self->getFirewallValue(rs_), 0x00);
  EXPECT_EQ(self->getNATType(rs_), 0);
}

// A root server's answer reaches the RDC list of the registered source
// point, whose tick then asks that RDC for a DC.
TEST_F(Contact, TheRootServersAnswerFillsTheSourcePointsRDCList) {
  start(10);
  sw::FloodSourcePoint* sp = add(kFile);
  sw::CmdGetRDCEx* asked = new sw::CmdGetRDCEx();
  asked->setSourceUUID(kFile);
  sw::CmdGetRDCEx* answer = new sw::CmdGetRDCEx();
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  answer->setRDCList({site_.server(2)});
  answer->setIPAddress(ACE_INET_Addr(static_cast<unsigned short>(1), site_.ip(0).c_str(), AF_INET).get_ip_address());
  answer->setPort(site_.port(0));
  zvtest::StubTransport udp(P2P::Network::TransportLayer::TYPE_UDP);
  ACE_INET_Addr from = site_.server(1).getUDPAddr();
  EXPECT_EQ(asked->do_response(answer, &udp, &from), 0);
  EXPECT_EQ(asked->getResponseState(), 2);
  answer->release();
  asked->release();
  std::vector<Proto_Addr> rdcs;
  sp->getRdcManager().getAllRDC(true, rdcs);
  EXPECT_EQ(rdcs, std::vector<Proto_Addr>({site_.server(2)}));

  ASSERT_EQ(sp->start(), 0);
  runFor(3000, 250);
  ASSERT_TRUE(waitFor([&] { return count(2, kGetDC) == 1; }));
  EXPECT_EQ(count(1, kGetRDCEx), 0) << "the RDC is known";
}
