// The server interfaces over the role shells of one process: which slot
// reaches which role on which node type, the reconfiguration's lines, the web
// record of a source, and the connector's exchange and release order.
// Addresses 127.0.188.1 to .9.
#include <gtest/gtest.h>

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterfaceImpl.h"
#include "Private_NetServer/PortalServerInterfaceImpl.h"
#include "Private_NetServer/RoleShell.h"
#include "Private_NetServer/SeedServerInterfaceImpl.h"
#include "Private_NetServer/ServNetworkController.h"
#include "Private_NetServer/ServerConnector.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/MNInterface/MiscInterfaceImp.h"
#include "Private_Switch/MNInterface/PortalInterfaceImp.h"
#include "Private_Switch/MNInterface/SeedInterfaceImp.h"
#include "Private_Switch/SourceController/Connector.h"
#include "common/ConsoleCapture.h"
#include "common/HttpFixture.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace {

using P2P::NetServer::NetServerInterfaceImpl;
using P2P::NetServer::SeedServerInterfaceImpl;
using P2P::NetServer::ServNetworkController;
using P2P::Network::Proto_Addr;
using P2P::Network::Source;
using zvtest::HttpFixture;

// Drives the interfaces in-process and observes them through hooks instead of network peers.
// recordStep logs the role shell steps a call reaches and supplies scripted answers, answerLookup
// stands in for the RS's IP range lookup, and HttpFixture plays the web server. The RolesOf cases
// set the type bits, start the controller and compare the logged steps with the expected ones. The
// last test needs no roles: it swaps counting doubles into a ServerConnector and checks the order
// of their releases.
const char kUuid[] = "6f1c2a3e-4b5d-4e6f-8a7b-9c0d1e2f3a4b";

// Guards the recorded steps, the scripted answers, the lookup record and the release log. It is
// not recursive, so no code holding it may call something that takes it again.
std::mutex g_lock;
std::vector<std::string> g_steps;
// Answers of the shells' steps by "role step"; 0 for the others.
std::vector<std::pair<std::string, int>> g_answers;

// Logs "role step" in call order, whether or not an answer is scripted. The first matching entry
// of g_answers wins.
int recordStep(const char* role, const char* step) {
  std::lock_guard<std::mutex> guard(g_lock);
  const std::string entry = std::string(role) + " " + step;
  g_steps.push_back(entry);
  for (const auto& a : g_answers)
    if (a.first == entry) return a.second;
  return 0;
}

// Swapping empties the log, so each comparison covers only the steps since the previous call.
std::vector<std::string> takeSteps() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> out;
  out.swap(g_steps);
  return out;
}

// The roles of a node with type bits, started by the process's controller
// (which the interfaces reach); one node type per test program case.
class RolesOf : public ::testing::Test {
 protected:
  // The type bits and the hook must be in place before init, which starts the roles from them. The
  // final takeSteps discards what starting logged, so a test sees only its own calls.
  void startRoles(unsigned char bits) {
    P2P::Network::NodeInformation::instance()->setType(bits);
    P2P::NetServer::testing::setRoleShellHook(&recordStep);
    ASSERT_GE(ServNetworkController::instance()->init(), 0);
    takeSteps();
  }
  void TearDown() override {
    // The roles stop while the hook is still installed; steps logged here are dropped by the next
    // startRoles.
    ServNetworkController::instance()->fini();
    P2P::NetServer::testing::setRoleShellHook(nullptr);
    P2P::NetServer::testing::setRSLookupHook(nullptr);
    P2P::Network::CommandFactory::destroyFactory();
  }
  NetServerInterfaceImpl net;
  SeedServerInterfaceImpl seed;
};

TEST_F(RolesOf, AnOrdinaryNodeAnswersMissingForEveryServerRoleAndReachesItsDC) {
  startRoles(0);
  NetServerInterface::AddrList a, b, c, d;
  Proto_Addr addr;
  uint8_t role = 0;
  uint64_t index = 7, base = 9;
  uint32_t region = 5;
  std::string mtnBy = "abc";
  std::list<uint32_t> excluded;

  EXPECT_FALSE(net.isRS());
  EXPECT_FALSE(net.isRDC(nullptr));
  EXPECT_FALSE(net.isRDC(kUuid));
  EXPECT_FALSE(seed.isSeedServer());
  EXPECT_EQ(net.getRDC(kUuid, a), -1);
  {
    zvtest::LogCapture log;
    EXPECT_EQ(net.allocateDC(kUuid, "node", 0, 0, "", addr, "", 0, 0, 0, role, index, base, a, b, c, d), -3006);
    EXPECT_NE(log.text().find(std::string("not rdc,uuid:") + kUuid), std::string::npos) << log.text();
  }
  EXPECT_EQ(net.getIPInfo(0x7f00bc01, region, mtnBy), -1);
  EXPECT_EQ(region, 5u);
  EXPECT_EQ(seed.getIndexServers(1, a, b), -1);
  EXPECT_EQ(seed.resetReportTimer(), nullptr);
  // No role reached so far but the stand-by DC.
  EXPECT_FALSE(net.isDCO(kUuid, false));
  // The log covers everything since startRoles, so this one entry also proves that the calls above
  // reached no shell.
  EXPECT_EQ(takeSteps(), std::vector<std::string>{"DCO isDCO"});

  EXPECT_FALSE(net.isDC(kUuid, false));
  // The log below contains "DC addRelay", so -3005 comes from a call that did reach the DC, unlike
  // the -3006 of allocateDC, which found no RDC.
  EXPECT_EQ(net.addRelay(kUuid, nullptr, 1, 2, 3, 4), -3005);
  net.addOCRequest(kUuid, nullptr, 1, 2, 3, excluded, false, 9, nullptr, nullptr);
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"DC isDC", "DC addRelay", "DC addOCRequest"}));
  // Neither RS nor RDC: nothing to reload.
  EXPECT_EQ(net.reloadConfig(), 0);
  EXPECT_TRUE(takeSteps().empty());
}

// createDC reads the type bits when it is called.
TEST_F(RolesOf, CreateDCPassesKindOneOnCDSAndPortalNodes) {
  startRoles(0);
  struct Case {
    unsigned char bits;
    const char* step;
  };
  // Either of the bits 0x80 and 0x04 is enough for kind 1. Neither 0x40 nor the RS and RDC bits
  // together (0x11) change the kind from 2.
  const std::vector<Case> cases = {
      {0x80, "DC registerDC 1"}, {0x04, "DC registerDC 1"}, {0x84, "DC registerDC 1"},
      {0x00, "DC registerDC 2"}, {0x40, "DC registerDC 2"}, {0x11, "DC registerDC 2"},
  };
  NetServerInterface::AddrList rs, rdc;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bits));
    // Changes only the type bits; the roles started above stay as they are.
    P2P::Network::NodeInformation::instance()->setType(c.bits);
    EXPECT_EQ(net.createDC(kUuid, rs, rdc, Proto_Addr(), 1000), 0);
    EXPECT_EQ(takeSteps(), std::vector<std::string>{c.step});
  }
}

TEST_F(RolesOf, AnRDCNodeAnswersIsRDCForANullUuidAndAllocatesThroughItsRDC) {
  startRoles(0x10);
  NetServerInterface::AddrList a, b, c, d;
  uint8_t role = 0;
  uint64_t index = 0, base = 0;
  EXPECT_TRUE(net.isRDC(nullptr));
  // The shell holds no source unless told to.
  EXPECT_FALSE(net.isRDC(kUuid));
  {
    zvtest::LogCapture log;
    // The result is not checked: what matters is that the "not rdc" line is absent and that the
    // step reached the RDC shell.
    net.allocateDC(kUuid, "node", 0, 0, "", Proto_Addr(), "", 0, 0, 0, role, index, base, a, b, c, d);
    EXPECT_EQ(log.text().find("not rdc,uuid:"), std::string::npos) << log.text();
  }
  // isRDC was called twice but logged once: the null uuid is answered from the role's presence,
  // and only a real uuid is put to the shell.
  EXPECT_EQ(takeSteps(), (std::vector<std::string>{"RDC isRDC", "RDC allocateDC"}));
}

TEST_F(RolesOf, ReloadConfigPrintsTheRSAndRDCLinesAndPassesANegativeMACResultOn) {
  // 0x11 combines the RS bit 0x01 and the RDC bit 0x10, so both halves of the reload run.
  startRoles(0x11);
  struct Case {
    std::vector<std::pair<std::string, int>> answers;
    int result;
    std::string lines;
  };
  // Steps without a scripted answer return 0, hence the "re:0" lines. The IP info result is
  // printed as its low byte: 0x1ff is 511, and 511 & 0xff is 255. A positive portal MAC result
  // such as 7 still makes reloadConfig return 0, while -4 is returned unchanged.
  const std::vector<Case> cases = {
      {{{"RS reloadWebSetting", 3}, {"RS reloadIPInfo", 0x1ff}, {"RDC reloadPortalMac", 7}},
       0,
       "loaded web setting, re:3\nloaded IP info, re:255\nloaded portal MAC, re:7\n"},
      // A failed MAC table reload skips the web settings and the IP ranges.
      {{{"RS reloadMac", -1}, {"RDC reloadPortalMac", 2}}, 0, "loaded portal MAC, re:2\n"},
      {{{"RDC reloadPortalMac", -4}},
       -4,
       "loaded web setting, re:0\nloaded IP info, re:0\nloaded portal MAC, re:-4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_answers = c.answers;
    }
    zvtest::ConsoleCapture console;
    EXPECT_EQ(net.reloadConfig(), c.result);
    EXPECT_EQ(console.text(), c.lines);
  }
}

// ---- the web record of a source

const unsigned kWebPort = 8080;

std::wstring webURL(const std::string& ip, const std::string& path) {
  return zv::platform::fromUtf8("http://" + ip + ":" + std::to_string(kWebPort) + "/" + path);
}

// The record stands on a line of its own inside the HTML body. There is no Content-Length, so
// under HTTP the body runs until the connection closes.
std::string page(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>\r\n" + body + "\r\n</body></html>";
}

// A source record with mtnBy and region; its source URL's host is numeric.
std::string record(const std::string& mtnBy, unsigned region) {
  // The fields are positional and comma-separated: the maintainer is the ninth and the region the
  // tenth. The fifth, the source URL, supplies the address that the RS test expects to be looked
  // up.
  return std::string(kUuid) + ",one,notes,128,http://127.0.188.9/live,3,x,4," + mtnBy + "," +
         std::to_string(region) + ",5,6,30,0,";
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// Works both ways: region and mtnBy are the answer a test prepares, ip and calls are what
// answerLookup noted.
struct Lookup {
  uint32_t ip = 0;
  uint32_t region = 0;
  std::string mtnBy;
  int calls = 0;
};
Lookup g_lookup;

int answerLookup(uint32_t ip, uint32_t& region, std::string& mtnBy) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lookup.ip = ip;
  ++g_lookup.calls;
  region = g_lookup.region;
  mtnBy = g_lookup.mtnBy;
  return 0;
}

TEST_F(RolesOf, AWebRecordIsCompleteOnlyWithAThreeLetterMaintainerAndARealRegion) {
  startRoles(0);
  // The hook is installed although this node has no RS role, so that the zero call count at the
  // end shows the lookup was never tried.
  P2P::NetServer::testing::setRSLookupHook(&answerLookup);
  struct Case {
    std::string ip;
    std::string mtnBy;
    unsigned region;
    int result;
  };
  // Without the RS role an incomplete record cannot be completed.
  const std::vector<Case> cases = {
      {"127.0.188.1", "CTC", 86, 0},
      {"127.0.188.2", "null", 86, -1},
      {"127.0.188.3", "CTC", 2000, -1},
      {"127.0.188.4", "CTC", 0, -1},
      {"127.0.188.5", "CTCC", 86, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    HttpFixture web;
    ASSERT_TRUE(web.start(c.ip, kWebPort));
    web.plan(HttpFixture::send(page(record(c.mtnBy, c.region))));
    Source source;
    EXPECT_EQ(net.getSourceFromWeb(kUuid, webURL(c.ip, "src?id="), webURL(c.ip, "post"), source), c.result);
    EXPECT_NE(web.request(0).find("GET /src?id=" + std::string(kUuid) + " "), std::string::npos);
    // Request 0 was the fetch, so a post would be request 1. An empty text after the short wait
    // means none came.
    EXPECT_EQ(web.request(1, 300), "");
  }
  EXPECT_EQ(g_lookup.calls, 0);
}

TEST_F(RolesOf, AnRSCompletesAWebRecordFromItsIPRangesAndPostsItBack) {
  startRoles(0x01);
  P2P::NetServer::testing::setRSLookupHook(&answerLookup);
  struct Case {
    std::string ip;
    std::string lookedUp;
    std::string mtnBy;
    unsigned region;
    std::string posted;
  };
  // The lookup offers region 86 in every row. With RES or UNK it is ignored as well, and the
  // source ends up with UNK and 2000.
  const std::vector<Case> cases = {
      {"127.0.188.6", "ABC", "ABC", 86, std::string("ChannelInfo=") + kUuid + " ABC 86 0 0"},
      // A reserved or unknown range completes nothing and posts nothing.
      {"127.0.188.7", "RES", "UNK", 2000, ""},
      {"127.0.188.8", "UNK", "UNK", 2000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // Starts each row from zero calls, so the check for exactly one lookup holds per row.
      g_lookup = Lookup();
      g_lookup.region = 86;
      g_lookup.mtnBy = c.lookedUp;
    }
    HttpFixture web;
    ASSERT_TRUE(web.start(c.ip, kWebPort));
    // Both fields are incomplete here, which forces the lookup. The second plan answers the post,
    // if one is made.
    web.plan(HttpFixture::send(page(record("null", 2000))));
    web.plan(1, HttpFixture::send(kOk));
    Source source;
    // Returns 0 even when the range completes nothing, whereas a node without the RS role returns
    // -1 for an incomplete record.
    EXPECT_EQ(net.getSourceFromWeb(kUuid, webURL(c.ip, "src?id="), webURL(c.ip, "post"), source), 0);
    EXPECT_EQ(g_lookup.calls, 1);
    EXPECT_EQ(g_lookup.ip, 0x7f00bc09u);
    EXPECT_EQ(source.getMtnBy(), c.mtnBy);
    EXPECT_EQ(source.getRegionCode(), c.region);
    // An expected post gets a long wait that ends when it arrives; an unexpected one gets a short
    // wait, since proving absence uses all of it.
    const std::string post = web.request(1, c.posted.empty() ? 300 : 10000);
    if (c.posted.empty()) {
      EXPECT_EQ(post, "");
    } else {
      EXPECT_NE(post.find("POST /post "), std::string::npos) << post;
      EXPECT_NE(post.find(c.posted), std::string::npos) << post;
    }
  }
}

// ---- the connector

std::vector<std::string> g_released;

// Logs its name whenever a reference is released, then lets the real class do the counting. The
// name is logged first because Base::release may destroy the object, and the lock is dropped
// before that call so that a release triggered from within it can log too.
template <class Base>
class Counted : public Base {
 public:
  explicit Counted(const char* name) : name_(name) {}
  void release() override {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_released.push_back(name_);
    }
    Base::release();
  }

 private:
  const char* name_;
};

// Puts counting doubles in front of what the switch gave: the connector's
// reference on each received interface is dropped, the doubles carry one.
void countReceived(SeedInterface*& seed, PortalInterface*& portal, MiscInterface*& misc) {
  // The parameters are references to the connector's own pointers, so assigning them replaces what
  // it will later release.
  seed->release();
  portal->release();
  misc->release();
  seed = new Counted<P2P::Switch::SeedInterfaceImp>("Seed");
  portal = new Counted<P2P::Switch::PortalInterfaceImp>("Portal");
  misc = new Counted<P2P::Switch::MiscInterfaceImp>("Misc");
}

TEST(ServerConnector, ExchangesOnceAndReleasesTheSixInterfacesInOrder) {
  auto* net = new Counted<NetServerInterfaceImpl>("NetServer");
  auto* portal = new Counted<P2P::NetServer::PortalServerInterfaceImpl>("PortalServer");
  auto* seed = new Counted<SeedServerInterfaceImpl>("SeedServer");
  // The switch's own references keep them after the connector's go.
  net->addref();
  portal->addref();
  seed->addref();
  P2P::NetServer::testing::setReceivedInterfacesHook(&countReceived);
  {
    // Before the exchange the connector holds only its own three interfaces; the other three
    // arrive from the switch in exchange().
    P2P::NetServer::ServerConnector connector(net, portal, seed);
    EXPECT_EQ(connector.getSeedInterface(), nullptr);
    ASSERT_EQ(connector.exchange(), 0);
    EXPECT_NE(connector.getSeedInterface(), nullptr);
    EXPECT_NE(connector.getPortalInterface(), nullptr);
    EXPECT_NE(connector.getMiscInterface(), nullptr);
    EXPECT_EQ(P2P::Switch::Connector::instance()->getNetServerInterface(), net);

    // A second connector's exchange is refused and changes neither side.
    P2P::NetServer::ServerConnector second;
    // The refusal must leave the second connector's pointers null and the switch still bound to
    // the first one's net.
    EXPECT_EQ(second.exchange(), -3297);
    EXPECT_EQ(second.getSeedInterface(), nullptr);
    EXPECT_EQ(second.getPortalInterface(), nullptr);
    EXPECT_EQ(second.getMiscInterface(), nullptr);
    EXPECT_EQ(P2P::Switch::Connector::instance()->getNetServerInterface(), net);
    // Drops releases logged before the connector goes. The guard is declared last and so destroyed
    // first: were it still held when the connectors are destroyed, the doubles' release() would
    // block on g_lock.
    std::lock_guard<std::mutex> guard(g_lock);
    g_released.clear();
  }
  P2P::NetServer::testing::setReceivedInterfacesHook(nullptr);
  // The interfaces received from the switch go first, in the reverse of the order they are passed
  // in, followed by the connector's own three.
  EXPECT_EQ(g_released,
            (std::vector<std::string>{"Misc", "Portal", "Seed", "PortalServer", "NetServer", "SeedServer"}));
  // The log shows one NetServer release by the connector, so the count was 3 before it. Of the 2
  // left, the test gives back one below.
  EXPECT_EQ(net->ref_count(), 2);
  net->release();
  portal->release();
  seed->release();
}

}  // namespace
