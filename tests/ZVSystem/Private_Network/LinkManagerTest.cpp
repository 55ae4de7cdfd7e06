#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::MessageManager;
using zvtest::CountingLinkManager;
using zvtest::StubTransport;
using zvtest::TestLink;
using zvtest::waitFor;

namespace {

ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

void settle(int ms = 100) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class LinkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    mm = MessageManager::instance();
    ASSERT_EQ(mm->ini(6), 1);
    TestLink::registerKinds();
    manager = new CountingLinkManager();
    rs = {Proto_Addr()};
    rs[0].setAddr("127.0.18.9:6666:6666");
  }
  void TearDown() override {
    for (P2PLink* link : held) link->release_ref();
    manager->fini();
    mm->fini();
    delete manager;
    TestLink::unregisterKinds();
    P2P::System::ZVSystem::fini();
  }

  // An active test link to 127.0.18.x, kept by the test.
  TestLink* add(P2PLink::LINKTYPE type = P2PLink::LINK_TCP, int host = 2) {
    const std::string ip = "127.0.18." + std::to_string(host);
    P2PLink* link = manager->createLink(rs, addr(ip.c_str(), 7000), type, 0, 0, nullptr);
    if (link != nullptr) held.push_back(link);
    return static_cast<TestLink*>(link);
  }
  int totalSvcs() {
    int n = 0;
    for (P2PLink* link : held) n += static_cast<TestLink*>(link)->svcs;
    return n;
  }
  bool isRegistered(P2PLink* link) {
    P2PLink* found = manager->findLink(link->getIdentity(), false, nullptr);
    if (found == nullptr) return false;
    found->release_ref();
    return true;
  }

  MessageManager* mm = nullptr;
  CountingLinkManager* manager = nullptr;
  std::vector<Proto_Addr> rs;
  std::vector<P2PLink*> held;
};

}  // namespace

TEST(LinkKindChoice, FromFirewallAndNat) {
  struct Case {
    unsigned char localFirewall, localNat, peerFirewall, peerNat;
    P2PLink::LINKTYPE expected;
  };
  const Case cases[] = {
      {0x00, 0, 0x00, 0, P2PLink::LINK_UDP},  // nobody behind a UDP firewall
      {0x01, 3, 0x01, 5, P2PLink::LINK_UDP},  // TCP nibbles do not count
      {0x10, 6, 0x00, 0, P2PLink::LINK_UDP},  // local UDP firewall behind NAT 6 to an open peer
      {0x10, 6, 0x01, 2, P2PLink::LINK_UDP},
      {0x10, 6, 0x00, 1, P2PLink::LINK_TCP},  // peer NAT neither 0 nor 2
      {0x10, 5, 0x00, 0, P2PLink::LINK_TCP},  // local NAT not 6
      {0x10, 6, 0x10, 0, P2PLink::LINK_TCP},  // both behind UDP firewalls
      {0x00, 0, 0x10, 6, P2PLink::LINK_TCP},  // only the peer behind one
      {0xF0, 6, 0x00, 0, P2PLink::LINK_TCP},  // local UDP side unknown
      {0xFF, 0, 0xFF, 0, P2PLink::LINK_TCP},  // nothing known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.localFirewall) << " " << int(c.peerFirewall));
    EXPECT_EQ(LinkManager::chooseLinkType(c.localFirewall, c.localNat, c.peerFirewall, c.peerNat), c.expected);
  }
}

TEST_F(LinkManagerTest, ChosenKindFollowsTheLocalAndPeerFacts) {
  // Per-server facts are kept under the outside address those servers see.
  NodeInformation* local = NodeInformation::instance();
  local->setRemoteIP(rs, addr("127.0.18.1", 0));
  local->setFirewallValue(rs, 0x10);
  local->setNATType(rs, 6);
  NodeInformation peer;
  peer.setRemoteIP(rs, addr("127.0.18.2", 0));
  peer.setFirewallValue(rs, 0x00);
  peer.setNATType(rs, 2);
  P2PLink* link = manager->createLink(rs, peer, nullptr, false);
  ASSERT_NE(link, nullptr);
  held.push_back(link);
  EXPECT_EQ(link->getLinkType(), P2PLink::LINK_UDP);
  peer.setNATType(rs, 1);
  link = manager->createLink(rs, peer, nullptr, false);
  ASSERT_NE(link, nullptr);
  held.push_back(link);
  EXPECT_EQ(link->getLinkType(), P2PLink::LINK_TCP);
}

TEST_F(LinkManagerTest, LinkToAnAddressDescribesThePeerAndIsRegistered) {
  TestLink* tcp = add(P2PLink::LINK_TCP, 3);
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->getCreateModel(), P2PLink::MODEL_ACTIVE);
  EXPECT_EQ(tcp->referenceCount(), 2u);  // ours and the table's
  NodeInformation node = tcp->getPeerNode();
  EXPECT_EQ(node.getRemoteIntIP(rs), addr("127.0.18.3", 7000).get_ip_address());
  EXPECT_EQ(node.getRemoteTCPPort(rs), 7000);
  EXPECT_EQ(node.getRemoteUDPPort(rs), 0);
  TestLink* udp = add(P2PLink::LINK_UDP, 4);
  ASSERT_NE(udp, nullptr);
  node = udp->getPeerNode();
  EXPECT_EQ(node.getRemoteUDPPort(rs), 7000);
  EXPECT_EQ(node.getLocalUDPPort(), 7000);
  EXPECT_TRUE(isRegistered(tcp));
  EXPECT_TRUE(isRegistered(udp));
}

TEST_F(LinkManagerTest, FailedStartAnswersNullAndLeavesNothingRegistered) {
  const int deaths = TestLink::deaths();
  TestLink::createResult() = -1;
  EXPECT_EQ(add(), nullptr);
  TestLink::createResult() = 1;
  EXPECT_EQ(TestLink::deaths(), deaths + 1);
  std::vector<unsigned int> ids;
  manager->getSomeLinkID(10, ids);
  EXPECT_TRUE(ids.empty());
  // A type without a maker makes nothing.
  LinkManager::setLinkMaker(P2PLink::LINK_PTCP, nullptr);
  EXPECT_EQ(add(P2PLink::LINK_PTCP), nullptr);
  EXPECT_EQ(manager->createLink(rs, addr("127.0.18.2", 1), static_cast<P2PLink::LINKTYPE>(7), 0, 0, nullptr),
            nullptr);
}

TEST_F(LinkManagerTest, FindByPeerNeedsTheSameAddress) {
  StubTransport tl;
  ACE_INET_Addr peer = addr("127.0.18.5", 4000);
  P2PLink* link = manager->createPassiveLink(rs, 77, &tl, &peer, P2PLink::LINK_TCP, 0, 0);
  ASSERT_NE(link, nullptr);
  held.push_back(link);
  link->setPeerAddress(peer);
  EXPECT_EQ(link->getCreateModel(), P2PLink::MODEL_PASSIVE);

  P2PLink* found = manager->findLink(77, true, &peer);
  EXPECT_EQ(found, link);
  if (found != nullptr) found->release_ref();
  ACE_INET_Addr otherPort = addr("127.0.18.5", 4001);
  ACE_INET_Addr otherHost = addr("127.0.18.6", 4000);
  EXPECT_EQ(manager->findLink(77, true, &otherPort), nullptr);
  EXPECT_EQ(manager->findLink(77, true, &otherHost), nullptr);
  EXPECT_EQ(manager->findLink(78, true, &peer), nullptr);
  EXPECT_EQ(manager->findLink(77, false, nullptr), nullptr);  // 77 is the peer's id, not ours
  link->setTransportLayer(nullptr);
}

TEST_F(LinkManagerTest, FailedPassiveLinkIsNotRegistered) {
  StubTransport tl;
  ACE_INET_Addr peer = addr("127.0.18.5", 4000);
  TestLink::passiveResult() = -1;
  EXPECT_EQ(manager->createPassiveLink(rs, 77, &tl, &peer, P2PLink::LINK_TCP, 0, 0), nullptr);
  TestLink::passiveResult() = 1;
  std::vector<unsigned int> ids;
  manager->getSomeLinkID(10, ids);
  EXPECT_TRUE(ids.empty());
}

// A passive link is found in the table from the moment it reports NORMAL: a caller told of the state
// looks the link up at once.
namespace {
LinkManager* g_lookupManager = nullptr;
std::atomic<int> g_normalSeen{0};
std::atomic<int> g_foundAtNormal{0};
void lookUpAtNormal(P2PLink* link, unsigned short state) {
  if (state != P2PLink::STATE_NORMAL || g_lookupManager == nullptr) return;
  ++g_normalSeen;
  P2PLink* found = g_lookupManager->findLink(link->getIdentity(), false, nullptr);
  if (found == link) ++g_foundAtNormal;
  if (found != nullptr) found->release_ref();
}
}  // namespace

TEST_F(LinkManagerTest, PassiveLinkIsInTheTableWhenItReportsNormal) {
  StubTransport tl;
  ACE_INET_Addr peer = addr("127.0.18.5", 4000);
  g_lookupManager = manager;
  P2PLink::setStateObserver(&lookUpAtNormal);
  P2PLink* link = manager->createPassiveLink(rs, 77, &tl, &peer, P2PLink::LINK_TCP, 0, 0);
  P2PLink::setStateObserver(nullptr);
  g_lookupManager = nullptr;
  ASSERT_NE(link, nullptr);
  held.push_back(link);
  EXPECT_EQ(g_normalSeen, 1);
  EXPECT_EQ(g_foundAtNormal, 1);
  EXPECT_EQ(link->getPeerAddress(), peer);
  link->setTransportLayer(nullptr);
}

// A link the table could not take keeps no reference for it, or it would never be freed.
TEST_F(LinkManagerTest, LinkTheTableRefusedKeepsNoReference) {
  const int deaths = TestLink::deaths();
  LinkManager::failNextTableBind();
  TestLink* link = add(P2PLink::LINK_TCP, 7);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->referenceCount(), 1u);  // ours only
  EXPECT_FALSE(isRegistered(link));
  held.clear();
  link->release_ref();
  EXPECT_EQ(TestLink::deaths(), deaths + 1);
}

TEST_F(LinkManagerTest, AvailableTCPLinksAfterSetPT) {
  EXPECT_EQ(manager->getAvailableTCPLink(), -1);
  for (int i = 0; i < 3; ++i) ASSERT_NE(add(P2PLink::LINK_TCP), nullptr);
  ASSERT_NE(add(P2PLink::LINK_UDP), nullptr);  // other kinds do not count
  EXPECT_EQ(manager->getAvailableTCPLink(), -1);
  manager->setPT(1);
  EXPECT_EQ(manager->getAvailableTCPLink(), 252);
  EXPECT_FALSE(manager->isUDPFirst());
  manager->setPT(2);
  EXPECT_TRUE(manager->isUDPFirst());
}

TEST_F(LinkManagerTest, HandsOutLinksWithAReferenceEach) {
  std::vector<TestLink*> links;
  for (int i = 0; i < 4; ++i) links.push_back(add());
  LinkMap some;
  manager->getSomeLink(0, some);
  EXPECT_EQ(some.current_size(), 1u);
  manager->getSomeLink(3, some);
  EXPECT_EQ(some.current_size(), 3u);
  LinkMap byId;
  manager->getLinkByID({links[1]->getIdentity(), 999999u, links[3]->getIdentity()}, byId);
  EXPECT_EQ(byId.current_size(), 2u);
  P2PLink* inMap = nullptr;
  EXPECT_EQ(byId.find(links[1]->getIdentity(), inMap), 0);
  EXPECT_EQ(inMap, links[1]);
  std::vector<unsigned int> ids;
  manager->getSomeLinkID(0, ids);
  EXPECT_EQ(ids.size(), 1u);
  std::vector<unsigned int> all;
  manager->getSomeLinkID(9, all);
  EXPECT_EQ(all.size(), 4u);
  for (LinkMap* map : {&some, &byId}) {
    for (LinkMap::ITERATOR it = map->begin(); it != map->end(); ++it) (*it).int_id_->release_ref();
  }
  for (TestLink* link : links) EXPECT_EQ(link->referenceCount(), 2u);
}

TEST_F(LinkManagerTest, CloseByIdRunsOnAMessageThreadAndDropsTheLink) {
  manager->ini();
  TestLink* link = add();
  manager->closeLink(123456789);
  manager->closeLink(link->getIdentity());
  EXPECT_TRUE(waitFor([&] { return manager->count(LinkManager::MSG_LINK_CLOSED) == 1; }));
  // The two close messages may be handled on different loop threads, the
  // unknown id's after the link's own closed message.
  EXPECT_TRUE(waitFor([&] { return manager->count(LinkManager::MSG_CLOSE_LINK) == 2; }));
  EXPECT_EQ(link->getConState(), TransportLayer::STATE_CLOSED);
  EXPECT_EQ(std::wstring(link->causeName()), L"CAUSE_CLOSE");
  EXPECT_TRUE(waitFor([&] { return !isRegistered(link); }));
  EXPECT_EQ(link->referenceCount(), 1u);
}

TEST_F(LinkManagerTest, ClockClosesALinkWhoseConnectionEnded) {
  TestLink* link = add();
  manager->ini();
  link->setInternalStates(P2PLink::STATE_ERROR);  // without close_tl
  zv::platform::advanceClock(1000);
  EXPECT_TRUE(waitFor([&] { return !isRegistered(link); }));
  EXPECT_EQ(manager->count(LinkManager::MSG_LINK_CLOSED), 1);
}

// The clock over n links: the links run at once after the first clock (the
// clock's own 30 and the batch messages), then after the next delay.
struct ClockCase {
  int links;
  int firstRun;
  int batches;
  int nextDelay;
  int secondRun;
};

class LinkManagerClockTest : public LinkManagerTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(LinkManagerClockTest, BatchesAndDelays) {
  const ClockCase c = GetParam();
  for (int i = 0; i < c.links; ++i) ASSERT_NE(add(), nullptr);
  manager->ini();
  settle(50);
  EXPECT_EQ(totalSvcs(), 0);  // the first clock comes after 1000 ms

  zv::platform::advanceClock(1000);
  ASSERT_TRUE(waitFor([&] { return totalSvcs() == c.firstRun; }));
  settle();
  EXPECT_EQ(totalSvcs(), c.firstRun);
  EXPECT_EQ(manager->count(LinkManager::MSG_BATCH), c.batches);

  // Not yet at 400 ms when the next clock is 1000 ms away.
  zv::platform::advanceClock(400);
  if (c.nextDelay == 333) {
    ASSERT_TRUE(waitFor([&] { return totalSvcs() == c.secondRun; }));
  } else {
    settle();
    EXPECT_EQ(totalSvcs(), c.firstRun);
    zv::platform::advanceClock(700);
    ASSERT_TRUE(waitFor([&] { return totalSvcs() == c.secondRun; }));
  }
  settle();
  EXPECT_EQ(totalSvcs(), c.secondRun);
  // Every link runs once a cycle, in one batch only.
  for (P2PLink* link : held) EXPECT_LE(static_cast<TestLink*>(link)->svcs, 1);
}

// 40: 30, then the other 10 after 333 ms. 100: 30 and 2 batches, the last 10
// after 1000 ms. 400: 30 and 9 batches (370 / 30 = 12, capped), then 333 ms.
INSTANTIATE_TEST_SUITE_P(Links, LinkManagerClockTest,
                         ::testing::Values(ClockCase{40, 30, 0, 333, 40}, ClockCase{100, 90, 2, 1000, 100},
                                           ClockCase{400, 300, 9, 333, 390}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) {
                           return std::to_string(info.param.links);
                         });

TEST_F(LinkManagerTest, ANewCycleStartsAfterTheLastBatch) {
  for (int i = 0; i < 40; ++i) ASSERT_NE(add(), nullptr);
  manager->ini();
  zv::platform::advanceClock(1000);
  ASSERT_TRUE(waitFor([&] { return totalSvcs() == 30; }));
  zv::platform::advanceClock(400);
  ASSERT_TRUE(waitFor([&] { return totalSvcs() == 40; }));
  // The cycle is done: the next clock is 1000 ms away and starts a new one.
  zv::platform::advanceClock(400);
  settle();
  EXPECT_EQ(totalSvcs(), 40);
  zv::platform::advanceClock(700);
  ASSERT_TRUE(waitFor([&] { return totalSvcs() == 70; }));
}

TEST_F(LinkManagerTest, StatisticsPassMovesTheReportPointEveryTenSeconds) {
  StubTransport tl;
  tl.dataResult = 1;
  TestLink* link = add();
  link->setTransportLayer(&tl);
  manager->ini();
  ACE_Message_Block* mb = new ACE_Message_Block(500);
  mb->wr_ptr(500);
  ASSERT_EQ(link->sendData_tl(mb, nullptr), 1);
  zv::platform::advanceClock(1000);
  ASSERT_TRUE(waitFor([&] { return link->svcs == 1; }));
  EXPECT_EQ(link->getSendBytes(), 500u);  // no pass within the first 10 s

  mb = new ACE_Message_Block(300);
  mb->wr_ptr(300);
  ASSERT_EQ(link->sendData_tl(mb, nullptr), 1);
  zv::platform::advanceClock(10000);
  ASSERT_TRUE(waitFor([&] { return link->svcs == 2; }));
  settle(50);
  EXPECT_EQ(link->getSendBytes(), 0u);  // the pass took the 300 bytes
  link->setTransportLayer(nullptr);
}

TEST_F(LinkManagerTest, FiniClosesEveryLinkAndLaterCreatesAnswerNull) {
  manager->ini();
  std::vector<TestLink*> links;
  for (int i = 0; i < 5; ++i) links.push_back(add());
  StubTransport tl;
  links[0]->setTransportLayer(&tl);
  EXPECT_EQ(manager->fini(), 1);
  for (TestLink* link : links) {
    EXPECT_EQ(link->getConState(), TransportLayer::STATE_CLOSED);
    EXPECT_EQ(link->referenceCount(), 1u);
    EXPECT_FALSE(isRegistered(link));
  }
  EXPECT_EQ(tl.closes, 1);
  EXPECT_EQ(tl.refs, 1u);

  EXPECT_EQ(add(), nullptr);
  NodeInformation peer;
  EXPECT_EQ(manager->createLink(rs, peer, P2PLink::LINK_TCP, nullptr), nullptr);
  EXPECT_EQ(manager->createLink(rs, peer, nullptr, false), nullptr);
  EXPECT_EQ(manager->createLink(rs, &tl, nullptr), nullptr);
  ACE_INET_Addr at = addr("127.0.18.5", 1);
  EXPECT_EQ(manager->createPassiveLink(rs, 1, &tl, &at, P2PLink::LINK_TCP, 0, 0), nullptr);
  manager->closeLink(links[1]->getIdentity());
  zv::platform::advanceClock(2000);
  settle();
  EXPECT_EQ(manager->count(LinkManager::MSG_CLOSE_LINK), 0);
  EXPECT_EQ(manager->count(LinkManager::MSG_CLOCK), 0);
}

TEST_F(LinkManagerTest, LinkInfoListsTheTable) {
  TestLink* link = add();
  link->setPeerAddress(addr("127.0.18.2", 7000));
  testing::internal::CaptureStdout();
  manager->linkInfo();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Total Link:1\nLink ID:" + std::to_string(link->getIdentity()) +
                     " - 0 Activate TestLink ip  >> ip 127.0.18.2:7000\n");
}
