#include <ace/INET_Addr.h>
#include <ace/OS_NS_stdlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkDeamonTimer.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/PlainSocket.h"
#include "common/RawUdp.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::MessageManager;
using P2P::System::SystemTimer;
using zvtest::dword;
using zvtest::section;
using zvtest::text;
using zvtest::waitFor;

namespace {

// The controller's protected parts, for a controller of the test's own.
class TestController : public NetworkController {
 public:
  using NetworkController::fixedPort_;
  using NetworkController::inService_;
  using NetworkController::serverText_;
};

// Ports handed to the listener steps, which all fail.
std::vector<int> g_tcpTries;
std::vector<int> g_udpTries;
int recordTCP(NetworkController&, int port) {
  g_tcpTries.push_back(port);
  return -1;
}
int recordUDP(NetworkController&, int port) {
  g_udpTries.push_back(port);
  return -1;
}

// The system timer thread, as the application object starts it.
void startSystemTimer() {
  SystemTimer* timer = SystemTimer::instance();
  timer->gettimeofday(&SystemTimer::gettimeofday);
  timer->setStartTime(SystemTimer::gettimeofday());
  ASSERT_NE(timer->getTQ().activate(), -1);
}

void stopSystemTimer() {
  SystemTimer* timer = SystemTimer::instance();
  timer->getTQ().deactivate();
  timer->getTQ().wait();
}

// A node configured by ini, whose parameters are read but nothing started.
struct ParametersOnly {
  explicit ParametersOnly(const std::string& ini) : dir(ini), owned(new TestController()), ctl(*owned) {
    Proto_Addr local;
    RemoteDetail detail;
    EXPECT_EQ(ctl.initNodeInformation(local, detail), 1);
    EXPECT_EQ(ctl.initParameter(local, detail), 1);
  }
  ~ParametersOnly() {
    owned.reset();
    P2P::System::ZVSystem::fini();
  }
  zvtest::NodeDir dir;
  std::unique_ptr<TestController> owned;
  TestController& ctl;
};

// A timer over ctl with its candidates and role taken, never ticking by itself.
std::unique_ptr<NetworkDeamonTimer> idleTimer(NetworkController& ctl) {
  std::unique_ptr<NetworkDeamonTimer> timer(new NetworkDeamonTimer(&ctl));
  timer->start();
  timer->stop();
  return timer;
}

}  // namespace

// ---- Listener retries ----

struct TakenPorts {
  const char* ip;
  unsigned short configured;
  std::vector<unsigned short> alsoTaken;
  unsigned short expected;
};

void PrintTo(const TakenPorts& c, std::ostream* os) { *os << c.ip << " gives " << c.expected; }

class ListenerRetryTest : public ::testing::TestWithParam<TakenPorts> {};

TEST_P(ListenerRetryTest, TheNodeListensOnTheFirstFreeOfTheFirewallPorts) {
  const TakenPorts& c = GetParam();
  std::vector<unsigned short> taken = c.alsoTaken;
  taken.push_back(c.configured);
  std::vector<int> tcpHeld;
  std::vector<std::unique_ptr<zvtest::RawUdp>> udpHeld;
  for (unsigned short port : taken) {
    tcpHeld.push_back(zvtest::listenOn(c.ip, port));
    ASSERT_GE(tcpHeld.back(), 0) << port;
    udpHeld.emplace_back(new zvtest::RawUdp(c.ip, port));
    ASSERT_TRUE(udpHeld.back()->ok()) << port;
  }
  {
    zvtest::NodeDir dir(section("Network") + text("LOCALIP", c.ip) + dword("TCPPORT", c.configured) +
                        dword("UDPPORT", c.configured) + text("SERVER", "127.0.16.250:6666:6666"));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    startSystemTimer();
    NetworkController* ctl = NetworkController::instance();
    ASSERT_EQ(ctl->ini(nullptr), 1);
    // The first tick comes at once, the second a second later.
    EXPECT_TRUE(waitFor([&] { return ctl->getTCPAcceptor() != nullptr && ctl->getUDPCmdTransportLayer() != nullptr; },
                        2500));
    NodeInformation* node = NodeInformation::instance();
    EXPECT_EQ(node->getLocalTCPPort(), c.expected);
    EXPECT_EQ(node->getLocalUDPPort(), c.expected);
    int probe = zvtest::connectTo(c.ip, c.expected);
    EXPECT_GE(probe, 0);
    if (probe >= 0) ::close(probe);
    ctl->fini();
    stopSystemTimer();
    MessageManager::instance()->fini();
  }
  for (int fd : tcpHeld) ::close(fd);
  P2P::System::ZVSystem::fini();
}

INSTANTIATE_TEST_SUITE_P(DaemonTimer, ListenerRetryTest,
                         ::testing::Values(TakenPorts{"127.0.19.40", 19040, {}, 80},
                                           TakenPorts{"127.0.19.41", 19041, {80, 8080}, 443}),
                         [](const ::testing::TestParamInfo<TakenPorts>& info) {
                           return "Gives" + std::to_string(info.param.expected);
                         });

TEST(DaemonTimerRetry, WithAFixedPortNothingIsRetried) {
  // Candidates far from any avoided port: every draw is an attempt.
  ParametersOnly node(section("Network") + text("LOCALIP", "127.0.19.42") + dword("FIXEDPORT", 1) +
                      dword("TCPPORT", 40000) + dword("UDPPORT", 40000) + text("SERVER", "127.0.16.250:6666:6666"));
  node.ctl.setServiceHooks(NetworkController::STEP_TCP_LISTENER, {&recordTCP, nullptr});
  node.ctl.setServiceHooks(NetworkController::STEP_UDP_LISTENER, {&recordUDP, nullptr});
  std::unique_ptr<NetworkDeamonTimer> timer = idleTimer(node.ctl);
  for (int tick = 0; tick < 3; ++tick) timer->retryListeners();
  EXPECT_TRUE(g_tcpTries.empty());
  EXPECT_TRUE(g_udpTries.empty());

  // The same node without the fixed port retries both, six times a tick.
  node.ctl.fixedPort_ = false;
  timer->retryListeners();
  EXPECT_EQ(g_tcpTries.size(), 6u);
  EXPECT_EQ(g_udpTries.size(), 6u);
}

TEST(DaemonTimerRetry, ACandidateOnAnAvoidedPortIsNoAttempt) {
  // The draws of one tick: six for TCP, then six for UDP.
  const unsigned int seed = 4242;
  unsigned int s = seed;
  int draws[12];
  for (int& d : draws) d = ACE_OS::rand_r(&s) % NetworkDeamonTimer::PORT_STEP;
  // The first TCP candidate lands on 445 (avoided); the first UDP one on
  // 65535, which is port 0 and no attempt either.
  const int tcpBase = 445 - draws[0];
  const int udpBase = 65535 - draws[6];
  ParametersOnly node(section("Network") + text("LOCALIP", "127.0.19.43") + dword("TCPPORT", tcpBase) +
                      dword("UDPPORT", udpBase) + text("SERVER", "127.0.16.250:6666:6666"));
  ASSERT_TRUE(ProtoUtil::instance()->isMMPort(445));
  node.ctl.setServiceHooks(NetworkController::STEP_TCP_LISTENER, {&recordTCP, nullptr});
  node.ctl.setServiceHooks(NetworkController::STEP_UDP_LISTENER, {&recordUDP, nullptr});
  std::unique_ptr<NetworkDeamonTimer> timer = idleTimer(node.ctl);
  timer->retryListeners(seed);

  // After the first draw the candidates stand at 445 and 65535; the later
  // draws are attempts unless they too land on an avoided port.
  std::vector<int> tcpExpected;
  std::vector<int> udpExpected;
  int tcp = 445;
  int udp = 65535;
  for (int i = 1; i < 6; ++i) {
    const int port = (tcp += draws[i]) % 65535;
    if (!ProtoUtil::instance()->isMMPort(static_cast<uint16_t>(port))) tcpExpected.push_back(port);
  }
  for (int i = 7; i < 12; ++i) {
    const int port = (udp += draws[i]) % 65535;
    if (!ProtoUtil::instance()->isMMPort(static_cast<uint16_t>(port))) udpExpected.push_back(port);
  }
  EXPECT_EQ(g_tcpTries, tcpExpected);
  EXPECT_EQ(g_udpTries, udpExpected);
  EXPECT_EQ(std::count(g_tcpTries.begin(), g_tcpTries.end(), 445), 0);
  EXPECT_EQ(std::count(g_udpTries.begin(), g_udpTries.end(), 0), 0);
  // The candidate moved on with every draw, skipped ones included.
  int tcpEnd = tcpBase;
  for (int i = 0; i < 6; ++i) tcpEnd += draws[i];
  EXPECT_EQ(timer->getTCPPortCandidate(), tcpEnd);
}

// ---- Connection life time ----

TEST(DaemonTimerLifeTime, AShortLivedConnectionIsClosedThreeHundredSecondsAfterItsCreation) {
  const char* ip = "127.0.19.44";
  int listener = zvtest::listenOn("127.0.19.45", 19045);
  ASSERT_GE(listener, 0);
  {
    zvtest::NodeDir dir(section("Network") + text("LOCALIP", ip) + dword("TCPPORT", 19044) +
                        dword("UDPPORT", 19044) + text("SERVER", "127.0.16.250:6666:6666"));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    startSystemTimer();
    NetworkController* ctl = NetworkController::instance();
    ASSERT_EQ(ctl->ini(nullptr), 1);
    TCPSvcHandler* shortLived = nullptr;
    TCPSvcHandler* longLived = nullptr;
    ACE_INET_Addr to(19045, "127.0.19.45", AF_INET);
    ASSERT_EQ(NetworkUtil::createTCPConnection(0, to, shortLived, TransportLayer::ALIVE_SHORT), 0);
    ASSERT_EQ(NetworkUtil::createTCPConnection(0, to, longLived, TransportLayer::ALIVE_LONG), 0);
    int farShort = zvtest::acceptOne(listener);
    int farLong = zvtest::acceptOne(listener);
    ASSERT_GE(farShort, 0);
    ASSERT_GE(farLong, 0);

    zv::platform::advanceClock(297000);
    // The ticks of the clock's jump and the next second's leave it open.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(shortLived->getConState(), TransportLayer::STATE_CONNECTED);
    zv::platform::advanceClock(3500);
    EXPECT_TRUE(waitFor([&] { return shortLived->getConState() == TransportLayer::STATE_CLOSED; }, 3000));
    EXPECT_TRUE(zvtest::peerClosed(farShort, 3000));
    EXPECT_EQ(longLived->getConState(), TransportLayer::STATE_CONNECTED);

    shortLived->release_ref();
    longLived->close_tl();
    longLived->release_ref();
    ctl->fini();
    stopSystemTimer();
    MessageManager::instance()->fini();
    ::close(farShort);
    ::close(farLong);
  }
  ::close(listener);
  P2P::System::ZVSystem::fini();
}

// ---- RS list ----

namespace {

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// One tick's RS step, a second after the last.
void tick(NetworkDeamonTimer& timer) {
  zv::platform::advanceClock(1001);
  timer.reloadRS();
}

std::vector<Proto_Addr> rsOf(NetworkController& ctl) {
  std::vector<Proto_Addr> list;
  ctl.getRsRdcManager()->getAllRS(true, list);
  return list;
}

}  // namespace

TEST(DaemonTimerRS, AnEmptyListIsReloadedFromTheConfigurationUntilItIsSet) {
  // No SERVER and no default list: the start leaves the RS list empty.
  ParametersOnly node(section("Network") + text("LOCALIP", "127.0.19.46"));
  std::unique_ptr<NetworkDeamonTimer> timer = idleTimer(node.ctl);
  ASSERT_EQ(node.ctl.getRsRdcManager()->getRSSize(), 0);
  {
    // Not in service yet: nothing.
    zvtest::LogCapture log;
    tick(*timer);
    EXPECT_EQ(count(log.text(), "No config RS"), 0u);
  }
  node.ctl.inService_ = true;
  {
    zvtest::LogCapture log;
    for (int i = 0; i < 3; ++i) tick(*timer);
    EXPECT_EQ(count(log.text(), "No config RS"), 3u) << log.text();
  }
  {
    // The default list when SERVER is empty, then SERVER once it is there.
    node.ctl.setDefaultRS("127.0.19.47:6001:6002;127.0.19.48:6001:6002");
    zvtest::LogCapture log;
    tick(*timer);
    EXPECT_EQ(count(log.text(), "No config RS"), 0u);
    ASSERT_EQ(rsOf(node.ctl).size(), 2u);
    EXPECT_STREQ(rsOf(node.ctl)[0].getAddrStr(), "127.0.19.47:6001:6002");

    node.ctl.getRsRdcManager()->clearRS();
    node.ctl.serverText_ = "127.0.19.49:6003:6004";
    tick(*timer);
    ASSERT_EQ(rsOf(node.ctl).size(), 1u);
    EXPECT_STREQ(rsOf(node.ctl)[0].getAddrStr(), "127.0.19.49:6003:6004");

    // Set, by the timer or anyone else: no more reloads.
    node.ctl.serverText_ = "127.0.19.50:6005:6006";
    for (int i = 0; i < 3; ++i) tick(*timer);
    ASSERT_EQ(rsOf(node.ctl).size(), 1u);
    EXPECT_STREQ(rsOf(node.ctl)[0].getAddrStr(), "127.0.19.49:6003:6004");
  }
}

TEST(DaemonTimerRS, AnRSNodeNeverReloads) {
  ParametersOnly node(section("Network") + text("LOCALIP", "127.0.19.51") + dword("ISROOT", 1));
  std::unique_ptr<NetworkDeamonTimer> timer = idleTimer(node.ctl);
  node.ctl.inService_ = true;
  node.ctl.getRsRdcManager()->clearRS();
  node.ctl.serverText_ = "127.0.19.52:6001:6002";
  zvtest::LogCapture log;
  for (int i = 0; i < 3; ++i) tick(*timer);
  EXPECT_EQ(node.ctl.getRsRdcManager()->getRSSize(), 0);
  EXPECT_EQ(count(log.text(), "No config RS"), 0u);
}
