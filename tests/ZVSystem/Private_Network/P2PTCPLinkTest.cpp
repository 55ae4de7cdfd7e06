#include <ace/INET_Addr.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PTCPLink.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/ErrorCode.h"
#include "common/EchoNodeProcess.h"
#include "common/HttpProxy.h"
#include "common/LogCapture.h"
#include "common/PlainSocket.h"
#include "common/StubTransport.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using zvtest::StubTransport;
using zvtest::waitFor;

namespace {

ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

// The TCP link with what a test needs to see: the one-way tests that reach
// it and its clock steps.
class ProbeLink : public P2PTCPLink {
 public:
  using P2PTCPLink::P2PTCPLink;
  static P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       TransportLayerCallBack* callBack) {
    return new ProbeLink(rs, model, manager, callBack);
  }
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override {
    if (command != nullptr && command->getCommandID() == 4 && command->getType() == Command::TYPE_ONEWAY) ++oneWayTests;
    return P2PTCPLink::handle_command(command, from, peer);
  }
  int svc() override {
    ++svcs;
    return P2PTCPLink::svc();
  }
  std::wstring causeText() { return causeName(); }

  std::atomic<int> oneWayTests{0};
  std::atomic<int> svcs{0};
};

// The switch layer's part: counts what comes up and hands commands on to the
// command manager, as the switch does with those it does not serve.
class LinkRecorder : public TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block*, TransportLayer*, ACE_INET_Addr*) override { return 1; }
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override {
    ++commands;
    if (command != nullptr && command->getCommandID() == 4 && command->getType() == Command::TYPE_ONEWAY) ++oneWayTests;
    return CommandManager::instance()->handleCommand(command, from, peer);
  }
  const char* getInstanceName() override { return "LinkRecorder"; }
  int close(TransportLayer*) override { return 1; }
  void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE state) override { last = state; }
  int do_error(TransportLayer*, ErrorCode) override { return 1; }

  std::atomic<int> commands{0};
  std::atomic<int> oneWayTests{0};
  std::atomic<int> last{-1};
};

// Every state each link went through, in order.
std::mutex g_statesLock;
std::map<unsigned int, std::vector<unsigned short>> g_states;

void recordState(P2PLink* link, unsigned short state) {
  std::lock_guard<std::mutex> g(g_statesLock);
  g_states[link->getIdentity()].push_back(state);
}

std::vector<unsigned short> statesOf(P2PLink* link) {
  std::lock_guard<std::mutex> g(g_statesLock);
  return g_states[link->getIdentity()];
}

// A node of its own on ip:port, whose TCP links are probe links.
class TcpLinkTest : public ::testing::Test {
 protected:
  void start(const char* nodeIp, unsigned short nodePort, const std::string& extra = "") {
    ip = nodeIp;
    port = nodePort;
    LinkManager::setLinkMaker(P2PLink::LINK_TCP, &ProbeLink::make);
    P2PLink::setStateObserver(&recordState);
    ASSERT_TRUE(node.start(nodeIp, nodePort, extra));
    links = LinkManager::instance();
    node.ctl->getRsRdcManager()->getAllRS(true, rs);
  }
  void TearDown() override {
    for (P2PLink* link : held) link->release_ref();
    node.stop();
    P2PLink::setStateObserver(nullptr);
    LinkManager::setLinkMaker(P2PLink::LINK_TCP, &P2PTCPLink::make);
  }

  ProbeLink* keep(P2PLink* link) {
    if (link != nullptr) held.push_back(link);
    return static_cast<ProbeLink*>(link);
  }
  // An active link to this node's own listener, and the passive link the
  // node made for it, both in STATE_NORMAL.
  void openPair(ProbeLink*& active, ProbeLink*& passive, TransportLayerCallBack* callBack = nullptr) {
    active = keep(links->createLink(rs, addr(ip, port), P2PLink::LINK_TCP, 0, 0, callBack));
    ASSERT_NE(active, nullptr);
    ASSERT_TRUE(waitFor([&] { return active->getInternalStates() == P2PLink::STATE_NORMAL; }));
    ACE_INET_Addr from;
    ASSERT_EQ(active->getLocalAddress_tl(from), 1);
    passive = keep(links->findLink(active->getIdentity(), true, &from));
    ASSERT_NE(passive, nullptr);
    ASSERT_EQ(passive->getInternalStates(), P2PLink::STATE_NORMAL);
  }
  // Moves the clock on and waits until link has run two clock steps since.
  void advance(uint64_t ms, ProbeLink* link) {
    const int before = link->svcs.load();
    zv::platform::advanceClock(ms);
    ASSERT_TRUE(waitFor([&] { return link->svcs.load() >= before + 2; }, 5000));
  }
  // A link of no manager whose peer is far:farPort and which carries other
  // already; the caller releases it before other goes.
  P2PTCPLink* linkCarrying(StubTransport& other, const char* far, unsigned short farPort) {
    P2PTCPLink* link = new P2PTCPLink(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
    NodeInformation peer;
    peer.setRemoteIP(rs, addr(far, 0));
    peer.setRemoteTCPPort(rs, farPort);
    link->setPeerNode(peer);
    EXPECT_EQ(link->setTCPHandler(&other), 1);
    return link;
  }
  bool inTable(P2PLink* link) {
    P2PLink* found = links->findLink(link->getIdentity(), false, nullptr);
    if (found != nullptr) found->release_ref();
    return found != nullptr;
  }

  // Before the node: the links still call them while the node stops.
  LinkRecorder activeUp;
  LinkRecorder passiveUp;
  zvtest::TcpNode node;
  LinkManager* links = nullptr;
  std::vector<Proto_Addr> rs;
  std::vector<P2PLink*> held;
  const char* ip = nullptr;
  unsigned short port = 0;
};

// Reads what the far side was sent until the stream ends; false when it
// does not end within 10 s.
bool endsAfterWhatWasSent(int fd) {
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return false;
    char buf[4096];
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
  }
}

const unsigned short kCreateTCP = P2PTCPLink::STATE_CREATETCP;
const unsigned short kCreatePeer = P2PTCPLink::STATE_CREATEPEERHANDLER;
const unsigned short kNormal = P2PLink::STATE_NORMAL;
const unsigned short kError = P2PLink::STATE_ERROR;

}  // namespace

TEST(P2PTCPLinkNames, StatesOfTheKind) {
  std::vector<Proto_Addr> rs;
  P2PTCPLink* link = new P2PTCPLink(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
  const struct {
    unsigned short state;
    const wchar_t* name;
  } cases[] = {{0, L"STATE_INIT"},
               {1, L"STATE_CREATETCP"},
               {2, L"STATE_CREATEPEERHANDLER"},
               {1000, L"STATE_NORMAL"},
               {1010, L"STATE_WAITINGCLOSE"},
               {2000, L"STATE_ERROR"},
               {3, L"STATE_UNKNOWN"}};
  for (const auto& c : cases) EXPECT_STREQ(link->stateName(c.state), c.name) << c.state;
  EXPECT_EQ(link->getTLType(), TransportLayer::TYPE_TCP);
  EXPECT_EQ(link->getLinkType(), P2PLink::LINK_TCP);
  EXPECT_STREQ(link->getInstanceName(), "P2PTCPLink");
  link->release_ref();
}

TEST_F(TcpLinkTest, ActiveLinkReachesNormalAndBothSidesKnowEachOther) {
  start("127.0.19.10", 19010);
  ProbeLink* active = nullptr;
  ProbeLink* passive = nullptr;
  openPair(active, passive, &activeUp);

  EXPECT_EQ(active->getPeerLinkIdentity(), passive->getIdentity());
  EXPECT_EQ(passive->getPeerLinkIdentity(), active->getIdentity());
  EXPECT_EQ(active->getCreateModel(), P2PLink::MODEL_ACTIVE);
  EXPECT_EQ(passive->getCreateModel(), P2PLink::MODEL_PASSIVE);
  EXPECT_EQ(statesOf(active), (std::vector<unsigned short>{kCreateTCP, kCreatePeer, kNormal}));
  EXPECT_EQ(statesOf(passive), (std::vector<unsigned short>{kNormal}));
  EXPECT_TRUE(waitFor([&] { return activeUp.last.load() == TransportLayer::STATE_CONNECTED; }));
  EXPECT_TRUE(active->isNormal());
  // Both connections stay long-lived: the life-time check leaves them alone.
  EXPECT_EQ(active->getTransportLayer()->aliveType(), TransportLayer::ALIVE_LONG);
  EXPECT_EQ(passive->getTransportLayer()->aliveType(), TransportLayer::ALIVE_LONG);
}

TEST_F(TcpLinkTest, AConnectDoneAtOnceMovesTheLinkOnWithoutTheClock) {
  start("127.0.19.11", 19011);
  // A manager of the test's own, never started: no clock runs its links.
  LinkManager unclocked;
  ProbeLink* active = keep(unclocked.createLink(rs, addr(ip, port), P2PLink::LINK_TCP, 0, 0, nullptr));
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(waitFor([&] { return active->getInternalStates() == P2PLink::STATE_NORMAL; }));
  EXPECT_NE(active->getPeerLinkIdentity(), 0u);
  unclocked.fini();
}

TEST_F(TcpLinkTest, LinkOverAnExistingConnectionReachesNormal) {
  start("127.0.19.12", 19012);
  TCPSvcHandler* connection = nullptr;
  ACE_INET_Addr to = addr(ip, port);
  ASSERT_EQ(NetworkUtil::createTCPConnection(0, to, connection, TransportLayer::ALIVE_SHORT), 0);
  ProbeLink* link = keep(links->createLink(rs, connection, nullptr));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(connection->aliveType(), TransportLayer::ALIVE_LONG);
  EXPECT_EQ(link->getTransportLayer(), connection);
  // The link holds its own reference now.
  connection->release_ref();
  EXPECT_TRUE(waitFor([&] { return link->getInternalStates() == P2PLink::STATE_NORMAL; }));
  EXPECT_EQ(statesOf(link), (std::vector<unsigned short>{kCreateTCP, kCreatePeer, kNormal}));
  ACE_INET_Addr remote;
  link->getRemoteAddress_tl(remote);
  EXPECT_EQ(remote, to);
  EXPECT_NE(link->getPeerLinkIdentity(), 0u);
}

TEST(P2PTCPLinkAttach, OnlyATCPConnectionCarriesTheLink) {
  std::vector<Proto_Addr> rs;
  StubTransport udp(TransportLayer::TYPE_UDP);
  StubTransport listener(TransportLayer::TYPE_TCP_LISTENER);
  StubTransport tcp(TransportLayer::TYPE_TCP);
  StubTransport second(TransportLayer::TYPE_TCP);
  ACE_INET_Addr peer = addr("127.0.19.13", 7000);

  P2PTCPLink* link = new P2PTCPLink(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
  EXPECT_EQ(link->setTCPHandler(nullptr), -1);
  EXPECT_EQ(link->setTCPHandler(&udp), -1);
  EXPECT_EQ(link->setTCPHandler(&listener), -1);
  EXPECT_EQ(udp.refs.load(), 1u);
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_INIT);
  EXPECT_EQ(link->setTCPHandler(&tcp), 1);
  EXPECT_EQ(tcp.refs.load(), 2u);
  EXPECT_EQ(tcp.getCallBack(), link);
  EXPECT_EQ(tcp.aliveType(), TransportLayer::ALIVE_LONG);
  EXPECT_EQ(link->getInternalStates(), P2PTCPLink::STATE_CREATETCP);
  EXPECT_EQ(link->setTCPHandler(&second), -1);
  EXPECT_EQ(second.refs.load(), 1u);
  link->release_ref();
  // Going, the link closes and releases what it carried.
  EXPECT_EQ(tcp.refs.load(), 1u);
  EXPECT_EQ(tcp.closes.load(), 1);

  // A peer's request over the node's UDP socket makes no TCP link: closing
  // that link would close the socket.
  P2PTCPLink* passive = new P2PTCPLink(rs, P2PLink::MODEL_PASSIVE, nullptr, nullptr);
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(passive->createPassiveLink(7, &udp, peer, 0, 0), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_NETWORK);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 20);
  EXPECT_EQ(passive->createPassiveLink(7, nullptr, peer, 0, 0), -1);
  EXPECT_EQ(udp.refs.load(), 1u);
  EXPECT_EQ(udp.getCallBack(), nullptr);
  passive->release_ref();
  EXPECT_EQ(udp.closes.load(), 0);
}

namespace {

// A TCP transport whose connection state the test sets.
class ConnectingStub : public StubTransport {
 public:
  ConnectingStub() : StubTransport(TYPE_TCP) {}
  void set(CONNECTIONSTATE state) { m_conState = state; }
};

}  // namespace

namespace {

// A connection that delivers under its callback lock, as the TCP handler
// does, and lets the test hold that lock as a delivery in progress would.
class DeliveringStub : public StubTransport {
 public:
  DeliveringStub() : StubTransport(TYPE_TCP) {}
  void registerCallBack(TransportLayerCallBack* callBack) override {
    registering = true;
    std::lock_guard<std::recursive_mutex> guard(callBackLock);
    StubTransport::registerCallBack(callBack);
  }
  std::recursive_mutex callBackLock;
  std::atomic<bool> registering{false};
};

// Runs what a delivery does under the connection's callback lock while
// another thread makes the link that connection's callback; both must end.
template <typename Attach>
void attachWhileDelivering(P2PLink* link, DeliveringStub& connection, Attach attach) {
  std::unique_lock<std::recursive_mutex> delivering(connection.callBackLock);
  std::thread attacher(attach);
  ASSERT_TRUE(waitFor([&] { return connection.registering.load(); }, 5000));
  // Give the attaching thread time to block on the callback lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::atomic<bool> done{false};
  std::thread upcall([&] {
    // A delivery's upcalls: the answer matched through the carrier and a
    // reply sent back over the link.
    link->getCarrier_tl();
    link->getTransportLayer();
    done = true;
  });
  const bool ended = waitFor([&] { return done.load(); }, 5000);
  if (!ended) {
    // Both threads hang for good: nothing to unwind.
    std::fprintf(stderr, "the link's transport lock was held while waiting for the callback lock\n");
    std::_Exit(1);
  }
  delivering.unlock();
  upcall.join();
  attacher.join();
}

}  // namespace

TEST(P2PTCPLinkAttach, BecomingTheCallBackWaitsForADeliveryWithoutHoldingTheLink) {
  std::vector<Proto_Addr> rs;
  {
    DeliveringStub connection;
    P2PTCPLink* link = new P2PTCPLink(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
    attachWhileDelivering(link, connection, [&] { EXPECT_EQ(link->setTCPHandler(&connection), 1); });
    EXPECT_EQ(connection.getCallBack(), link);
    EXPECT_EQ(link->getTransportLayer(), &connection);
    EXPECT_EQ(connection.refs.load(), 2u);
    link->release_ref();
    EXPECT_EQ(connection.refs.load(), 1u);
    EXPECT_EQ(connection.getCallBack(), nullptr);
  }
  {
    // The passive side takes the connection the peer's request came over.
    DeliveringStub connection;
    P2PTCPLink* link = new P2PTCPLink(rs, P2PLink::MODEL_PASSIVE, nullptr, nullptr);
    ACE_INET_Addr peer = addr("127.0.59.1", 7000);
    attachWhileDelivering(link, connection,
                          [&] { EXPECT_EQ(link->createPassiveLink(7, &connection, peer, 0, 0), 1); });
    EXPECT_EQ(connection.getCallBack(), link);
    EXPECT_EQ(connection.refs.load(), 2u);
    link->release_ref();
    EXPECT_EQ(connection.refs.load(), 1u);
    EXPECT_EQ(connection.getCallBack(), nullptr);
  }
}

TEST(P2PTCPLinkClose, WhileConnectingWaitsUntilTheConnectEnds) {
  const TransportLayer::CONNECTIONSTATE ends[] = {TransportLayer::STATE_CONNECTED, TransportLayer::STATE_CLOSED};
  for (TransportLayer::CONNECTIONSTATE end : ends) {
    SCOPED_TRACE(end);
    std::vector<Proto_Addr> rs;
    ConnectingStub connection;
    P2PTCPLink* link = new P2PTCPLink(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
    ASSERT_EQ(link->setTCPHandler(&connection), 1);

    EXPECT_EQ(link->close_tl(), 1);
    EXPECT_EQ(link->getInternalStates(), P2PTCPLink::STATE_WAITINGCLOSE);
    EXPECT_STREQ(link->causeName(), L"CAUSE_CLOSE");
    link->svc();
    EXPECT_EQ(link->getInternalStates(), P2PTCPLink::STATE_WAITINGCLOSE);
    EXPECT_EQ(connection.closes.load(), 0);
    EXPECT_EQ(link->getTransportLayer(), &connection);

    connection.set(end);
    link->svc();
    EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_ERROR);
    EXPECT_EQ(link->getConState(), TransportLayer::STATE_CLOSED);
    EXPECT_EQ(link->getTransportLayer(), nullptr);
    EXPECT_EQ(connection.closes.load(), 1);
    EXPECT_EQ(connection.refs.load(), 1u);
    EXPECT_EQ(connection.getCallBack(), nullptr);
    // Closed for good: a second close does nothing more.
    EXPECT_EQ(link->close_tl(), 1);
    EXPECT_EQ(connection.closes.load(), 1);
    link->release_ref();
  }
}

TEST_F(TcpLinkTest, CloseWhileAConnectIsHeldUpClosesOnceItCompletes) {
  start("127.0.19.14", 19014);
  // A listener whose accept queue is full drops further handshakes, so a
  // new connect stays under way until the queue drains.
  const char* far = "127.0.19.15";
  int listener = zvtest::listenOn(far, 19015, 0);
  ASSERT_GE(listener, 0);
  int queued = zvtest::connectTo(far, 19015);
  ASSERT_GE(queued, 0);
  ProbeLink* link = keep(links->createLink(rs, addr(far, 19015), P2PLink::LINK_TCP, 0, 0, nullptr));
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->getInternalStates(), kCreateTCP);
  ASSERT_NE(link->getTransportLayer(), nullptr);
  ASSERT_EQ(link->getTransportLayer()->getConState(), TransportLayer::STATE_NOT_CONNECTED);

  EXPECT_EQ(link->close_tl(), 1);
  EXPECT_EQ(link->getInternalStates(), P2PTCPLink::STATE_WAITINGCLOSE);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(link->getInternalStates(), P2PTCPLink::STATE_WAITINGCLOSE);
  EXPECT_TRUE(inTable(link));

  // Drain the queue: the link's handshake gets through on its next try.
  std::vector<int> accepted;
  for (int i = 0; i < 2; ++i) {
    int fd = zvtest::acceptOne(listener, 5000);
    if (fd >= 0) accepted.push_back(fd);
  }
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_TRUE(waitFor([&] { return link->getTransportLayer() == nullptr; }, 5000));
  EXPECT_EQ(link->getInternalStates(), kError);
  EXPECT_EQ(link->causeText(), L"CAUSE_CLOSE");
  // The link never asked the peer, and its connection went with it.
  EXPECT_TRUE(endsAfterWhatWasSent(accepted.back()));
  EXPECT_TRUE(waitFor([&] { return !inTable(link); }, 5000));
  ::close(queued);
  for (int fd : accepted) ::close(fd);
  ::close(listener);
}

TEST_F(TcpLinkTest, PeerThatAcceptsAndNeverAnswersTimesOutAfterSevenSeconds) {
  start("127.0.19.16", 19016);
  const char* far = "127.0.19.17";
  int listener = zvtest::listenOn(far, 19017);
  ASSERT_GE(listener, 0);
  ProbeLink* link = keep(links->createLink(rs, addr(far, 19017), P2PLink::LINK_TCP, 0, 0, nullptr));
  ASSERT_NE(link, nullptr);
  int peer = zvtest::acceptOne(listener);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(waitFor([&] { return link->getInternalStates() == kCreatePeer; }));

  advance(5000, link);
  EXPECT_EQ(link->getInternalStates(), kCreatePeer);
  advance(3100, link);
  EXPECT_TRUE(waitFor([&] { return link->getInternalStates() == kError; }));
  EXPECT_EQ(link->causeText(), L"CAUSE_TIMEOUT");
  EXPECT_TRUE(waitFor([&] { return !inTable(link); }));
  EXPECT_TRUE(endsAfterWhatWasSent(peer));
  ::close(peer);
  ::close(listener);
}

TEST_F(TcpLinkTest, IdleLinksSendAOneWayTestThatStaysBelowTheSwitch) {
  start("127.0.19.18", 19018);
  ProbeLink* active = nullptr;
  ProbeLink* passive = nullptr;
  openPair(active, passive, &activeUp);
  passive->registerCallBack(&passiveUp);
  // The answer to the link request came up through the active side's.
  const int commandsBefore = activeUp.commands.load() + passiveUp.commands.load();

  // Real seconds pass as well while the clock steps run.
  advance(12000, active);
  EXPECT_EQ(active->oneWayTests.load() + passive->oneWayTests.load(), 0);

  advance(3100, active);
  EXPECT_TRUE(waitFor([&] { return active->oneWayTests.load() == 1 && passive->oneWayTests.load() == 1; }));
  EXPECT_EQ(activeUp.oneWayTests.load() + passiveUp.oneWayTests.load(), 0);
  EXPECT_EQ(activeUp.commands.load() + passiveUp.commands.load(), commandsBefore);
  // Each keeps the other alive: a minute of keep-alives fails neither.
  for (int i = 0; i < 4; ++i) advance(15100, active);
  EXPECT_EQ(active->getInternalStates(), kNormal);
  EXPECT_EQ(passive->getInternalStates(), kNormal);
  EXPECT_GE(passive->oneWayTests.load(), 4);
}

TEST_F(TcpLinkTest, AMinuteWithoutReceivingFailsTheHealthCheck) {
  start("127.0.19.19", 19019);
  ProbeLink* active = nullptr;
  ProbeLink* passive = nullptr;
  openPair(active, passive);
  // The far side sends nothing, keep-alives included.
  passive->setHealthCheck(false);

  advance(57000, active);
  EXPECT_EQ(active->getInternalStates(), kNormal);
  advance(3100, active);
  EXPECT_TRUE(waitFor([&] { return active->getInternalStates() == kError; }));
  EXPECT_EQ(active->causeText(), L"CAUSE_HELTHCHECK");
  EXPECT_TRUE(waitFor([&] { return !inTable(active); }));
  // Its closed connection ends the far link as well.
  EXPECT_TRUE(waitFor([&] { return passive->getInternalStates() == kError; }));
  EXPECT_TRUE(passive->causeText() == L"CAUSE_SOCKET_CLOSE" || passive->causeText() == L"CAUSE_PEERSIDE_RESET")
      << zv::platform::toUtf8(passive->causeText());
  EXPECT_TRUE(waitFor([&] { return !inTable(passive); }));
}

TEST_F(TcpLinkTest, WithTheHealthFlagOffNoKeepAliveAndNoHealthFailure) {
  start("127.0.19.20", 19020);
  links->setHealthCheck(false);
  ProbeLink* active = nullptr;
  ProbeLink* passive = nullptr;
  openPair(active, passive);
  EXPECT_FALSE(active->getHealthCheck());
  EXPECT_FALSE(passive->getHealthCheck());

  advance(61000, active);
  advance(16000, active);
  EXPECT_EQ(active->getInternalStates(), kNormal);
  EXPECT_EQ(passive->getInternalStates(), kNormal);
  EXPECT_EQ(active->oneWayTests.load() + passive->oneWayTests.load(), 0);
}

TEST_F(TcpLinkTest, ClosingOneSideEndsTheOther) {
  start("127.0.19.21", 19021);
  ProbeLink* active = nullptr;
  ProbeLink* passive = nullptr;
  openPair(active, passive);
  links->closeLink(active->getIdentity());
  EXPECT_TRUE(waitFor([&] { return !inTable(active); }));
  EXPECT_EQ(active->causeText(), L"CAUSE_CLOSE");
  EXPECT_TRUE(waitFor([&] { return passive->getInternalStates() == kError; }));
  EXPECT_TRUE(passive->causeText() == L"CAUSE_SOCKET_CLOSE" || passive->causeText() == L"CAUSE_PEERSIDE_RESET")
      << zv::platform::toUtf8(passive->causeText());
  EXPECT_TRUE(waitFor([&] { return !inTable(passive); }));
}

TEST_F(TcpLinkTest, BehindTheSameOutsideIpTheLinkGoesToTheLocalAddress) {
  start("127.0.19.22", 19022);
  const char* outsideIp = "127.0.19.23";
  const char* localIp = "127.0.19.24";
  int outside = zvtest::listenOn(outsideIp, 19023);
  int local = zvtest::listenOn(localIp, 19024);
  ASSERT_GE(outside, 0);
  ASSERT_GE(local, 0);
  NodeInformation* self = NodeInformation::instance();
  const struct {
    const char* name;
    const char* selfOutside;
    int expectAt;
  } cases[] = {{"same outside ip", outsideIp, local}, {"other outside ip", "127.0.19.22", outside}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Proto_Addr selfAddr;
    selfAddr.setAddr((std::string(c.selfOutside) + ":19022:19022").c_str());
    self->setRemoteAddr(rs, selfAddr);
    NodeInformation peer;
    Proto_Addr peerOutside;
    peerOutside.setAddr("127.0.19.23:19023:19023");
    peer.setRemoteAddr(rs, peerOutside);
    peer.setLocalIP(addr(localIp, 0));
    peer.setLocalTCPPort(19024);
    ProbeLink* link = keep(links->createLink(rs, peer, P2PLink::LINK_TCP, nullptr));
    ASSERT_NE(link, nullptr);
    int fd = zvtest::acceptOne(c.expectAt, 5000);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    link->close_tl();
  }
  ::close(outside);
  ::close(local);
}

TEST_F(TcpLinkTest, AConnectionOpenedForALinkThatGotOneMeanwhileIsClosed) {
  start("127.0.19.25", 19025);
  const char* far = "127.0.19.26";
  int listener = zvtest::listenOn(far, 19026);
  ASSERT_GE(listener, 0);
  StubTransport other(TransportLayer::TYPE_TCP);
  P2PTCPLink* link = linkCarrying(other, far, 19026);

  EXPECT_EQ(link->createTCPHandler(), -1);
  int fd = zvtest::acceptOne(listener);
  ASSERT_GE(fd, 0);
  // A close that meets the connect's own completion takes effect at the
  // connection's next read: give it one.
  zvtest::writeAll(fd, "x");
  EXPECT_TRUE(zvtest::peerClosed(fd));
  EXPECT_EQ(link->getTransportLayer(), &other);
  link->release_ref();
  ::close(fd);
  ::close(listener);
}

TEST_F(TcpLinkTest, AConnectStillUnderWayForALinkThatGotOneMeanwhileIsGivenUp) {
  start("127.0.19.32", 19032);
  const char* far = "127.0.19.33";
  // A full accept queue holds the new connect up (see above).
  int listener = zvtest::listenOn(far, 19033, 0);
  ASSERT_GE(listener, 0);
  int queued = zvtest::connectTo(far, 19033);
  ASSERT_GE(queued, 0);
  StubTransport other(TransportLayer::TYPE_TCP);
  P2PTCPLink* link = linkCarrying(other, far, 19033);

  EXPECT_EQ(link->createTCPHandler(), -1);
  int first = zvtest::acceptOne(listener);
  ASSERT_GE(first, 0);
  // The given-up connect never completes once the queue has room again.
  EXPECT_LT(zvtest::acceptOne(listener, 3500), 0);
  EXPECT_EQ(link->getTransportLayer(), &other);
  link->release_ref();
  ::close(first);
  ::close(queued);
  ::close(listener);
}

TEST_F(TcpLinkTest, ALinkThroughADeadProxyCanBeClosed) {
  start("127.0.19.27", 19027, zvtest::text("PROXYIP", "127.0.19.29") + zvtest::dword("PROXYPORT", 19029));
  // Nothing listens at the proxy: the tunnel is made, and closed before it opened.
  ProbeLink* link = keep(links->createLink(rs, addr("127.0.19.28", 19028), P2PLink::LINK_TCP, 0, 0, nullptr));
  ASSERT_NE(link, nullptr);
  TransportLayer* tunnel = link->getTransportLayer();
  ASSERT_NE(tunnel, nullptr);
  EXPECT_STREQ(dynamic_cast<TransportLayerCallBack*>(tunnel)->getInstanceName(), "proxy");
  EXPECT_TRUE(waitFor([&] { return tunnel->getConState() == TransportLayer::STATE_CLOSED; }));
  // A close does not wait for a connect that already ended.
  link->close_tl();
  EXPECT_TRUE(waitFor([&] { return !inTable(link); }));
}

// A peer asking for a link inside an open link: an error answer, and the
// outer link keeps its connection and its callback.
TEST_F(TcpLinkTest, ACreateRequestOverALinkIsRefused) {
  start("127.0.19.37", 19037);
  ProbeLink* active = nullptr;
  ProbeLink* passive = nullptr;
  openPair(active, passive);
  std::vector<unsigned int> before;
  links->getSomeLinkID(255, before);
  TransportLayer* carrier = passive->getTransportLayer();
  ASSERT_NE(carrier, nullptr);
  ASSERT_EQ(carrier->getCallBack(), static_cast<TransportLayerCallBack*>(passive));

  CmdCreateP2PLink* request = new CmdCreateP2PLink();
  request->setRequestID(CommandManager::instance()->increase());
  request->setLinkType(P2PLink::LINK_TCP);
  request->setLinkID(4711);
  request->setFirewall(0);
  request->setNATType(0);
  request->setSlot(0);
  request->setRSVec(CmdCreateP2PLink::FIELD_RS, rs);
  ASSERT_NE(CommandManager::instance()->sendCommand(request, active, nullptr), -1);
  EXPECT_EQ(NetworkUtil::waitingCommandResponse(request, 0), 1);
  EXPECT_EQ(request->getResponseState(), 3);
  ASSERT_NE(request->getResponseCommand(), nullptr);
  EXPECT_EQ(request->getResponseCommand()->getCommandID(), 1);  // CmdResponseError
  request->release();

  std::vector<unsigned int> after;
  links->getSomeLinkID(255, after);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(passive->getTransportLayer(), carrier);
  EXPECT_EQ(carrier->getCallBack(), static_cast<TransportLayerCallBack*>(passive));
  EXPECT_EQ(passive->getInternalStates(), kNormal);
  EXPECT_EQ(active->getInternalStates(), kNormal);
}

TEST_F(TcpLinkTest, ALinkWhoseProxyAcceptsAndNeverAnswersTimesOut) {
  start("127.0.19.34", 19034, zvtest::text("PROXYIP", "127.0.19.35") + zvtest::dword("PROXYPORT", 19035));
  int listener = zvtest::listenOn("127.0.19.35", 19035);
  ASSERT_GE(listener, 0);
  ProbeLink* link = keep(links->createLink(rs, addr("127.0.19.36", 19036), P2PLink::LINK_TCP, 0, 0, nullptr));
  ASSERT_NE(link, nullptr);
  int proxy = zvtest::acceptOne(listener);
  ASSERT_GE(proxy, 0);
  // The connect and the proxy's answer together may take 30 s.
  advance(29000, link);
  EXPECT_EQ(link->getInternalStates(), kCreateTCP);
  advance(2000, link);
  EXPECT_TRUE(waitFor([&] { return link->getInternalStates() == kError; }));
  EXPECT_EQ(link->causeText(), L"CAUSE_TIMEOUT");
  EXPECT_TRUE(waitFor([&] { return !inTable(link); }));
  EXPECT_TRUE(endsAfterWhatWasSent(proxy));
  ::close(proxy);
  ::close(listener);
}

// A proxy that refuses the credentials and closes each time: the link's
// tunnel reconnects with back-off, not without end, and the link fails at
// its own limit.
TEST_F(TcpLinkTest, ALinkWhoseProxyRefusesAndClosesEachTimeFailsAtItsLimit) {
  start("127.0.19.38", 19038,
        zvtest::text("PROXYIP", "127.0.19.39") + zvtest::dword("PROXYPORT", 19039) +
            zvtest::text("PROXYUSER", "alice") + zvtest::text("PROXYPASSWORD", "secret"));
  int listener = zvtest::listenOn("127.0.19.39", 19039);
  ASSERT_GE(listener, 0);
  const std::string refusal =
      "HTTP/1.1 407 Denied\r\nProxy-Authenticate: Basic realm=\"zv\"\r\nProxy-Connection: close\r\n"
      "Content-Length: 0\r\n\r\n";
  std::atomic<int> connections{0};
  std::atomic<bool> busy{false};
  std::atomic<bool> stop{false};
  std::thread proxy([&] {
    while (!stop && connections < 200) {
      pollfd p = {listener, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      busy = true;
      int conn = zvtest::acceptOne(listener, 1000);
      if (conn >= 0) {
        ++connections;
        char buf[4096];
        pollfd q = {conn, POLLIN, 0};
        if (::poll(&q, 1, 2000) == 1 && ::recv(conn, buf, sizeof buf, 0) > 0) zvtest::writeAll(conn, refusal);
        endsAfterWhatWasSent(conn);
        ::close(conn);
      }
      busy = false;
    }
  });
  ProbeLink* link = keep(links->createLink(rs, addr("127.0.19.39", 19040), P2PLink::LINK_TCP, 0, 0, nullptr));
  ASSERT_NE(link, nullptr);
  // 32 s on the core's clock, half a second at a time.
  for (int step = 0; step < 64 && link->getInternalStates() != kError; ++step) {
    zv::platform::advanceClock(500);
    ::usleep(10000);
    waitFor([&] { return !busy.load(); }, 10000);
  }
  EXPECT_TRUE(waitFor([&] { return link->getInternalStates() == kError; }));
  EXPECT_EQ(link->causeText(), L"CAUSE_TIMEOUT");
  stop = true;
  proxy.join();
  // At 0, 0, 1, 3, 7 and 15 s; the next would come after the limit.
  EXPECT_LE(connections.load(), 6);
  EXPECT_GE(connections.load(), 3);
  ::close(listener);
}

TEST_F(TcpLinkTest, ALinkThroughSquidCarriesCommandsAndClosesItsProxyConnection) {
  zvtest::HttpProxy squid;
  ASSERT_TRUE(squid.startSquid("127.0.25.201", 3128, zvtest::HttpProxy::AUTH_BASIC, "alice", "secret"));
  zvtest::EchoNodeProcess peer;
  ASSERT_TRUE(peer.start("127.0.25.203", 25203));
  start("127.0.25.202", 25202,
        zvtest::text("PROXYIP", "127.0.25.201") + zvtest::dword("PROXYPORT", 3128) + zvtest::text("PROXYUSER", "alice") +
            zvtest::text("PROXYPASSWORD", "secret"));
  ProbeLink* link = keep(links->createLink(rs, addr("127.0.25.203", 25203), P2PLink::LINK_TCP, 0, 0, &activeUp));
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(waitFor([&] { return link->getInternalStates() == kNormal; }, 20000)) << squid.accessLog();
  TransportLayer* tunnel = link->getTransportLayer();
  ASSERT_NE(tunnel, nullptr);
  EXPECT_NE(tunnel->getCarrier_tl(), tunnel);

  // A test request to the far node and its answer, both CmdTest, through the link.
  CmdTest* request = new CmdTest();
  request->setPurpose(CmdTest::PURPOSE_ECHO);
  request->setRequestID(CommandManager::instance()->increase());
  ASSERT_NE(CommandManager::instance()->sendCommand(request, link, nullptr), -1);
  EXPECT_EQ(NetworkUtil::waitingCommandResponse(request, 0), 1);
  EXPECT_EQ(request->getResponseState(), 2);
  request->release();
  EXPECT_EQ(zvtest::socketsConnectedTo("127.0.25.201", 3128), 1);

  link->close_tl();
  EXPECT_TRUE(waitFor([&] { return !inTable(link); }));
  // Squid logs a tunnel when it ends.
  EXPECT_TRUE(waitFor(
      [&] { return squid.accessLog().find("CONNECT 127.0.25.203:25203 alice") != std::string::npos; }))
      << squid.accessLog();
  EXPECT_TRUE(waitFor([&] { return zvtest::socketsConnectedTo("127.0.25.201", 3128) == 0; }));
}

TEST_F(TcpLinkTest, ARefusedConnectEndsTheLink) {
  start("127.0.19.30", 19030);
  // Nothing listens there: refused at once, or reported by the connection
  // right after; either way no link is left.
  P2PLink* link = links->createLink(rs, addr("127.0.19.31", 19031), P2PLink::LINK_TCP, 0, 0, nullptr);
  if (link == nullptr) {
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_ACE);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10061);
    return;
  }
  ProbeLink* probe = keep(link);
  EXPECT_TRUE(waitFor([&] { return probe->getInternalStates() == kError; }));
  EXPECT_EQ(probe->causeText(), L"CAUSE_SOCKET_CLOSE");
  EXPECT_TRUE(waitFor([&] { return !inTable(probe); }));
}
