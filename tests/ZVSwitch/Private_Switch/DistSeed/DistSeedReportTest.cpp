// The outward half of the seeding side on 127.0.170.x: this process as a
// plain node (the whole core) whose seeding side holds integrated sources,
// with counting servers for its root server (1), two index servers (2, 3)
// and a recommended CDS (4). Nothing answers: what was sent is read at the
// servers. Parked requests and CDS links run on test transports and links.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdNoPara.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/Cmd/CmdMultiCDSUpload.h"
#include "Private_Switch/Cmd/CmdRecCDS.h"
#include "Private_Switch/Cmd/CmdSeedExit.h"
#include "Private_Switch/Cmd/CmdSeedReport.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/CountingServers.h"
#include "common/FakeSourcePoints.h"
#include "common/HeldClock.h"
#include "common/NodeConfig.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using zvtest::CountingServers;

namespace {

// These ids are registered with the counting servers in start() and are the keys for count(),
// last() and all() in the cases below.
const uint16_t kSeedReport = 106, kGetIndexServer = 110, kSeedExit = 111, kRecCDS = 136;

// Case k's node on 127.0.170.(10k), its servers on the next addresses.
struct Site {
  int k;
  std::string ip(int i) const { return "127.0.170." + std::to_string(10 * k + i); }
  unsigned short port(int i) const { return static_cast<unsigned short>(17000 + 10 * k + i); }
  Proto_Addr server(int i) const {
    Proto_Addr a;
    a.setIP(ip(i).c_str());
    a.setTCPPort(port(i));
    a.setUDPPort(port(i));
    return a;
  }
};

// Counting from n + 1 gives distinct 40-digit names: uuidOf(0) ends in 1 and uuidOf(44) in 2d, the
// hex form of 45. The buffer leaves room for the terminator, since %040x pads to 40 digits and a
// 32-bit value never needs more than 8.
std::string uuidOf(unsigned n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%040x", n + 1);
  return buf;
}

// The NAT keep-alive (family 1, id 8) counted by the server port it reached.
std::mutex g_pingLock;
// Shared by the whole process and never reset, so counts only grow. Cases stay apart because each
// has its own ports; g_pingLock guards every access.
std::map<unsigned short, int> g_pings;

class CountedPing : public P2P::Network::CmdNoPara {
 public:
  // Runs on the receiving side, so the transport's local port tells which server was reached. The
  // sender's address is ignored. With no transport, or when the local address can't be read,
  // nothing is counted.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr*) override {
    ACE_INET_Addr local;
    if (transport != nullptr && transport->getLocalAddress_tl(local) >= 0) {
      std::lock_guard<std::mutex> guard(g_pingLock);
      ++g_pings[local.get_port_number()];
    }
    return 0;
  }
};

class PingFactory : public P2P::Network::CommandFactory {
 public:
  // The id arguments go unused because start() registers this factory for a single command. A ping
  // that fails to decode is released here, as the caller gets only null and could not free it.
  Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix, uint16_t) override {
    CountedPing* ping = new CountedPing();
    if (ping->decoded(nodes)) return ping;
    ping->release();
    return nullptr;
  }
};

// A port that was never pinged reads as 0, because operator[] inserts a zero entry; the insertion
// is also why a mere read needs the lock.
int pings(unsigned short port) {
  std::lock_guard<std::mutex> guard(g_pingLock);
  return g_pings[port];
}

// Handed to setTransportProbe before the core starts, so the probe's answer doesn't depend on the
// machine running the tests. TearDown sets the probe back to nullptr.
bool transportsUp() { return true; }

// Each case calls start(k) first and then drives seed_ directly, reading the effects at the
// counting servers. The core, the servers and the node information are process-wide singletons, so
// cases must run one after another and leave them stopped.
class SeedReports : public ::testing::Test {
 protected:
  // gtest runs this even after a fatal failure in a case, so started_ makes sure that the core is
  // shut down only if _initP2PCore succeeded.
  void TearDown() override {
    CountingServers::get().stop();
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
  }
  void start(int k) {
    site_ = Site{k};
    setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir_.path().c_str(), 1);
    // The configuration below is written to a relative path, so the working folder has to be the
    // temporary one before any folder or file is made.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    ::mkdir("config", 0700);
    ::mkdir("share", 0700);
    ::mkdir("seed", 0700);
    sw::testing::setTransportProbe(&transportsUp);
    // Server 1 is configured as the root server and server 4 as the recommended CDS. Servers 2 and
    // 3 appear nowhere here: they become index servers only when a case passes them to
    // setIndexServer().
    zvtest::writeFile("config/config.ini",
                      zvtest::section("Network") + zvtest::text("LOCALIP", site_.ip(0)) +
                          zvtest::dword("TCPPORT", site_.port(0)) + zvtest::dword("UDPPORT", site_.port(0)) +
                          zvtest::text("SERVER", site_.server(1).getAddrStr()) + zvtest::section("Switch") +
                          zvtest::dword("MODEOFSOURCE", 1) + zvtest::section("Dist") +
                          zvtest::text("SHAREDIR", dir_.file("share/")) + zvtest::text("SEEDDIR", dir_.file("seed/")) +
                          zvtest::text("RECCDS", site_.server(4).getAddrStr()));
    CountingServers::get().registerCounter({kSeedReport, kGetIndexServer, kSeedExit, kRecCDS});
    // Registered before the core and the servers run, so that no ping can be decoded before the
    // counting version is in place.
    P2P::Network::CommandFactory::registerFactory(P2P::Network::CMD_PRE_NETWORK, 8, new PingFactory());
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, site_.server(1).getAddrStr(), media), 0);
    started_ = true;
    // Only indexes 1 to 4 get a listener. Cases that use 5 to 8 need just a distinct address there
    // and never expect traffic on it.
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(CountingServers::get().start(site_.ip(i).c_str(), site_.port(i)));
    rs_ = {site_.server(1)};
    NodeInformation* self = NodeInformation::instance();
    // The baseline is no firewall and no NAT, with server(0) as the outside address, all filed
    // under the root server group rs_. The reports and notices are checked against these values,
    // and cases that need a firewall or NAT override them under the same group.
    self->setFirewallValue(rs_, 0);
    self->setNATType(rs_, 0);
    own_ = site_.server(0);
    self->setRemoteAddr(rs_, own_);
    seed_ = sw::DistController::instance()->getSeed();
    ASSERT_NE(seed_, nullptr);
    // A plain relay that seeds: the flag init keeps, without the periodic
    // task, whose own timing the cases would race.
    seed_->setRunningForTesting(true);
  }
  // Puts the sources straight into the seeding side with no files behind them, named uuidOf(0) to
  // uuidOf(count - 1). A case that wants a new source afterwards has to pick a higher number, such
  // as uuidOf(50) after 45.
  void integrate(unsigned count) {
    for (unsigned i = 0; i < count; ++i) seed_->setZvSlicePIS(uuidOf(i), sw::TandemSet());
  }
  int count(int server, uint16_t id) { return CountingServers::get().count(site_.port(server), id); }
  // Waits (up to ms) for n commands of id at server, then a little longer
  // for any extra. A case that expects fewer waits less.
  int settle(int server, uint16_t id, int n, int ms = 5000) {
    zvtest::waitFor([&] { return count(server, id) >= n; }, ms);
    // A condition that never holds turns waitFor into a plain pause. When nothing is expected the
    // whole time is spent: settle(1, id, 1, 1000) takes about 1.3 s before it returns 0.
    zvtest::waitFor([] { return false; }, 300);
    return count(server, id);
  }
  std::vector<Proto_Addr> indexServers() {
    std::vector<Proto_Addr> out;
    seed_->backupIndexServer(out);
    return out;
  }

  zvtest::TempDir dir_;
  bool started_ = false;
  Site site_{0};
  std::vector<Proto_Addr> rs_;
  Proto_Addr own_;
  sw::DistSeed* seed_ = nullptr;
};

}  // namespace

TEST_F(SeedReports, IndexServersAreAskedOfTheRootServersAtMostEvery300s) {
  start(1);
  seed_->getIndexServer();
  EXPECT_EQ(settle(1, kGetIndexServer, 1, 1000), 0) << "nothing integrated: not a seed yet";
  integrate(1);
  seed_->getIndexServer();
  ASSERT_EQ(settle(1, kGetIndexServer, 1), 1);
  Command* asked = CountingServers::get().last(site_.port(1), kGetIndexServer);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(static_cast<sw::CmdGetIndexServer*>(asked)->getCount(), 128);
  // last() hands over a reference, so the case that fetched the command has to release it.
  asked->release();
  seed_->getIndexServer();
  EXPECT_EQ(settle(1, kGetIndexServer, 2, 1000), 1) << "again within 300 s";
  // One second past the 300 s limit, reached by moving the clock instead of waiting.
  zv::platform::advanceClock(301000);
  seed_->getIndexServer();
  EXPECT_EQ(settle(1, kGetIndexServer, 2), 2);
}

TEST_F(SeedReports, ACDSNodeIsItsOwnIndexServerAndReportsNothing) {
  start(2);
  NodeInformation::instance()->addTypeMask(NodeInformation::TYPE_CDS);
  integrate(3);
  seed_->getIndexServer();
  EXPECT_EQ(indexServers(), std::vector<Proto_Addr>({own_}));
  // Even with a foreign index server set, the calls below must stay silent, so the silence comes
  // from the CDS type and not from an empty list.
  seed_->setIndexServer({site_.server(2)});
  std::list<std::string> all;
  seed_->getAllSrc(all);
  seed_->seedReport(all, 1);
  seed_->notifyExit();
  // This wait covers all three checks: whatever the calls above could have sent would have arrived
  // by the time it ends, so the next two lines read their counters at once.
  EXPECT_EQ(settle(2, kSeedReport, 1, 1000), 0);
  EXPECT_EQ(count(2, kSeedExit), 0);
  EXPECT_EQ(count(1, kGetIndexServer), 0);
}

TEST_F(SeedReports, FortyFiveSourcesGoInBatchesOf20ToEveryIndexServer) {
  start(3);
  integrate(45);
  // Setting a new list is itself what triggers the full report, so the sources have to be
  // integrated before this call.
  seed_->setIndexServer({site_.server(2), site_.server(3)});
  for (int server : {2, 3}) {
    ASSERT_EQ(settle(server, kSeedReport, 3), 3) << "server " << server;
    std::vector<Command*> got = CountingServers::get().all(site_.port(server), kSeedReport);
    // Sizes are compared as a multiset because batches may arrive in any order: 45 sources make 20
    // + 20 + 5. The set of 45 distinct uuids then shows that none was left out or sent twice.
    std::multiset<size_t> sizes;
    std::set<std::string> uuids;
    for (Command* c : got) {
      sw::CmdSeedReport* report = static_cast<sw::CmdSeedReport*>(c);
      std::vector<std::string> batch;
      report->getUUIDList(batch);
      sizes.insert(batch.size());
      uuids.insert(batch.begin(), batch.end());
      EXPECT_EQ(report->getOP(), 3) << "the full report that a new list brings";
      EXPECT_EQ(report->getNodeAddr(), own_);
      EXPECT_EQ(report->getFirewall(), 0);
      c->release();
    }
    EXPECT_EQ(sizes, std::multiset<size_t>({5, 20, 20}));
    EXPECT_EQ(uuids.size(), 45u);
  }
  // A scan's new sources go out with their own operation.
  seed_->seedReport({uuidOf(50)}, 1);
  // The fourth command on top of the three batches. One uuid makes one batch, and it carries the
  // operation passed in, 1, where the full report carried 3.
  ASSERT_EQ(settle(2, kSeedReport, 4), 4);
  Command* last = CountingServers::get().last(site_.port(2), kSeedReport);
  EXPECT_EQ(static_cast<sw::CmdSeedReport*>(last)->getOP(), 1);
  last->release();
}

// A new outside address: the next run reports everything again, though
// the report period has not passed.
TEST_F(SeedReports, ANewOutsideAddressBringsAFullReportAtTheNextRun) {
  start(11);
  // Answered, so that no time-out drops the index server meanwhile.
  CountingServers::get().setAnswer(site_.port(2), kSeedReport, [](Command&, const ACE_INET_Addr& from) {
    // The answer is a command of the same class, addressed to wherever the report came from.
    sw::CmdSeedReport* answer = new sw::CmdSeedReport();
    answer->setInetAddr(from);
    return answer;
  });
  integrate(2);
  seed_->setIndexServer({site_.server(2)});
  ASSERT_EQ(settle(2, kSeedReport, 1), 1);
  seed_->run();
  EXPECT_EQ(settle(2, kSeedReport, 2, 1000), 1) << "within the report period";
  // Root servers of another group, that had not told this node its
  // address yet.
  std::vector<Proto_Addr> other = {site_.server(7)};
  sw::SwitchController::instance()->checkRemoteIPChange(other, nullptr, site_.server(8).getUDPAddr(), nullptr,
                                                        nullptr);
  seed_->run();
  ASSERT_EQ(settle(2, kSeedReport, 2), 2);
  Command* report = CountingServers::get().last(site_.port(2), kSeedReport);
  EXPECT_EQ(static_cast<sw::CmdSeedReport*>(report)->getOP(), 3);
  report->release();
}

TEST_F(SeedReports, AReportTimeOutDropsItsServerAndAnEmptiedListAsksAgain) {
  start(4);
  // Set while nothing is integrated: no report goes out whose own time-out
  // would race the ones below.
  seed_->setIndexServer({site_.server(2), site_.server(3)});
  // Needed for the end of the case: a node with nothing integrated does not ask the root server
  // for index servers, so the request expected there would never go out.
  integrate(1);
  // The time-out is played by calling do_error() on a hand-made report, which avoids waiting for a
  // real one. The server address set on it decides which index server is dropped.
  sw::CmdSeedReport* timedOut = new sw::CmdSeedReport();
  timedOut->setServerAddr(site_.server(2));
  EXPECT_EQ(timedOut->do_error(121, nullptr, nullptr), 1);
  EXPECT_EQ(timedOut->getResponseState(), 3);
  timedOut->release();
  EXPECT_EQ(indexServers(), std::vector<Proto_Addr>({site_.server(3)}));
  EXPECT_EQ(settle(1, kGetIndexServer, 1, 1000), 0) << "one index server is left";

  timedOut = new sw::CmdSeedReport();
  timedOut->setServerAddr(site_.server(3));
  timedOut->do_error(121, nullptr, nullptr);
  timedOut->release();
  EXPECT_TRUE(indexServers().empty());
  // Dropping the last index server sends the request by itself; the case never calls
  // getIndexServer().
  EXPECT_EQ(settle(1, kGetIndexServer, 1), 1);
}

TEST_F(SeedReports, ExitNoticesGoThreeTimesToEveryIndexServerWithoutAUdpFirewall) {
  start(5);
  seed_->setIndexServer({site_.server(2), site_.server(3)});
  seed_->notifyExit();
  EXPECT_EQ(settle(2, kSeedExit, 3), 3);
  EXPECT_EQ(settle(3, kSeedExit, 3), 3);
  Command* exit = CountingServers::get().last(site_.port(2), kSeedExit);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(static_cast<sw::CmdSeedExit*>(exit)->getNodeAddr(), own_);
  exit->release();
  // The bit 0x10 is the UDP firewall one that the NATPing case uses as 16. With it set no further
  // notice may go out, so the total stays at 3 while the wait looks for a fourth.
  NodeInformation::instance()->setFirewallValue(rs_, 0x10);
  seed_->notifyExit();
  EXPECT_EQ(settle(2, kSeedExit, 4, 1000), 3);
}

TEST_F(SeedReports, TheRecommendedCDSHearsOfThisNode) {
  start(6);
  seed_->notifySyncCDS();
  ASSERT_EQ(settle(4, kRecCDS, 1), 1);
  Command* told = CountingServers::get().last(site_.port(4), kRecCDS);
  EXPECT_EQ(static_cast<sw::CmdRecCDS*>(told)->getNodeAddr(), own_);
  told->release();
}

TEST_F(SeedReports, WithoutRootServersNothingIsSent) {
  start(12);
  integrate(3);
  seed_->setIndexServer({site_.server(2)});
  // Shows first that reports do get through, so the silence after the root servers are cleared
  // means something.
  ASSERT_EQ(settle(2, kSeedReport, 1), 1);
  P2P::Network::NetworkController::instance()->getRsRdcManager()->clearRS();
  std::list<std::string> all;
  seed_->getAllSrc(all);
  seed_->seedReport(all, 3);
  seed_->notifyExit();
  seed_->notifySyncCDS();
  // Passing the 300 s limit, and setting a NAT type below, removes the other reasons for silence.
  // Only the cleared root server list is left to hold back the request and the ping.
  zv::platform::advanceClock(301000);
  seed_->getIndexServer();
  NodeInformation::instance()->setNATType(rs_, 3);
  seed_->NATPing();
  EXPECT_EQ(settle(2, kSeedReport, 2, 1000), 1);
  EXPECT_EQ(count(2, kSeedExit), 0);
  EXPECT_EQ(count(4, kRecCDS), 0);
  EXPECT_EQ(count(1, kGetIndexServer), 0);
  EXPECT_EQ(pings(site_.port(2)), 0);
}

TEST_F(SeedReports, NATPingOnlyBehindANatWithoutUdpFirewall) {
  start(7);
  // An index server on the node's own ip is not pinged.
  Proto_Addr sameIp = site_.server(2);
  sameIp.setIP(site_.ip(0).c_str());
  seed_->setIndexServer({site_.server(2), site_.server(3), sameIp});
  // sent is what one row adds to the running total, not the total itself. The firewall values
  // split by bit: 16 is the UDP part and stops the ping, while 15 fills only the four lower bits
  // and lets it through.
  struct Case {
    const char* name;
    unsigned char nat, firewall;
    int sent;
  } cases[] = {
      {"no NAT", 0, 0, 0},
      {"UDP firewall bits", 3, 16, 0},
      {"NAT, TCP firewall only", 3, 15, 1},
      {"NAT type 2 without a started seed", 2, 0, 1},
  };
  // Pings add up over the rows, so the expected totals are 0, 0, 1 and 2 at each of the two
  // servers.
  int expected = 0;
  for (const Case& c : cases) {
    NodeInformation::instance()->setNATType(rs_, c.nat);
    NodeInformation::instance()->setFirewallValue(rs_, c.firewall);
    seed_->NATPing();
    expected += c.sent;
    // While the total is 0 this returns at once, and the fixed pause after it is what gives an
    // unwanted ping time to show up.
    zvtest::waitFor([&] { return pings(site_.port(2)) >= expected && pings(site_.port(3)) >= expected; }, 3000);
    zvtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(pings(site_.port(2)), expected) << c.name;
    EXPECT_EQ(pings(site_.port(3)), expected) << c.name;
  }
}

TEST_F(SeedReports, ACDSComingBackWithANewUuidReplacesItsRegistration) {
  start(8);
  auto node = [&](const char* uuid, int at) {
    NodeInformation* n = new NodeInformation();
    n->setUUID(uuid);
    Proto_Addr outside = site_.server(at);
    n->setRemoteAddr(rs_, outside);
    return n;
  };
  // a and b share the outside address server(5) under different uuids, which is how a restarted
  // CDS looks. Registering b must therefore remove a, while c at server(6) stays.
  NodeInformation* a = node("cds-a", 5);
  NodeInformation* b = node("cds-b", 5);
  NodeInformation* c = node("cds-c", 6);
  seed_->receivedCDSRegister(a, "u1;u2 u3");
  seed_->receivedCDSRegister(c, "u9");
  seed_->receivedCDSRegister(b, "u4");
  std::set<std::string> nodes;
  seed_->getOutCDSNodeUUID(nodes);
  EXPECT_EQ(nodes, std::set<std::string>({"cds-b", "cds-c"}));
  std::set<std::string> held;
  EXPECT_TRUE(seed_->getCDSRegistration("cds-b", held));
  EXPECT_EQ(held, std::set<std::string>({"u4"}));
  a->release_ref();
  b->release_ref();
  c->release_ref();

  // The rows fix how the text is split: a piece ended by a semicolon keeps its spaces, and only
  // the tail after the last semicolon is cut at spaces. So "a b;c" gives "a b" and "c", while "a;b
  // c" gives three names. Empty pieces are dropped.
  struct Case {
    const char* text;
    std::set<std::string> uuids;
  } cases[] = {
      {"a;b c", {"a", "b", "c"}},
      {"a b;c", {"a b", "c"}},
      {"a", {"a"}},
      {"a;;b ", {"a", "b"}},
      {"", {}},
  };
  // Each row registers the same node again, so an exact match also shows that a registration
  // replaces the one before instead of adding to it. The empty text leaves the node registered
  // with no sources.
  for (const Case& one : cases) {
    NodeInformation* n = node("cds-t", 7);
    seed_->receivedCDSRegister(n, one.text);
    n->release_ref();
    ASSERT_TRUE(seed_->getCDSRegistration("cds-t", held)) << one.text;
    EXPECT_EQ(held, one.uuids) << "\"" << one.text << "\"";
  }
}

namespace {

// A pseudo-TCP link whose command sends are kept.
class KeptLink : public zvtest::TestLink {
 public:
  using TestLink::TestLink;
  // Nothing reaches the network. Only CmdSimpleOP commands are kept, as the operation number, a
  // space and the source uuid; anything else is reported as sent with 1 and not recorded.
  int sendData_tl(Command* cmd, ACE_INET_Addr*) override {
    std::lock_guard<std::mutex> guard(sentLock());
    if (sw::CmdSimpleOP* op = dynamic_cast<sw::CmdSimpleOP*>(cmd))
      sent().push_back(std::to_string(op->getOP()) + " " + op->getSourceUUID());
    return 1;
  }
  static std::mutex& sentLock() {
    static std::mutex m;
    return m;
  }
  // Static because the link manager creates the links through make(), so a case has no instance at
  // hand when it wants the record. Every KeptLink adds to the same list.
  static std::vector<std::string>& sent() {
    static std::vector<std::string> s;
    return s;
  }
  static P2P::Network::P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model,
                                     P2P::Network::LinkManager* manager,
                                     P2P::Network::TransportLayerCallBack* callBack) {
    return new KeptLink(rs, model, manager, callBack, LINK_PTCP);
  }
};

size_t keptSends() {
  std::lock_guard<std::mutex> guard(KeptLink::sentLock());
  return KeptLink::sent().size();
}

}  // namespace

TEST_F(SeedReports, TheCommandLinkToACDSIsOpenedConfirmedAndForgotten) {
  start(9);
  // Has to be set before the first checkOutCdsLink(), which opens the link. The maker is
  // process-wide, so the case puts nullptr back at its end.
  P2P::Network::LinkManager::setLinkMaker(P2P::Network::P2PLink::LINK_PTCP, &KeptLink::make);
  P2P::Network::LinkManager* links = P2P::Network::LinkManager::instance();
  NodeInformation* cds = new NodeInformation();
  cds->setUUID("cds-link");
  Proto_Addr outside = site_.server(5);
  cds->setRemoteAddr(rs_, outside);

  EXPECT_EQ(seed_->checkOutCdsLink(cds), nullptr) << "a new link is still connecting";
  uint32_t id = 0;
  bool confirmed = true;
  ASSERT_TRUE(seed_->getOutCdsLink("cds-link", id, confirmed));
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(seed_->checkOutCdsLink(cds), nullptr);
  ASSERT_TRUE(seed_->getOutCdsLink("cds-link", id, confirmed)) << "a connecting link stays";
  EXPECT_EQ(keptSends(), 0u);

  // findLink() returns a counted reference. It keeps the link object valid after the seeding side
  // has closed it, so closes can still be read, and is released once that is checked.
  KeptLink* link = static_cast<KeptLink*>(links->findLink(id, false, nullptr));
  ASSERT_NE(link, nullptr);
  // Forces the connected state that no real peer would bring about here. The next check still
  // returns null, but now sends the request that asks the CDS to confirm the link.
  link->setInternalStates(P2P::Network::P2PLink::STATE_NORMAL);
  EXPECT_EQ(seed_->checkOutCdsLink(cds), nullptr) << "connected but not confirmed";
  ASSERT_EQ(keptSends(), 1u);
  EXPECT_EQ(KeptLink::sent()[0], "1 cds-link");

  // Plays the peer's confirmation. Only a link that is both connected and confirmed is handed out,
  // and the caller gets a reference to release.
  seed_->saveOutCdsLink(id, "cds-link");
  P2P::Network::P2PLink* got = seed_->checkOutCdsLink(cds);
  EXPECT_EQ(got, link);
  if (got != nullptr) got->release_ref();

  // The peer answered over another link: that one is the node's now, and
  // the old one is closed.
  seed_->saveOutCdsLink(id + 1000, "cds-link");
  // The close may happen later on another thread, hence the wait instead of a direct check.
  EXPECT_TRUE(zvtest::waitFor([&] { return link->closes.load() > 0; }, 5000));
  ASSERT_TRUE(seed_->getOutCdsLink("cds-link", id, confirmed));
  EXPECT_TRUE(confirmed);
  link->release_ref();

  // A link that is gone or closed is forgotten.
  EXPECT_EQ(seed_->checkOutCdsLink(cds), nullptr);
  EXPECT_FALSE(seed_->getOutCdsLink("cds-link", id, confirmed));
  EXPECT_EQ(seed_->checkOutCdsLink(cds), nullptr);
  ASSERT_TRUE(seed_->getOutCdsLink("cds-link", id, confirmed));
  link = static_cast<KeptLink*>(links->findLink(id, false, nullptr));
  ASSERT_NE(link, nullptr);
  link->setInternalStates(P2P::Network::P2PLink::STATE_ERROR);
  EXPECT_EQ(seed_->checkOutCdsLink(cds), nullptr);
  EXPECT_FALSE(seed_->getOutCdsLink("cds-link", id, confirmed));
  link->release_ref();
  cds->release_ref();
  P2P::Network::LinkManager::setLinkMaker(P2P::Network::P2PLink::LINK_PTCP, nullptr);
}

TEST_F(SeedReports, AParkedStartRequestIsAnsweredOnceItsSourcePointServesOrDroppedAfter20s) {
  start(10);
  zvtest::HeldClock held;
  zvtest::FakeSourcePoints points;
  zvtest::StubTransport transport(P2P::Network::TransportLayer::TYPE_UDP);
  zvtest::SentCommands sent(transport, 1);
  ACE_INET_Addr peer(17199, site_.ip(9).c_str(), AF_INET);
  const std::string late = uuidOf(1), ready = uuidOf(2);

  seed_->hookStartRequest(late.c_str(), 7, &transport, &peer);
  seed_->hookStartRequest(late.c_str(), 7, &transport, &peer);
  // The stub starts with one reference and a parked request holds one more, so 2 means exactly one
  // request is parked and 1 means none.
  EXPECT_EQ(transport.refs.load(), 2u) << "the same request parks once";
  // One second past the 20 s limit.
  zv::platform::advanceClock(21000);
  seed_->checkHookRequest();
  EXPECT_EQ(seed_->getHookedCount(true), 0u);
  EXPECT_EQ(sent.size(), 0u) << "dropped without an answer";
  EXPECT_EQ(transport.refs.load(), 1u);

  seed_->hookStartRequest(ready.c_str(), 8, &transport, &peer);
  // Same source, new request id: number 9 takes the place of number 8, and the answer checked
  // below must carry 9.
  seed_->hookStartRequest(ready.c_str(), 9, &transport, &peer);
  EXPECT_EQ(transport.refs.load(), 2u) << "a new request replaces the parked one";
  seed_->checkHookRequest();
  EXPECT_EQ(sent.size(), 0u) << "no source point yet";

  P2P::Network::Source source;
  source.setUUID(ready);
  source.setFileName(L"data.bin", true);
  source.setOriginalLen(4096);
  source.setAttrEx("tallpack", "1");
  source.setOK();
  SourceStream* stream = new SourceStream();
  stream->setSource(source);
  sw::SourcePointAccess::Facts facts;
  facts.spState = 3;
  points.add(ready, facts, stream).heldRanges = 1;
  stream->release();
  // 15 s stays under the 20 s limit, so the request is still parked when its source point has
  // become able to serve.
  zv::platform::advanceClock(15000);
  seed_->checkHookRequest();
  ASSERT_EQ(sent.size(), 1u);
  sw::CmdMultiCDSUpload* answer = sent.as<sw::CmdMultiCDSUpload>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getRequestID(), 9u);
  EXPECT_EQ(answer->getStateCode(), 0);
  // The speed is the source's bit rate divided by 1024, which is what the shift by 10 does.
  EXPECT_EQ(answer->getSpeedKB(), source.getBitRate() >> 10);
  EXPECT_EQ(answer->getNodeUUID(), NodeInformation::instance()->getUUID());
  EXPECT_EQ(sent.at(0).to, peer);
  EXPECT_EQ(seed_->getHookedCount(true), 0u);
  // Answering gives back the transport reference just as dropping does; a request that kept it
  // would leave the count at 2.
  EXPECT_EQ(transport.refs.load(), 1u);
}
