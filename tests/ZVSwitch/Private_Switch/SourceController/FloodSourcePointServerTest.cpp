// A source point's DC lists, designated flag, link-information block,
// firewall testers and server dump, without a network: nothing here sends.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ZVSystem.h"

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using P2P::Switch::FloodSourcePoint;

namespace {

const char kFile[] = "0123456789abcdef0123456789abcdef01234567";

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

std::vector<std::string> texts(const std::vector<Proto_Addr>& list) {
  std::vector<std::string> out;
  for (const Proto_Addr& a : list) out.push_back(a.getAddrStr());
  return out;
}

// What the seam tells of the one source point under test.
struct Facts {
  std::mutex lock;
  P2P::Switch::RegistrySPFacts facts;
  P2P::Switch::TandemSet saved;
  static Facts& get() {
    static Facts* f = new Facts();
    return *f;
  }
};

bool factsOf(const std::string&, FloodSourcePoint*, P2P::Switch::RegistrySPFacts& out) {
  std::lock_guard<std::mutex> g(Facts::get().lock);
  out = Facts::get().facts;
  return true;
}

void savedOf(const std::string&, FloodSourcePoint*, P2P::Switch::TandemSet& out) {
  std::lock_guard<std::mutex> g(Facts::get().lock);
  out = Facts::get().saved;
}

class FloodSourcePointServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    sp_ = new FloodSourcePoint(kFile);
    rs_ = {addr("127.0.49.200:7000:7000")};
    sp_->setRS(rs_);
  }
  void TearDown() override {
    sp_->release();
    P2P::Switch::RegistrySeam::setHooks(P2P::Switch::RegistrySeam::Hooks());
    P2P::System::ZVSystem::fini();
  }
  std::vector<std::string> others() {
    std::vector<Proto_Addr> out;
    sp_->getOtherDCs(out);
    return texts(out);
  }
  std::string current() {
    Proto_Addr out;
    return sp_->getDCAddr(out) == 0 ? out.getAddrStr() : "none";
  }

  FloodSourcePoint* sp_ = nullptr;
  std::vector<Proto_Addr> rs_;
};

}  // namespace

// The other-DC list keeps each DC with an address once, never the current one.
TEST_F(FloodSourcePointServerTest, TheOtherDCListHoldsEachUsableDCOnce) {
  Proto_Addr out;
  EXPECT_EQ(sp_->getRandomOtherDC(out), -1) << "no other DC yet";
  EXPECT_EQ(sp_->getDCAddr(out), -1);
  sp_->addOtherDC({addr("127.0.49.201:8000:8001"), addr("0.0.0.0:8000:8001"), addr("127.0.49.201:8000:8001"),
                   addr("127.0.49.202:8000:8001")});
  EXPECT_EQ(others(), std::vector<std::string>({"127.0.49.201:8000:8001", "127.0.49.202:8000:8001"}));
  std::set<std::string> drawn;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(sp_->getRandomOtherDC(out), 0);
    drawn.insert(out.getAddrStr());
  }
  EXPECT_EQ(drawn, std::set<std::string>({"127.0.49.201:8000:8001", "127.0.49.202:8000:8001"}));
  // The current DC is not listed again among the others.
  ASSERT_EQ(sp_->adoptDC(addr("127.0.49.203:8000:8001"), false), 0);
  sp_->addOtherDC({addr("127.0.49.203:8000:8001")});
  EXPECT_EQ(others().size(), 2u);
}

// Relay candidates: a candidate is asked once (taken), and one given back
// holds only the address it is reached over, never an unset one.
TEST_F(FloodSourcePointServerTest, RelayCandidatesAreTakenOnceAndGivenBackWithoutUnsetAddresses) {
  const ACE_INET_Addr none;
  const ACE_INET_Addr udp(7001, "127.0.49.210", AF_INET), tcp(7000, "127.0.49.211", AF_INET);
  auto held = [this] {
    std::vector<ACE_INET_Addr> u, t;
    sp_->getRelayCandidates(u, t);
    return std::make_pair(u.size(), t.size());
  };
  sp_->setRelayCandidates({udp}, {tcp});
  std::vector<ACE_INET_Addr> u = {tcp}, t;
  sp_->takeRelayCandidates(u, t);
  EXPECT_EQ(u, std::vector<ACE_INET_Addr>{udp});
  EXPECT_EQ(t, std::vector<ACE_INET_Addr>{tcp});
  EXPECT_EQ(held(), std::make_pair(size_t(0), size_t(0))) << "taken";
  const struct {
    ACE_INET_Addr udp, tcp;
    size_t udpHeld, tcpHeld;
  } cases[] = {
      {udp, none, 1, 0}, {udp, none, 1, 0}, {none, tcp, 1, 1}, {none, none, 1, 1}, {udp, tcp, 1, 1},
  };
  for (const auto& c : cases) {
    sp_->addRelayCandidate(c.udp, c.tcp);
    EXPECT_EQ(held(), std::make_pair(c.udpHeld, c.tcpHeld));
  }
}

// adoptDC: a failure only drops the DC from the other-DC list; a success
// makes it current and keeps the previous current one among the others.
TEST_F(FloodSourcePointServerTest, AdoptDCFailureNeverMakesTheDCCurrent) {
  const Proto_Addr a = addr("127.0.49.201:8000:8001"), b = addr("127.0.49.202:8000:8001");
  sp_->addOtherDC({a, b});
  struct Case {
    Proto_Addr dc;
    bool failed;
    std::string current;
    std::vector<std::string> others;
  } cases[] = {
      {a, true, "none", {b.getAddrStr()}},
      {a, true, "none", {b.getAddrStr()}},
      {b, false, b.getAddrStr(), {}},
      {a, true, b.getAddrStr(), {}},
      {a, false, a.getAddrStr(), {b.getAddrStr()}},
      {addr("0.0.0.0:1:1"), false, a.getAddrStr(), {b.getAddrStr()}},
  };
  for (const Case& c : cases) {
    sp_->adoptDC(c.dc, c.failed);
    EXPECT_EQ(current(), c.current) << c.dc.getAddrStr() << (c.failed ? " failed" : " adopted");
    EXPECT_EQ(others(), c.others) << c.dc.getAddrStr();
  }
  EXPECT_EQ(sp_->adoptDC(addr("0.0.0.0:1:1"), false), -1);
}

// A DC the relay was told to change to, whose registration then fails, stops
// being current: the source point goes on to its other DCs or the RDCs.
TEST_F(FloodSourcePointServerTest, AFailedRegistrationWithANewCurrentDCClearsIt) {
  const Proto_Addr a = addr("127.0.49.201:8000:8001");
  ASSERT_EQ(sp_->changeDC(a), 0);
  EXPECT_EQ(current(), a.getAddrStr());
  sp_->adoptDC(a, true);
  EXPECT_EQ(current(), "none");
  // A registered DC stays current when a late failure of it arrives.
  ASSERT_EQ(sp_->adoptDC(a, false), 0);
  sp_->adoptDC(a, true);
  EXPECT_EQ(current(), a.getAddrStr());
}

// setDesignated holds only for the current DC; isDesignated asks of one DC.
TEST_F(FloodSourcePointServerTest, TheDesignatedFlagBelongsToTheCurrentDC) {
  const Proto_Addr a = addr("127.0.49.201:8000:8001"), b = addr("127.0.49.202:8000:8001");
  sp_->setDesignated(a, true);
  EXPECT_FALSE(sp_->isDesignated(a)) << "no current DC";
  ASSERT_EQ(sp_->adoptDC(a, false), 0);
  struct Case {
    Proto_Addr dc;
    bool flag;
    bool atA, atB;
  } cases[] = {
      {a, true, true, false},
      {b, true, false, false},  // another DC's flag clears ours
      {a, true, true, false},
      {a, false, false, false},
  };
  for (const Case& c : cases) {
    sp_->setDesignated(c.dc, c.flag);
    EXPECT_EQ(sp_->isDesignated(a), c.atA) << c.dc.getAddrStr() << " " << c.flag;
    EXPECT_EQ(sp_->isDesignated(b), c.atB) << c.dc.getAddrStr() << " " << c.flag;
    EXPECT_EQ(sp_->isDesignated(), c.atA);
  }
  sp_->setDesignated(a, true);
  ASSERT_EQ(sp_->changeDC(b), 0);
  EXPECT_FALSE(sp_->isDesignated(b)) << "a new DC names its designated relay itself";
}

// The block reads back with this source point's values; only a role-6
// source point sends ranges, as many as asked.
TEST_F(FloodSourcePointServerTest, TheLinkInformationBlockReadsBack) {
  P2P::Switch::RegistrySeam::Hooks hooks;
  hooks.spFacts = &factsOf;
  hooks.savedPI = &savedOf;
  P2P::Switch::RegistrySeam::setHooks(hooks);
  {
    std::lock_guard<std::mutex> g(Facts::get().lock);
    // Pieces start 1-based, as the buffer keeps them.
    Facts::get().saved = {{4097, 8192}, {16385, 20480}, {65537, 69632}};
  }
  struct Case {
    int role;
    uint32_t step;
    uint64_t position;
    uint32_t bufferedMs;
    uint32_t flags;
    uint8_t stepKB;
    bool flagL;
    uint8_t buffer;
    size_t ranges;
  } cases[] = {
      {6, 4096, 20481, 7000, FloodSourcePoint::LI_PORTAL_CHILD | FloodSourcePoint::liRanges(2), 4, true, 7, 2},
      {4, 4096, 20481, 7000, FloodSourcePoint::liRanges(2), 4, false, 7, 0},
      {6, 4096, 8193, 300000, 0, 4, false, 255, 0},
      {2, 0, 0, 0, FloodSourcePoint::LI_DCO_PRI, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(Facts::get().lock);
      Facts::get().facts = P2P::Switch::RegistrySPFacts();
      Facts::get().facts.roleState = c.role;
      Facts::get().facts.step = c.step;
      Facts::get().facts.position = c.position;
      Facts::get().facts.bufferedMs = c.bufferedMs;
    }
    ACE_Message_Block block;
    sp_->wrapLinkInfo(block, c.flags);
    uint8_t stepKB = 0, gapA = 0, gapB = 0, free = 0, role = 0, dcoPri = 0, buffer = 0, partners = 0;
    uint64_t first = 0, position = 0;
    bool flagL = false;
    P2P::Switch::TandemSet set;
    ASSERT_EQ(P2P::Switch::SwitchController::parsePushedLinkInfo(block, stepKB, first, position, gapA, gapB, free,
                                                                 role, dcoPri, flagL, buffer, partners, set),
              0)
        << "role " << c.role;
    EXPECT_EQ(role, c.role);
    EXPECT_EQ(stepKB, c.stepKB);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(first, 4097u) << "the first held piece";
    EXPECT_EQ(flagL, c.flagL);
    EXPECT_EQ(buffer, c.buffer);
    EXPECT_EQ(set.size(), c.ranges);
    if (c.ranges == 2) EXPECT_EQ(set.begin()->first, 4097u);
  }
}

// The testers: the DC, the other DCs and the RDCs, each carrying its own
// address as seen through the asked list; three at most, each UDP address once.
TEST_F(FloodSourcePointServerTest, FirewallTestersAreTheDCAndRDCNodes) {
  const Proto_Addr dc = addr("127.0.49.201:8000:8001"), other = addr("127.0.49.202:8000:8002");
  const Proto_Addr rdc = addr("127.0.49.203:8000:8003");
  ASSERT_EQ(sp_->adoptDC(dc, false), 0);
  sp_->addOtherDC({other});
  std::vector<Proto_Addr> rdcs = {rdc, addr("127.0.49.204:8000:8004")};
  sp_->getRdcManager().setRDC(rdcs, false);

  std::vector<Proto_Addr> asked = {addr("127.0.49.210:9000:9000")};
  std::list<NodeInformation> nodes;
  sp_->getFirewallTestingNode(asked, nodes);
  std::vector<std::string> seen;
  for (const NodeInformation& n : nodes) seen.push_back(n.getRemoteAddr(asked).getAddrStr());
  EXPECT_EQ(seen, std::vector<std::string>({dc.getAddrStr(), other.getAddrStr(), rdc.getAddrStr()}));

  // A list holding two nodes, one of them at the DC's address, gets one more.
  std::list<NodeInformation> two(2);
  Proto_Addr same(dc);
  two.front().setRemoteAddr(asked, same);
  Proto_Addr elsewhere = addr("127.0.49.220:1:1");
  two.back().setRemoteAddr(asked, elsewhere);
  sp_->getFirewallTestingNode(asked, two);
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(std::string(two.back().getRemoteAddr(asked).getAddrStr()), other.getAddrStr());
}

TEST_F(FloodSourcePointServerTest, TheServerDumpNamesEveryContact) {
  std::string text = "before\n";
  sp_->dumpServerInfo(text);
  EXPECT_NE(text.find("DC:none"), std::string::npos) << text;
  ASSERT_EQ(sp_->adoptDC(addr("127.0.49.201:8000:8001"), false), 0);
  sp_->addOtherDC({addr("127.0.49.202:8000:8002"), addr("127.0.49.205:8000:8005")});
  std::vector<Proto_Addr> rdcs = {addr("127.0.49.203:8000:8003")};
  sp_->getRdcManager().setRDC(rdcs, false);
  text = "before\n";
  sp_->dumpServerInfo(text);
  EXPECT_EQ(text.rfind("before\n", 0), 0u) << "appended";
  for (const char* part : {"127.0.49.201:8000:8001", "127.0.49.202:8000:8002,127.0.49.205:8000:8005",
                           "127.0.49.200:7000:7000", "127.0.49.203:8000:8003", kFile})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}
