// The network controller's TCP parts: the listener's ports, the connection
// life-time check, command transports over TCP and the reactors' places.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TCPAcceptor.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/ErrorCode.h"
#include "common/EchoFamily.h"
#include "common/PlainSocket.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using P2P::Network::Command;
using P2P::Network::CommandManager;
using P2P::Network::NetworkController;
using P2P::Network::NetworkUtil;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using P2P::Network::RemoteDetail;
using P2P::Network::TCPSvcHandler;
using P2P::Network::TransportLayer;
using P2P::System::ErrorCode;
using namespace zvtest;

namespace {

class ListenerController : public NetworkController {
 public:
  using NetworkController::startListener;
  // Forgets the listener, as if it had never opened.
  void dropAcceptor() {
    P2P::Network::TCPAcceptor* acceptor = acceptor_.exchange(nullptr);
    acceptor->handle_close();
    delete acceptor;
  }
  int listeningPort() {
    ACE_INET_Addr addr;
    P2P::Network::TCPAcceptor* acceptor = acceptor_;
    return acceptor != nullptr && acceptor->getLocalAddress_tl(addr) == 1 ? addr.get_port_number() : -1;
  }
};

}  // namespace

TEST(NetworkControllerTcpListener, ARetryTakes80Then8080Then443ThenTheGivenPort) {
  NodeDir dir(section("Network") + text("LOCALIP", "127.0.16.30") + dword("TCPPORT", 7000));
  // Something else holds 8080 on this address: that retry fails.
  int holder = listenOn("127.0.16.30", 8080);
  ASSERT_GE(holder, 0);
  {
    ListenerController ctl;
    Proto_Addr local;
    RemoteDetail detail;
    ASSERT_EQ(ctl.initNodeInformation(local, detail), 1);
    ASSERT_EQ(ctl.initParameter(local, detail), 1);
    NodeInformation* node = NodeInformation::instance();

    ASSERT_EQ(ctl.startListener(-1), 1);
    EXPECT_EQ(ctl.listeningPort(), 7000);
    EXPECT_EQ(ctl.getTCPAcceptor()->aliveType(), TransportLayer::ALIVE_LONG);
    EXPECT_EQ(ctl.getTCPAcceptor()->getTLType(), TransportLayer::TYPE_TCP_LISTENER);
    // While it listens a start changes nothing.
    EXPECT_EQ(ctl.startListener(5000), 1);
    EXPECT_EQ(ctl.listeningPort(), 7000);

    struct Step {
      int result;
      int port;  // listening afterwards, -1 none
    } steps[] = {{1, 80}, {-1, -1}, {1, 443}, {1, 5000}, {1, 5000}};
    for (const Step& s : steps) {
      if (ctl.getTCPAcceptor() != nullptr) ctl.dropAcceptor();
      EXPECT_EQ(ctl.startListener(5000), s.result) << s.port;
      EXPECT_EQ(ctl.listeningPort(), s.port);
      EXPECT_EQ(ctl.getTCPAcceptor() != nullptr, s.result == 1);
      if (s.result == 1) {
        EXPECT_EQ(node->getLocalTCPPort(), s.port);
      }
    }
    // It accepts on the address it was given.
    int client = zvtest::connectTo("127.0.16.30", 5000);
    EXPECT_GE(client, 0);
    ::close(client);
  }
  ::close(holder);
}

TEST(NetworkControllerTcpLifeTime, AShortLivedConnectionGoesAfter300SecondsALongLivedOneStays) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.16.8", 7000));
  int listener = listenOn("127.0.16.9", 7001);
  ConnectionRecorder shortRec, longRec;
  TCPSvcHandler* shortLived = nodeConnect("127.0.16.9", 7001, &shortRec);
  TCPSvcHandler* longLived = nodeConnect("127.0.16.9", 7001, &longRec);
  ASSERT_NE(shortLived, nullptr);
  ASSERT_NE(longLived, nullptr);
  longLived->aliveType(TransportLayer::ALIVE_LONG);
  int shortPeer = acceptOne(listener);
  int longPeer = acceptOne(listener);

  struct Step {
    uint64_t advanceMs;
    bool shortOpen;
  } steps[] = {{0, true}, {299000, true}, {2000, false}};
  for (const Step& s : steps) {
    zv::platform::advanceClock(s.advanceMs);
    node.ctl->checkConnectionLifeTime();
    if (s.shortOpen) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(shortLived->getConState(), TransportLayer::STATE_CONNECTED) << s.advanceMs;
    } else {
      EXPECT_TRUE(waitFor([&] { return shortRec.state == TransportLayer::STATE_CLOSED; })) << s.advanceMs;
    }
    EXPECT_EQ(longLived->getConState(), TransportLayer::STATE_CONNECTED) << s.advanceMs;
  }
  EXPECT_TRUE(peerClosed(shortPeer));
  EXPECT_FALSE(peerClosed(longPeer, 200));

  shortLived->release_ref();
  longLived->close_tl();
  longLived->release_ref();
  EXPECT_TRUE(waitFor([&] { return shortRec.closes == 1 && longRec.closes == 1; }));
  ::close(shortPeer);
  ::close(longPeer);
  ::close(listener);
}

// The stop closes the connections still open, one it made and one it
// took, instead of waiting for them to go by themselves.
TEST(NetworkControllerTcpStop, AStopWithOpenConnectionsEndsWithinTwoSeconds) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.16.80", 7000));
  int listener = listenOn("127.0.16.81", 7001);
  ConnectionRecorder outRec;
  TCPSvcHandler* out = nodeConnect("127.0.16.81", 7001, &outRec);
  ASSERT_NE(out, nullptr);
  out->aliveType(TransportLayer::ALIVE_LONG);
  int outPeer = acceptOne(listener);
  int in = connectTo("127.0.16.80", 7000, "127.0.16.81");
  ASSERT_GE(in, 0);
  // A moment for the node's listener to take it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  node.stop();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(tookMs, 2000);
  EXPECT_TRUE(peerClosed(outPeer, 1000));
  EXPECT_TRUE(peerClosed(in, 1000));
  out->release_ref();
  ::close(outPeer);
  ::close(in);
  ::close(listener);
}

TEST(NetworkControllerTcpTransport, ACommandTransportIsANewShortLivedTcpConnection) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.16.20", 7000));
  std::vector<Proto_Addr> rs;
  TransportLayer* transport = node.ctl->getCommandTransportLayer(rs, ACE_INET_Addr(7000, "127.0.16.20", AF_INET),
                                                                 false, true);
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->getTLType(), TransportLayer::TYPE_TCP);
  EXPECT_EQ(transport->aliveType(), TransportLayer::ALIVE_SHORT);
  EXPECT_EQ(transport->getConState(), TransportLayer::STATE_CONNECTED);

  EchoLog log;
  EchoCmd* request = new EchoCmd("over tcp", &log);
  request->setRequestID(CommandManager::instance()->increase());
  ASSERT_EQ(CommandManager::instance()->sendCommand(request, transport, nullptr), 1);
  EXPECT_TRUE(waitFor([&] { return log.responses == 1; }));
  EXPECT_EQ(log.lastAnswerId.load(), request->getRequestID());
  request->release();
  transport->release_ref();
}

TEST(NetworkControllerTcpTransport, ThroughAProxyThatIsNotThereThereIsNoTransport) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.16.26", 7000, text("PROXYIP", "127.0.16.27") + dword("PROXYPORT", 3128)));
  std::vector<Proto_Addr> rs;
  ErrorCode::setLastErrorCode(0, 0);
  // The tunnel's connect is refused: the wait ends at once, not after its minute.
  EXPECT_EQ(node.ctl->getCommandTransportLayer(rs, ACE_INET_Addr(7000, "127.0.16.26", AF_INET), false, true), nullptr);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_ACE);
}

// Every reactor place but the listener's holds a connection that answers;
// the next connection is closed by the node.
TEST(NetworkControllerTcpPlaces, HoldsAConnectionInEveryPlaceOfItsReactors) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.16.40", 7000));
  const int kPlaces = NetworkController::REACTOR_NUMBER * NetworkController::HANDLERS_PER_REACTOR - 1;
  std::vector<int> clients;
  for (int i = 0; i < kPlaces; ++i) {
    int fd = zvtest::connectTo("127.0.16.40", 7000, "127.0.16.41");
    ASSERT_GE(fd, 0) << i;
    clients.push_back(fd);
    ASSERT_TRUE(echoOverPlainSocket(fd, static_cast<uint32_t>(i + 1), "p")) << i;
  }
  int extra = zvtest::connectTo("127.0.16.40", 7000, "127.0.16.41");
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(peerClosed(extra));
  ::close(extra);
  // A place given back takes the next connection again.
  ::close(clients.back());
  clients.pop_back();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int again = zvtest::connectTo("127.0.16.40", 7000, "127.0.16.41");
  EXPECT_TRUE(echoOverPlainSocket(again, 99999, "again"));
  ::close(again);
  for (int fd : clients) ::close(fd);
}

// Accepted connections that have brought no whole frame ("idle") hold
// reactor places without being peers: they go after 30 s, one address holds
// at most 64 of them, and a new connection takes the place of the oldest idle
// one when every place is booked.
TEST(NetworkControllerTcpIdle, AnAcceptedConnectionWithoutAFrameGoesAfter30SecondsOneThatSpokeStays) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.91.1", 7000));
  int idle = zvtest::connectTo("127.0.91.1", 7000, "127.0.91.2");
  int spoke = zvtest::connectTo("127.0.91.1", 7000, "127.0.91.2");
  ASSERT_GE(idle, 0);
  ASSERT_GE(spoke, 0);
  ASSERT_TRUE(echoOverPlainSocket(spoke, 1, "hello"));
  // Half a frame is not a frame.
  ASSERT_TRUE(writeAll(idle, std::string("\x01\x00", 2)));

  struct Step {
    uint64_t advanceMs;
    bool idleOpen;
  } steps[] = {{0, true}, {29000, true}, {2000, false}};
  for (const Step& s : steps) {
    zv::platform::advanceClock(s.advanceMs);
    node.ctl->checkConnectionLifeTime();
    if (s.idleOpen) {
      EXPECT_FALSE(peerClosed(idle, 200)) << s.advanceMs;
    } else {
      EXPECT_TRUE(peerClosed(idle)) << s.advanceMs;
    }
    EXPECT_FALSE(peerClosed(spoke, 50)) << s.advanceMs;
  }
  EXPECT_TRUE(echoOverPlainSocket(spoke, 2, "still"));
  ::close(idle);
  ::close(spoke);
}

TEST(NetworkControllerTcpIdle, OneAddressHoldsAtMost64IdleConnections) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.91.10", 7000));
  std::vector<int> idle;
  for (int i = 0; i < NetworkController::IDLE_PER_SOURCE; ++i) {
    int fd = zvtest::connectTo("127.0.91.10", 7000, "127.0.91.11");
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // Opened in turn on the listener's thread: the echo proves every one
  // before it has been booked.
  int other = zvtest::connectTo("127.0.91.10", 7000, "127.0.91.12");
  ASSERT_TRUE(echoOverPlainSocket(other, 1, "other"));

  int over = zvtest::connectTo("127.0.91.10", 7000, "127.0.91.11");
  ASSERT_GE(over, 0);
  EXPECT_TRUE(peerClosed(over));
  for (size_t i = 0; i < idle.size(); ++i) EXPECT_FALSE(peerClosed(idle[i], 0)) << i;
  // Another address is not held to the first one's count.
  int fromOther = zvtest::connectTo("127.0.91.10", 7000, "127.0.91.12");
  EXPECT_TRUE(echoOverPlainSocket(fromOther, 2, "fresh"));
  // One of them speaking frees a place among the idle ones.
  ASSERT_TRUE(echoOverPlainSocket(idle[0], 3, "peer"));
  int next = zvtest::connectTo("127.0.91.10", 7000, "127.0.91.11");
  EXPECT_TRUE(echoOverPlainSocket(next, 4, "next"));
  for (int fd : idle) ::close(fd);
  for (int fd : {over, other, fromOther, next}) ::close(fd);
}

TEST(NetworkControllerTcpIdle, WhenEveryPlaceIsBookedANewConnectionReplacesTheOldestIdleOne) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.91.20", 7000));
  const int kPlaces = NetworkController::REACTOR_NUMBER * NetworkController::HANDLERS_PER_REACTOR - 1;
  std::vector<int> idle;
  for (int i = 0; i < kPlaces; ++i) {
    // Spread over addresses, under each address's own limit.
    const std::string from = "127.0.91." + std::to_string(30 + i / NetworkController::IDLE_PER_SOURCE);
    int fd = zvtest::connectTo("127.0.91.20", 7000, from.c_str());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // The link's peer finds a place, and the oldest idle connection gave it.
  int peer = zvtest::connectTo("127.0.91.20", 7000, "127.0.91.21");
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(echoOverPlainSocket(peer, 1, "link"));
  EXPECT_TRUE(peerClosed(idle[0]));
  EXPECT_FALSE(peerClosed(idle.back(), 0));
  for (int fd : idle) ::close(fd);
  ::close(peer);
}
