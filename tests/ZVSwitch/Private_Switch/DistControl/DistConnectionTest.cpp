/*
 * Drives the connection part of one source step by step, without sockets: links, sends and lookups
 * go to TestConnection, which records them and reports the link states a test has set. A typical
 * test puts peers in the registries, calls tick() to open links, marks them normal with
 * setState(), ticks again and looks at the recorded commands. Time moves only through
 * advanceClock(), so the time limits are tested to the millisecond. The node and link registries
 * and RegistryWorld are shared by the whole process, so the fixture and the tests take out what
 * they put in. Requests from other clients enter by handleOCRequest() and are answered in a later
 * tick through a StubTransport, whose traffic Answers decodes.
 */
#include "Private_Switch/DistControl/DistConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/Cmd/CmdAddNATOC.h"
#include "Private_Switch/Cmd/CmdAddTCPAC.h"
#include "Private_Switch/Cmd/CmdCheckOC.h"
#include "Private_Switch/Cmd/CmdCreateAC.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/Cmd/CmdPeerTry.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/RegistryFixture.h"
#include "common/StubTransport.h"
#include "platform/Clock.h"

using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdAddNATOC;
using P2P::Switch::CmdAddTCPAC;
using P2P::Switch::CmdCheckOC;
using P2P::Switch::CmdCreateAC;
using P2P::Switch::CmdGetOC;
using P2P::Switch::CmdPeerTry;
using P2P::Switch::ConnLinkManager;
using P2P::Switch::DistConnection;
using P2P::Switch::FloodSourcePoint;
using P2P::Switch::NodeManager;
using zvtest::PeerFacts;
using zvtest::RegistryWorld;

namespace {

// Node uuids on the wire are hexadecimal.
const char* const kLocal = "52000000000000000000000000000000000000aa";

// Peer i's node uuid.
std::string name(int i) {
  char tail[8];
  // Four hexadecimal digits follow a 36-character prefix, which keeps the uuid at 40 characters:
  // name(42) ends in 002a.
  std::snprintf(tail, sizeof tail, "%04x", i);
  return std::string("5200000000000000000000000000000000000000").substr(0, 36) + tail;
}

// A connection part whose links, sends and source-point contacts are the
// test's: links get ids from 100 on and stay "not yet" until the test says.
class TestConnection : public DistConnection {
 public:
  explicit TestConnection(FloodSourcePoint* sp) : DistConnection(sp) {}
  ~TestConnection() override {
    // stop() has to run here, while the overrides of this class are still in place; from the base
    // destructor its virtual calls would no longer reach them. It also comes before the releases,
    // so that a command sent while stopping is released as well. Tests that stop the part
    // themselves make this a second call.
    stop();
    for (auto& s : sent) s.cmd->release();
  }

  struct Opened {
    std::string node;
    int type;
  };
  struct Sent {
    std::string how;  // "link <id>", "node <uuid>", "queue <uuid>", "addr <ip:port>"
    Command* cmd;     // one reference of ours
  };

  // A record of all openings: dropLink() leaves it alone, so its size counts links ever opened,
  // not links now up.
  std::map<uint32_t, Opened> opened;
  std::map<uint32_t, std::pair<int, int>> states;  // link -> (state, type)
  // In the order of the drops, which tests compare as a whole: the command link comes before its
  // data links.
  std::vector<uint32_t> dropped;
  std::vector<Sent> sent;
  // What boundDataLinks() reports for a command link. A link without an entry gives -1, which is
  // not the same as an entry with an empty list.
  std::map<uint32_t, std::vector<uint32_t>> bound;
  std::vector<Proto_Addr> dcs;
  std::vector<ACE_INET_Addr> candUdp, candTcp;
  uint32_t nextId = 100;

  void setState(uint32_t link, int state, int type) { states[link] = {state, type}; }
  // The links opened toward node, in order.
  std::vector<uint32_t> linksTo(const std::string& node) {
    // The map is sorted by id and ids only rise, so the order is that of opening. Dropped links
    // are included: after a failed try and a new one, a node has three entries.
    std::vector<uint32_t> out;
    for (auto& e : opened)
      if (e.second.node == node) out.push_back(e.first);
    return out;
  }
  template <class T>
  std::vector<T*> sentOf(const std::string& prefix = "") {
    std::vector<T*> out;
    for (auto& s : sent) {
      T* c = dynamic_cast<T*>(s.cmd);
      if (c != nullptr && s.how.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> sentHow() {
    std::vector<std::string> out;
    for (auto& s : sent) out.push_back(s.how);
    return out;
  }

 protected:
  uint32_t openLink(std::vector<Proto_Addr>&, NodeInformation& peer, int type) override {
    // A new link is in state 0, not up yet, with the type that was asked for. A link opened as
    // LINK_AUTO gets its real type when the test calls setState().
    const uint32_t id = nextId++;
    opened[id] = Opened{peer.getUUID(), type};
    states[id] = {0, type};
    return id;
  }
  int linkState(uint32_t link, int& type) override {
    auto it = states.find(link);
    // -1 stands for a link that was never opened or was already dropped; type is then left as it
    // was. Otherwise 0 means still coming up and 1 normal.
    if (it == states.end()) return -1;
    type = it->second.second;
    return it->second.first;
  }
  // The peer's number for a link differs from ours by 1000, so a test can tell which of the two a
  // command carries: our 101 is the peer's 1101.
  uint32_t peerLinkId(uint32_t link) override { return link + 1000; }
  void dropLink(uint32_t link) override {
    dropped.push_back(link);
    states.erase(link);
  }
  int sendOnLink(uint32_t link, Command* cmd) override {
    // Here the caller keeps its own reference, so the record takes another. sendToNode() and
    // sendToAddr() take over the reference they are given and add none; in each case sent ends up
    // with one to release.
    cmd->addref();
    sent.push_back(Sent{"link " + std::to_string(link), cmd});
    return 1;
  }
  int sendToNode(std::vector<Proto_Addr>&, NodeInformation* node, Command* cmd, bool queue) override {
    // The prefix keeps the two ways apart: "queue" for commands that go through the controller's
    // queue, "node" for those sent directly.
    sent.push_back(Sent{std::string(queue ? "queue " : "node ") + node->getUUID(), cmd});
    return 1;
  }
  int sendToAddr(std::vector<Proto_Addr>&, const Proto_Addr& to, Command* cmd) override {
    sent.push_back(Sent{std::string("addr ") + to.getAddrStr(), cmd});
    return 1;
  }
  int boundDataLinks(uint32_t cmdLink, std::vector<uint32_t>& out) override {
    auto it = bound.find(cmdLink);
    if (it == bound.end()) return -1;
    out = it->second;
    return 0;
  }
  void getDCs(size_t max, std::vector<Proto_Addr>& out) override {
    for (size_t i = 0; i < dcs.size() && i < max; ++i) out.push_back(dcs[i]);
  }
  void relayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp) override {
    udp = candUdp;
    tcp = candTcp;
  }
};

int g_source = 0;

class DistConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The world comes first, since the local node and the root server used below belong to it.
    zvtest::installRegistryWorld();
    PeerFacts local;
    local.uuid = kLocal;
    local.outsideIP = "127.0.52.1";
    zvtest::describe(NodeInformation::instance(), local);
    // A fresh source per test: the registries are process-wide.
    uuid = "52c0" + std::to_string(++g_source);
    uuid.resize(40, '0');
    sp = new FloodSourcePoint(uuid);
    sp->setRS(RegistryWorld::get().rs);
    // The part works on sp, which therefore has to exist before it and outlive it; TearDown keeps
    // the reverse order.
    conn.reset(new TestConnection(sp));
  }
  void TearDown() override {
    // The part goes first, because its destructor still runs stop() and works with the source
    // point. Then the registries forget the source, and only after that are the references to the
    // source point and the peers given back.
    conn.reset();
    NodeManager::instance()->removeSP(uuid.c_str());
    ConnLinkManager::instance()->removeSP(uuid.c_str());
    {
      std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
      RegistryWorld::get().ocAnswers.clear();
      RegistryWorld::get().facts.erase(sp);
    }
    sp->release();
    for (NodeInformation* n : peers) n->release_ref();
  }

  NodeInformation* peer(int i, PeerFacts f = PeerFacts()) {
    f.uuid = name(i);
    const std::string ip = "127.0.52." + std::to_string(10 + i);
    f.outsideIP = ip.c_str();
    NodeInformation* n = zvtest::makePeer(f);
    // Peers are listed in the order of their creation, so peers[1] is peer 1 only when the peers
    // were made from 0 upward, as addCandidates() does.
    peers.push_back(n);
    return n;
  }
  // n candidates in the node registry, peer-0 .. peer-(n-1).
  void addCandidates(int n) {
    for (int i = 0; i < n; ++i) ASSERT_GE(NodeManager::instance()->addNode(uuid.c_str(), peer(i), 255), 0);
  }
  void tick() { conn->tick(); }
  // Brings the try toward peer i up to its CmdCreateAC: the command link
  // comes up as cmdType, then the data link. The command and data link ids.
  std::pair<uint32_t, uint32_t> upToCreateAC(int i, int cmdType) {
    // The caller has ticked once already, so the node has its command link and no other. at()
    // throws if a step opened nothing, which ends the test there instead of going on with a wrong
    // id.
    const uint32_t cmdLink = conn->linksTo(name(i)).at(0);
    conn->setState(cmdLink, 1, cmdType);
    tick();
    const uint32_t dataLink = conn->linksTo(name(i)).at(1);
    // The data link comes up as the type it was opened with; only the command link's type is the
    // caller's choice.
    conn->setState(dataLink, 1, conn->opened[dataLink].type);
    tick();
    return {cmdLink, dataLink};
  }
  void rate(const std::string& node, int rating) {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().ocAnswers[node] = rating;
  }
  // Peers 0 .. n-1 with a command link each (ids 3000 + i), rated by ratingOf.
  void addLinkedPeers(int n, int (*ratingOf)(int), PeerFacts facts = PeerFacts()) {
    for (int i = 0; i < n; ++i) {
      NodeInformation* p = peer(i, facts);
      // A peer that can be handed out needs all three: a command link, an entry in the node
      // registry and a rating. Peer 0 has command link 3000, which is how later tests recognize
      // commands sent to it.
      ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp, 3000 + i, p->getUUID().c_str(), true, true,
                                                        2012),
                0);
      ASSERT_GE(NodeManager::instance()->addNode(uuid.c_str(), p, 255), 0);
      rate(p->getUUID(), ratingOf(i));
    }
  }

  std::string uuid;
  FloodSourcePoint* sp = nullptr;
  std::unique_ptr<TestConnection> conn;
  // One reference each, given back in TearDown.
  std::vector<NodeInformation*> peers;
};

// Only a UDP command link gets data links of another type, PTCP; TCP and PTCP keep their own.
TEST(DistConnectionTables, DataLinkTypeBesideCommandLink) {
  struct Case {
    int cmdType;
    int dataType;
  } cases[] = {{DistConnection::LINK_TCP, DistConnection::LINK_TCP},
               {DistConnection::LINK_UDP, DistConnection::LINK_PTCP},
               {DistConnection::LINK_PTCP, DistConnection::LINK_PTCP}};
  for (const Case& c : cases) EXPECT_EQ(DistConnection::dataLinkTypeFor(c.cmdType), c.dataType) << c.cmdType;
}

// The values lie on both sides of each limit: 29 known nodes still ask three DCs and 30 ask two,
// 59 ask two and 60 one. It never falls to zero, even with 500.
TEST(DistConnectionTables, DCFanOutByKnownNodes) {
  struct Case {
    uint32_t known;
    int dcs;
  } cases[] = {{0, 3}, {29, 3}, {30, 2}, {59, 2}, {60, 1}, {500, 1}};
  for (const Case& c : cases) EXPECT_EQ(DistConnection::dcFanOut(c.known), c.dcs) << c.known;
}

TEST_F(DistConnectionTest, TwoNewNodesATickAndFourTriesInFlight) {
  addCandidates(7);
  tick();
  EXPECT_EQ(conn->opened.size(), 2u);
  EXPECT_EQ(conn->getTryingCount(), 2);
  tick();
  EXPECT_EQ(conn->opened.size(), 4u);
  // Three of the seven candidates are still waiting, but four tries are running, so this tick
  // opens nothing.
  tick();
  EXPECT_EQ(conn->opened.size(), 4u);
  EXPECT_EQ(conn->getTryingCount(), 4);
  for (auto& e : conn->opened) EXPECT_EQ(e.second.type, DistConnection::LINK_AUTO);
}

// Walks one try through its steps, once for each type of command link. A step is taken in a tick
// after the link it waits for has become normal, so each setState() is followed by a tick().
TEST_F(DistConnectionTest, CommandLinkThenOneDataLinkOfItsTypeThenCreateAC) {
  for (int cmdType : {DistConnection::LINK_TCP, DistConnection::LINK_UDP, DistConnection::LINK_PTCP}) {
    SCOPED_TRACE(cmdType);
    // The type serves as the peer's number, which gives each round a node of its own. No try is
    // ended by an attach, so at most three run at once, below the limit of four.
    const int i = cmdType;
    ASSERT_GE(NodeManager::instance()->addNode(uuid.c_str(), peer(i), 255), 0);
    tick();
    std::vector<uint32_t> links = conn->linksTo(name(i));
    ASSERT_EQ(links.size(), 1u);
    const uint32_t cmdLink = links[0];
    conn->setState(cmdLink, 1, cmdType);
    tick();
    links = conn->linksTo(name(i));
    ASSERT_EQ(links.size(), 2u);
    const uint32_t dataLink = links[1];
    EXPECT_EQ(conn->opened[dataLink].type, DistConnection::dataLinkTypeFor(cmdType));
    // The data link is still coming up, and the peer must not be told of it before it is normal.
    EXPECT_TRUE(conn->sentOf<CmdCreateAC>("link " + std::to_string(cmdLink)).empty());
    conn->setState(dataLink, 1, conn->opened[dataLink].type);
    tick();
    std::vector<CmdCreateAC*> acs = conn->sentOf<CmdCreateAC>("link " + std::to_string(cmdLink));
    ASSERT_EQ(acs.size(), 1u);
    CmdCreateAC* ac = acs[0];
    EXPECT_EQ(ac->getSourceUUID(), uuid);
    EXPECT_EQ(ac->getNodeUUID(), kLocal);
    std::vector<uint32_t> ids;
    ASSERT_GE(ac->getU32List(ids), 0);
    // The list sent to the peer uses the peer's own numbers. In the first round the data link is
    // 101 here, so 1101 is sent, while the command keeps our ids 100 and 101 for the attach that
    // follows.
    EXPECT_EQ(ids, std::vector<uint32_t>{dataLink + 1000});
    EXPECT_EQ(ac->getCmdLinkID(), cmdLink);
    EXPECT_EQ(ac->getDataLinkIDs(), std::vector<uint32_t>{dataLink});
    ASSERT_NE(ac->getPeerNode().node(), nullptr);
    EXPECT_EQ(ac->getPeerNode().node()->getUUID(), name(i));
  }
}

TEST_F(DistConnectionTest, ADataLinkNotNormalIn15sEndsTheTryAndTheNodeIsTriedAgainLater) {
  addCandidates(1);
  tick();
  const uint32_t cmdLink = conn->linksTo(name(0)).at(0);
  conn->setState(cmdLink, 1, DistConnection::LINK_TCP);
  tick();
  const uint32_t dataLink = conn->linksTo(name(0)).at(1);
  zv::platform::advanceClock(14900);
  tick();
  EXPECT_EQ(conn->getTryingCount(), 1);
  EXPECT_TRUE(conn->dropped.empty());
  // 14900 and 200 make 15100 ms since the try began. The first tick, at 14900, left it running.
  zv::platform::advanceClock(200);
  tick();
  EXPECT_EQ(conn->getTryingCount(), 0);
  // Both links go, although the command link was normal: the try is given up as a whole.
  EXPECT_EQ(conn->dropped, (std::vector<uint32_t>{cmdLink, dataLink}));
  // The node is asked to try this node instead, through the controller's queue.
  std::vector<CmdPeerTry*> asks = conn->sentOf<CmdPeerTry>("queue " + name(0));
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0]->getSourceUUID(), uuid);
  // The node registry waits 20 s after one try before offering it again.
  EXPECT_EQ(conn->linksTo(name(0)).size(), 2u);
  // The try began 20100 ms ago by now, just past those 20 s, so this tick opens a third link, the
  // command link of a new try.
  zv::platform::advanceClock(5000);
  tick();
  EXPECT_EQ(conn->linksTo(name(0)).size(), 3u);
  EXPECT_EQ(conn->getTryingCount(), 1);
}

TEST_F(DistConnectionTest, ACommandLinkThatNeverComesUpIsDroppedAfter15s) {
  addCandidates(1);
  tick();
  const uint32_t cmdLink = conn->linksTo(name(0)).at(0);
  // Exactly 15000 ms is enough: the limit itself already ends the try.
  zv::platform::advanceClock(15000);
  tick();
  EXPECT_EQ(conn->dropped, std::vector<uint32_t>{cmdLink});
  EXPECT_EQ(conn->getTryingCount(), 0);
}

TEST_F(DistConnectionTest, AttachRegistersTheLinksAndEndsTheTry) {
  addCandidates(1);
  tick();
  const std::pair<uint32_t, uint32_t> up = upToCreateAC(0, DistConnection::LINK_TCP);
  const uint32_t cmdLink = up.first;
  const uint32_t dataLink = up.second;
  ASSERT_EQ(conn->sentOf<CmdCreateAC>().size(), 1u);
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    // attachPeer() accepts a data link only if the registry's view has it alive. Without this
    // entry it would fail, as the test with links 900 and 901 shows.
    RegistryWorld::get().aliveLinks.insert(dataLink);
  }
  EXPECT_EQ(conn->attachPeer(cmdLink, {dataLink}, name(0), peers[0], 2012, 4), 0);
  uint32_t found = 0;
  EXPECT_EQ(ConnLinkManager::instance()->getCmdLinkByNodeUUID(uuid.c_str(), name(0).c_str(), found), 0);
  EXPECT_EQ(found, cmdLink);
  EXPECT_EQ(ConnLinkManager::instance()->getDataLinkSize(uuid.c_str()), 1u);
  EXPECT_EQ(NodeManager::instance()->getNodeNotBeenACSize(uuid.c_str()), 0u);
  // The try ends in the tick after the attach. It drops nothing, since the links are now
  // registered with the link registry and in use.
  tick();
  EXPECT_EQ(conn->getTryingCount(), 0);
  EXPECT_TRUE(conn->dropped.empty());
  // A node with a command link is no candidate any more.
  zv::platform::advanceClock(60000);
  tick();
  EXPECT_EQ(conn->linksTo(name(0)).size(), 2u);
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    // TearDown does not clear aliveLinks, and link ids start from 100 again in the next test,
    // where a leftover id would make an unrelated link count as alive.
    RegistryWorld::get().aliveLinks.erase(dataLink);
  }
}

TEST_F(DistConnectionTest, ACreateACNeverAnsweredWithAnAttachEndsTheTryAfter15s) {
  addCandidates(1);
  tick();
  const std::pair<uint32_t, uint32_t> up = upToCreateAC(0, DistConnection::LINK_PTCP);
  ASSERT_EQ(conn->sentOf<CmdCreateAC>().size(), 1u);
  // The clock stood still while the links came up, so the 15 s run from the sending of the
  // command: 14000 ms is too early, 15000 ms ends the try.
  zv::platform::advanceClock(14000);
  tick();
  EXPECT_EQ(conn->getTryingCount(), 1);
  zv::platform::advanceClock(1000);
  tick();
  EXPECT_EQ(conn->getTryingCount(), 0);
  EXPECT_EQ(conn->dropped, (std::vector<uint32_t>{up.first, up.second}));
}

// An attach is matched to a batch by its data links, not by the command link, which all batches
// toward a node share. Answers may therefore come in any order.
TEST_F(DistConnectionTest, EachAttachEndsTheBatchOfItsOwnDataLinks) {
  addCandidates(1);
  tick();
  const std::pair<uint32_t, uint32_t> up = upToCreateAC(0, DistConnection::LINK_TCP);
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().aliveLinks.insert(up.second);
  }
  ASSERT_EQ(conn->attachPeer(up.first, {up.second}, name(0), peers[0], 2012, 4), 0);
  ASSERT_EQ(conn->addDataLinks(up.first, DistConnection::LINK_TCP, 2, peers[0]), 0);
  ASSERT_EQ(conn->addDataLinks(up.first, DistConnection::LINK_TCP, 1, peers[0]), 0);
  tick();
  std::vector<uint32_t> links = conn->linksTo(name(0));
  // The command link and first data link are 0 and 1, the batch of two is 2 and 3, the batch of
  // one is 4. Both batches open in a single tick.
  ASSERT_EQ(links.size(), 5u);
  for (size_t i = 2; i < links.size(); ++i) conn->setState(links[i], 1, DistConnection::LINK_TCP);
  tick();
  // One command from the first try and one for each batch, not one for each link.
  ASSERT_EQ(conn->sentOf<CmdCreateAC>("link " + std::to_string(up.first)).size(), 3u);
  // The second batch's answer comes first.
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().aliveLinks.insert(links[4]);
  }
  ASSERT_EQ(conn->attachPeer(up.first, {links[4]}, name(0), peers[0], 2012, 4), 0);
  tick();
  std::vector<DistConnection::TryView> left = conn->getTries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].moreLinks);
  EXPECT_EQ(left[0].dataLinks, (std::vector<uint32_t>{links[2], links[3]}));
  // A batch of further links for an attached node is listed by getTries() but is not counted as a
  // connection try, so it takes up none of the four places.
  EXPECT_EQ(conn->getTryingCount(), 0);
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().aliveLinks.erase(up.second);
    RegistryWorld::get().aliveLinks.erase(links[4]);
  }
}

TEST_F(DistConnectionTest, AttachOfMissingDataLinksUndoesTheCommandLink) {
  // The data link 901 is not alive, so the attach fails as a whole. A command link left behind
  // would make the node look connected and keep it from being tried.
  EXPECT_EQ(conn->attachPeer(900, {901}, name(9), nullptr, 2012, 4), -3205);
  uint32_t found = 0;
  EXPECT_LT(ConnLinkManager::instance()->getCmdLinkByNodeUUID(uuid.c_str(), name(9).c_str(), found), 0);
}

TEST_F(DistConnectionTest, TryConnectNodeRatesTheCandidate) {
  NodeInformation* bad = peer(1);
  NodeInformation* good = peer(2);
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().ocAnswers[name(2)] = 3;
  }
  // Peer 1 has no rating and is refused. Peer 2 is rated, yet refused when the second argument is
  // 5 and accepted when it is 4; the local node is refused in any case. Refusals leave nothing
  // behind, as the tick then shows.
  EXPECT_EQ(conn->tryConnectNode(bad, 4, 0), DistConnection::ERR_NOT_CANDIDATE);
  EXPECT_EQ(conn->tryConnectNode(good, 5, 0), DistConnection::ERR_NOT_CANDIDATE);
  EXPECT_EQ(conn->tryConnectNode(NodeInformation::instance(), 4, 0), DistConnection::ERR_NOT_CANDIDATE);
  EXPECT_EQ(conn->tryConnectNode(good, 4, 0), 0);
  tick();
  EXPECT_EQ(conn->linksTo(name(2)).size(), 1u);
  EXPECT_TRUE(conn->linksTo(name(1)).empty());
}

TEST_F(DistConnectionTest, TCPActiveConnectionOpensATCPCommandLink) {
  EXPECT_EQ(conn->addTCPActiveConnection(peer(3), 4, 77), 0);
  tick();
  std::vector<uint32_t> links = conn->linksTo(name(3));
  ASSERT_EQ(links.size(), 1u);
  // The type is fixed to TCP here, unlike the tries for registry candidates, which open as
  // LINK_AUTO.
  EXPECT_EQ(conn->opened[links[0]].type, DistConnection::LINK_TCP);
}

TEST_F(DistConnectionTest, PeerTriesAreQueuedAndRemoved) {
  conn->addPeerTry(1, true, peer(4), 7);
  conn->addPeerTry(1, true, NodeInformation::instance(), 7);
  conn->addPeerTry(1, true, peer(5), 7);
  // Removed before a tick took it up, so no link is opened for it. The try of the local node is
  // ignored when it is added.
  conn->removePeerTry(name(5));
  tick();
  EXPECT_EQ(conn->linksTo(name(4)).size(), 1u);
  EXPECT_TRUE(conn->linksTo(name(5)).empty());
  EXPECT_TRUE(conn->linksTo(kLocal).empty());
  const uint32_t link = conn->linksTo(name(4))[0];
  // This try already has a link. The removal takes effect in the next tick, which closes that
  // link.
  conn->removePeerTry(name(4));
  tick();
  EXPECT_EQ(conn->dropped, std::vector<uint32_t>{link});
  EXPECT_EQ(conn->getTryingCount(), 0);
}

TEST_F(DistConnectionTest, CmdLinkLostRemovesTheNodesTriesAndDataLinkLostOpensOneMore) {
  addCandidates(2);
  tick();
  const uint32_t toZero = conn->linksTo(name(0)).at(0);
  // Only the try of this node ends; the one toward peer 1 goes on. Node 0 is not opened again in
  // the same tick, as its last try is less than 20 s old.
  conn->onCmdLinkLost(name(0));
  tick();
  EXPECT_EQ(conn->dropped, std::vector<uint32_t>{toZero});
  EXPECT_EQ(conn->getTryingCount(), 1);

  // peer-1 attached with two data links; one goes.
  const std::pair<uint32_t, uint32_t> up = upToCreateAC(1, DistConnection::LINK_UDP);
  const uint32_t cmdLink = up.first;
  const uint32_t first = up.second;
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().aliveLinks.insert(first);
  }
  ASSERT_EQ(conn->attachPeer(cmdLink, {first}, name(1), peers[1], 2012, 4), 0);
  ASSERT_EQ(conn->addDataLinks(cmdLink, DistConnection::LINK_PTCP, 1, peers[1]), 0);
  tick();
  std::vector<uint32_t> links = conn->linksTo(name(1));
  // The command link, the data link of the try and the one just added. Attaching has not closed
  // the way to further links.
  ASSERT_EQ(links.size(), 3u);
  const uint32_t second = links[2];
  EXPECT_EQ(conn->opened[second].type, DistConnection::LINK_PTCP);
  // The further data link is announced with another 113 on the same command link.
  conn->setState(second, 1, DistConnection::LINK_PTCP);
  tick();
  std::vector<CmdCreateAC*> acs = conn->sentOf<CmdCreateAC>("link " + std::to_string(cmdLink));
  ASSERT_EQ(acs.size(), 2u);
  EXPECT_EQ(acs[1]->getDataLinkIDs(), std::vector<uint32_t>{second});
  conn->bound[cmdLink] = {first, second};
  // While both are bound, a loss report of another link opens nothing.
  conn->onDataLinkLost(cmdLink, DistConnection::LINK_PTCP, 1, peers[1]);
  tick();
  EXPECT_EQ(conn->linksTo(name(1)).size(), 3u);
  // With one of the two links gone from the bound list, the same report now opens a replacement,
  // of the type that was lost.
  conn->bound[cmdLink] = {first};
  conn->onDataLinkLost(cmdLink, DistConnection::LINK_PTCP, 1, peers[1]);
  tick();
  links = conn->linksTo(name(1));
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(conn->opened[links[3]].type, DistConnection::LINK_PTCP);
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().aliveLinks.erase(first);
  }
}

TEST_F(DistConnectionTest, ValidityChecksEvery30sToTwoNodesOrFiveWithFewCommandLinks) {
  addCandidates(8);
  // Keep the connection step out of the way: four tries run already.
  for (int i = 0; i < 3; ++i) tick();
  const size_t openedBefore = conn->opened.size();
  EXPECT_TRUE(conn->sentOf<CmdCheckOC>().empty());
  zv::platform::advanceClock(29000);
  tick();
  EXPECT_TRUE(conn->sentOf<CmdCheckOC>().empty());
  zv::platform::advanceClock(1000);
  tick();
  // No command link exists yet, so five nodes are checked. The commands go out directly, not
  // through the controller's queue.
  std::vector<CmdCheckOC*> checks = conn->sentOf<CmdCheckOC>("node ");
  ASSERT_EQ(checks.size(), 5u);
  EXPECT_EQ(checks[0]->getSourceUUID(), uuid);
  EXPECT_EQ(checks[0]->getNodeUUID(), kLocal);
  EXPECT_FALSE(checks[0]->getPeerUUID().empty());
  for (uint32_t l = 1; l <= 3; ++l)
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp, 5000 + l, ("linked-" + std::to_string(l)).c_str(),
                                                      false, false, 2012),
              0);
  zv::platform::advanceClock(30000);
  tick();
  // Three command links are enough for the smaller round: the five checks from before and two new
  // ones make seven.
  EXPECT_EQ(conn->sentOf<CmdCheckOC>("node ").size(), 7u);
  EXPECT_GE(conn->opened.size(), openedBefore);
}

TEST_F(DistConnectionTest, OtherClientsAreAskedOfDCsCandidatesAndPeers) {
  Proto_Addr a, b, c;
  a.setAddr("127.0.52.201:7001:7001");
  b.setAddr("127.0.52.202:7001:7001");
  c.setAddr("127.0.52.203:7001:7001");
  // With no node known the fan-out is three, so all three DCs are asked.
  conn->dcs = {a, b, c};
  ACE_INET_Addr udp("127.0.52.210:6000"), tcp("127.0.52.211:6001");
  conn->candUdp = {udp};
  conn->candTcp = {tcp};
  ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp, 7001, "linked-1", false, false, 2012), 0);
  tick();
  std::vector<CmdGetOC*> toDCs;
  // Operation 1 marks the requests to DCs; those to candidates and connected peers carry 0. This
  // tells them apart however they were sent.
  for (CmdGetOC* g : conn->sentOf<CmdGetOC>())
    if (g->getOP() == 1) toDCs.push_back(g);
  ASSERT_EQ(toDCs.size(), 3u);
  EXPECT_EQ(toDCs[0]->getSourceUUID(), uuid);
  EXPECT_EQ(toDCs[0]->getDestAddr(), a);
  std::vector<CmdGetOC*> toCandidates = conn->sentOf<CmdGetOC>("addr 127.0.52.21");
  ASSERT_EQ(toCandidates.size(), 2u);
  EXPECT_EQ(toCandidates[0]->getOP(), 0);
  EXPECT_EQ(toCandidates[0]->getCandidateUDPAddr(), udp);
  // A candidate is known by one protocol only. The request names it in that field and leaves the
  // other empty, and the destination has port 0 for the protocol that is not to be used.
  EXPECT_EQ(toCandidates[0]->getCandidateTCPAddr().get_ip_address(), 0u);
  EXPECT_EQ(toCandidates[0]->getDestAddr().getUDPPort(), 6000);
  EXPECT_EQ(toCandidates[1]->getCandidateTCPAddr(), tcp);
  EXPECT_EQ(toCandidates[1]->getDestAddr().getUDPPort(), 0);
  EXPECT_EQ(toCandidates[1]->getDestAddr().getTCPPort(), 6001);
  std::vector<CmdGetOC*> toPeers = conn->sentOf<CmdGetOC>("link 7001");
  ASSERT_EQ(toPeers.size(), 1u);
  EXPECT_EQ(toPeers[0]->getOP(), 0);

  // Known nodes shrink the DC fan-out; the next round comes 10 s later.
  addCandidates(30);
  zv::platform::advanceClock(9000);
  tick();
  size_t ops1 = 0;
  for (CmdGetOC* g : conn->sentOf<CmdGetOC>()) ops1 += g->getOP() == 1;
  EXPECT_EQ(ops1, 3u);
  zv::platform::advanceClock(1000);
  tick();
  ops1 = 0;
  for (CmdGetOC* g : conn->sentOf<CmdGetOC>()) ops1 += g->getOP() == 1;
  EXPECT_EQ(ops1, 5u);
  // The candidates the source point still holds are asked again each round.
  EXPECT_EQ(conn->sentOf<CmdGetOC>("addr 127.0.52.21").size(), 4u);
}

TEST_F(DistConnectionTest, SeedsDoNotAskForOtherClients) {
  // A source point with its own uuid, since the role is given with its parts and the fixture's
  // source point has none.
  FloodSourcePoint* seed = new FloodSourcePoint(uuid + "s");
  P2P::Switch::FloodSPParts parts;
  parts.role.reset(new P2P::Switch::FloodSPRoleSwitch(5, true, seed));
  seed->adoptParts(parts);
  {
    // The inner block ends the part, and with it the use of the source point, before the release
    // below.
    TestConnection part(seed);
    Proto_Addr a;
    a.setAddr("127.0.52.201:7001:7001");
    part.dcs = {a};
    part.tick();
    EXPECT_TRUE(part.sentOf<CmdGetOC>().empty());
  }
  seed->release();
}

TEST_F(DistConnectionTest, AFullFixedPortalRefusesOCRequests) {
  FloodSourcePoint* portal = new FloodSourcePoint(uuid + "p");
  P2P::Switch::FloodSPParts parts;
  parts.role.reset(new P2P::Switch::FloodSPRoleSwitch(3, true, portal));
  portal->adoptParts(parts);
  P2P::Switch::RegistrySPFacts facts;
  facts.roleState = 3;
  // No room for children together with role state 3 is what makes the portal full.
  facts.fixPortalChildNum = 0;
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    // The facts are filed under the pointer, so they are taken out again before the release; a
    // later source point could be created at the same address.
    RegistryWorld::get().facts[portal] = facts;
  }
  {
    TestConnection part(portal);
    EXPECT_FALSE(part.acceptsOCRequest());
    // The refusal does not rest on callers asking acceptsOCRequest() first. No transport is given,
    // since none is used on this path.
    EXPECT_EQ(part.handleOCRequest(peer(1), 4, 10, 0, {}, 1, nullptr, ACE_INET_Addr("127.0.52.11:5000")),
              DistConnection::ERR_CANNOT_SERVE);
    // An ordinary peer takes them.
    EXPECT_TRUE(conn->acceptsOCRequest());
  }
  {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().facts.erase(portal);
  }
  ConnLinkManager::instance()->removeSP((uuid + "p").c_str());
  portal->release();
}

// What a stub transport was sent as answers to other clients' requests.
struct Answers {
  // One answer, decoded. nodes and bytes belong together by position, the byte being the node's
  // rating; errorCode stays 0 unless the answer was an error.
  struct One {
    uint32_t requestId;
    std::vector<std::string> nodes;
    std::vector<uint8_t> bytes;
    int errorCode = 0;
  };
  std::vector<One> got;
  // The hook keeps a pointer to this object, and the fixture's connection lives longer than both
  // it and the transport. A test therefore has its requests answered, or the part stopped, before
  // its body ends.
  void attach(zvtest::StubTransport& t) {
    t.result = 1;
    t.onSend = [this](Command* cmd, ACE_INET_Addr*) {
      One one;
      one.requestId = cmd->getRequestID();
      // The command is decoded at once and only copies are kept, so nothing here depends on how
      // long it lives after the send.
      if (CmdGetOC* oc = dynamic_cast<CmdGetOC*>(cmd)) {
        std::vector<NodeSmartPt> nodes;
        oc->getNodeList(RegistryWorld::get().rs, nodes);
        for (NodeSmartPt& n : nodes) one.nodes.push_back(n.node()->getUUID());
        oc->getByteList(one.bytes);
      } else if (auto* err = dynamic_cast<P2P::Network::CmdResponseError*>(cmd)) {
        one.errorCode = static_cast<int>(err->getErrorCode());
      }
      got.push_back(one);
    };
  }
};

TEST_F(DistConnectionTest, OCRequestsAreAnsweredOnceASecondWithTheFifteenLowestKeys) {
  // peer i is rated 20 - i: the lowest keys are the highest peers.
  addLinkedPeers(20, [](int i) { return 20 - i; });
  zvtest::StubTransport transport;
  Answers answers;
  answers.attach(transport);
  NodeInformation* asker = peer(40);
  const ACE_INET_Addr from("127.0.52.50:5000");
  ASSERT_TRUE(conn->acceptsOCRequest());
  EXPECT_EQ(conn->handleOCRequest(asker, 4, 10, 0, {}, 71, &transport, from), 0);
  // A second request of the pending node is dropped.
  EXPECT_EQ(conn->handleOCRequest(asker, 4, 10, 0, {}, 72, &transport, from), 0);
  tick();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].requestId, 71u);
  std::vector<std::string> expected;
  std::vector<uint8_t> ratings;
  // Peer 19 is rated 1 and peer 5 is rated 15, which fills the fifteen places; peers 4 to 0, rated
  // 16 to 20, are left out. The local node has no rating yet and is missing too.
  for (int i = 19; i >= 5; --i) {
    expected.push_back(name(i));
    ratings.push_back(static_cast<uint8_t>(20 - i));
  }
  EXPECT_EQ(answers.got[0].nodes, expected);
  EXPECT_EQ(answers.got[0].bytes, ratings);

  // Within the second nothing is answered; then the local node, now rated
  // best, comes first.
  rate(kLocal, 0);
  NodeInformation* second = peer(41);
  EXPECT_EQ(conn->handleOCRequest(second, 4, 10, 0, {}, 73, &transport, from), 0);
  tick();
  EXPECT_EQ(answers.got.size(), 1u);
  zv::platform::advanceClock(1001);
  tick();
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_EQ(answers.got[1].requestId, 73u);
  // The local node takes one of the fifteen places rather than adding a sixteenth.
  ASSERT_EQ(answers.got[1].nodes.size(), 15u);
  EXPECT_EQ(answers.got[1].nodes[0], kLocal);
  EXPECT_EQ(answers.got[1].nodes[1], name(19));
  EXPECT_EQ(answers.got[1].bytes[0], 0);
  // The connection holds a reference to the transport for as long as a request is pending. Back at
  // 1, all of them have been returned, including for the request that was dropped.
  EXPECT_EQ(transport.refs.load(), 1u);
}

TEST_F(DistConnectionTest, ASeedHandsItselfToADownloaderByTheControllersRating) {
  // The controller's own rating; the next test's set-up puts the table back.
  P2P::Switch::RegistrySeam::Hooks real = zvtest::registryWorldHooks();
  real.checkOCValid = &P2P::Switch::SwitchController::checkOCValid;
  P2P::Switch::RegistrySeam::setHooks(real);
  FloodSourcePoint* seed = new FloodSourcePoint(uuid + "s");
  seed->setRS(RegistryWorld::get().rs);
  P2P::Switch::FloodSPParts parts;
  parts.role.reset(new P2P::Switch::FloodSPRoleSwitch(5, true, seed));
  seed->adoptParts(parts);
  {
    TestConnection part(seed);
    zvtest::StubTransport transport;
    Answers answers;
    answers.attach(transport);
    ASSERT_TRUE(part.acceptsOCRequest());
    ASSERT_EQ(part.handleOCRequest(peer(45), 4, 10, 0, {}, 95, &transport, ACE_INET_Addr("127.0.52.55:5000")), 0);
    part.tick();
    ASSERT_EQ(answers.got.size(), 1u);
    // There are no linked peers to offer, so the answer consists of the local node alone.
    EXPECT_EQ(answers.got[0].nodes, std::vector<std::string>{kLocal});
  }
  // TearDown clears the registries only for the fixture's own uuid; what this second source left
  // there has to be removed here.
  NodeManager::instance()->removeSP((uuid + "s").c_str());
  ConnLinkManager::instance()->removeSP((uuid + "s").c_str());
  seed->release();
}

TEST_F(DistConnectionTest, ChosenPeersAreToldToPunchOrConnectToTheAsker) {
  PeerFacts behindUDPFirewall;
  behindUDPFirewall.udpFirewall = 1;
  // Ratings 1 and 2 fix the order of the answer: peer 0 first, then peer 1.
  addLinkedPeers(2, [](int i) { return i + 1; }, behindUDPFirewall);
  zvtest::StubTransport transport;
  Answers answers;
  answers.attach(transport);
  PeerFacts natted;
  natted.nat = 3;
  NodeInformation* asker = peer(42, natted);
  ASSERT_EQ(conn->handleOCRequest(asker, 4, 10, 99, {}, 81, &transport, ACE_INET_Addr("127.0.52.52:5000")), 0);
  tick();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].nodes, (std::vector<std::string>{name(0), name(1)}));
  // Behind a UDP firewall the peers cannot punch; they open TCP toward the asker.
  std::vector<CmdAddTCPAC*> tcp = conn->sentOf<CmdAddTCPAC>();
  ASSERT_EQ(tcp.size(), 2u);
  // The chosen peer is told over its existing command link, 3000 for peer 0.
  EXPECT_EQ(conn->sentHow()[0], "link 3000");
  NodeSmartPt toward;
  // The command carries the asker's node, so the peer knows whom to connect to, and hands on the
  // 99 given with the request.
  ASSERT_GE(tcp[0]->getNode(RegistryWorld::get().rs, toward), 0);
  EXPECT_EQ(toward.node()->getUUID(), name(42));
  EXPECT_EQ(tcp[0]->getBufIndex(), 99u);
  EXPECT_TRUE(conn->sentOf<CmdAddNATOC>().empty());
}

TEST_F(DistConnectionTest, ChosenPeersWithoutFirewallPunchTowardANattedAsker) {
  addLinkedPeers(1, [](int) { return 1; });
  zvtest::StubTransport transport;
  Answers answers;
  answers.attach(transport);
  PeerFacts natted;
  natted.nat = 3;
  ASSERT_EQ(conn->handleOCRequest(peer(43, natted), 4, 10, 0, {}, 82, &transport, ACE_INET_Addr("127.0.52.53:5000")),
            0);
  tick();
  std::vector<CmdAddNATOC*> nat = conn->sentOf<CmdAddNATOC>("link 3000");
  ASSERT_EQ(nat.size(), 1u);
  ACE_INET_Addr punchTo;
  // The target is the address the request came from, as passed to handleOCRequest(), including its
  // port 5000.
  ASSERT_TRUE(nat[0]->getInetAddr(punchTo));
  EXPECT_EQ(punchTo, ACE_INET_Addr("127.0.52.53:5000"));
  EXPECT_TRUE(conn->sentOf<CmdAddTCPAC>().empty());
}

TEST_F(DistConnectionTest, PendingRequestsAreRejectedAtStop) {
  zvtest::StubTransport transport;
  Answers answers;
  answers.attach(transport);
  ASSERT_EQ(conn->handleOCRequest(peer(44), 4, 10, 0, {}, 91, &transport, ACE_INET_Addr("127.0.52.54:5000")), 0);
  // One reference is the test's, the other is held for the pending request until it is answered.
  EXPECT_EQ(transport.refs.load(), 2u);
  // No tick has run, so the request is still waiting. stop() answers it with an error rather than
  // leaving the asker without a reply, then returns the reference.
  conn->stop();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].requestId, 91u);
  EXPECT_EQ(answers.got[0].errorCode, 3217);
  EXPECT_EQ(transport.refs.load(), 1u);
}

TEST_F(DistConnectionTest, StopClosesTheTriesAndRefusesWork) {
  addCandidates(2);
  tick();
  ASSERT_EQ(conn->opened.size(), 2u);
  conn->stop();
  // The links are closed within stop() itself; no further tick is needed.
  EXPECT_EQ(conn->dropped.size(), 2u);
  EXPECT_EQ(conn->getTryingCount(), 0);
  EXPECT_FALSE(conn->acceptsOCRequest());
  EXPECT_EQ(conn->attachPeer(1, {2}, name(0), peers[0], 2012, 4), DistConnection::ERR_CANNOT_SERVE);
  // A try added after the stop is ignored, and the tick that follows opens nothing, so the count
  // stays at 2.
  conn->addPeerTry(1, true, peers[1], 0);
  tick();
  EXPECT_EQ(conn->opened.size(), 2u);
}

TEST_F(DistConnectionTest, PlayPositionChangeIsNoted) {
  EXPECT_FALSE(conn->isPositionChanged());
  conn->onPlayPositionChanged();
  EXPECT_TRUE(conn->isPositionChanged());
}

}  // namespace
