// Session keys across nodes on 127.0.39.x: a root server (the console host
// zvcore with the RS and RDC roles and its security server), a publisher P
// (a helper process) that wraps an RC4 key for the root server and encrypts
// a buffer in the unit format, and this process as client C, which holds
// only P's wrapped key and has the root server re-wrap it.
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/GetDecrySessionKey/DecrySessionKeyManager.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/OpenSSLTool.h"
#include "common/PlainSocket.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "platform/Clock.h"

using P2P::SecurityAPI::SessionKey;
using P2P::Switch::DecrySessionKeyManager;
using P2P::Switch::SessionKeyEDcry;
using P2P::Switch::SessionKeyPtr;

namespace {

const char kRSIp[] = "127.0.39.1";
const char kRS[] = "127.0.39.1:39001:39001";
// Each case runs in a process of its own, side by side: addresses of its own.
const char kClientIp[] = "127.0.39.3";
const int kClientPort = 39003;
// No node lives there: the client's own traffic to its RS goes nowhere.
const char kNobody[] = "127.0.39.9:39009:39009";
const int kUnit = 8192;
const size_t kBufferSize = 20000;

using zvtest::dword;
using zvtest::writeNodeConfig;

std::vector<P2P::Network::Proto_Addr> listOf(const char* text) {
  std::vector<P2P::Network::Proto_Addr> out;
  std::string copy = text;
  P2P::Network::NetworkUtil::getAddrFromStr(&copy[0], out);
  return out;
}

// This process as an ordinary node on kClientIp, in its own folder, with
// the RS list rs.
class ClientNode : public ::testing::Test {
 protected:
  void startClient(const char* rs, const char* ip = kClientIp, int port = kClientPort) {
    const std::string work = dir_.file("c");
    writeNodeConfig(work, ip, port, "");
    ::setenv("ZV_KEY_DIR", (work + "/keys").c_str(), 1);
    ::setenv("ZV_DUMP_DIR", work.c_str(), 1);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, rs, media), 0);
    clientStarted_ = true;
  }
  void TearDown() override {
    if (clientStarted_) _finiP2PCore();
  }
  static SessionKeyEDcry* store() { return SessionKeyEDcry::instance(); }

  zvtest::TempDir dir_;
  bool clientStarted_ = false;
};

// The root server and the publisher's output.
class ThreeNodes : public ClientNode {
 protected:
  void SetUp() override {
    const std::string rsDir = dir_.file("rs");
    // A root server keeps its sources with the web store, whose addresses it needs (never asked here).
    writeNodeConfig(rsDir, kRSIp, 39001,
                    dword("ISROOT", 1) + dword("ISROOTDOMAIN", 1) + "[Switch]\n" +
                        zvtest::text("SourceURL", "http://127.0.39.1/source") +
                        zvtest::text("SaveSourceURL", "http://127.0.39.1/save"));
    ASSERT_TRUE(rs_.start({"/usr/bin/env", "ZV_KEY_DIR=" + rsDir + "/keys", "ZV_DUMP_DIR=" + rsDir,
                           zvtest::helperPath("../tools/zvcore"), "--workdir", rsDir, "--rs", kRS}));
    ASSERT_TRUE(rs_.waitForOutput("Root or Index Server init successfully!", 60000)) << rs_.output();
    // The root server's public key, placed where the nodes that trust it look.
    const std::string keyFile = "pki_127.0.39.1_39001_39001.der";
    const std::string key = zvtest::readFile(rsDir + "/config/" + keyFile);
    ASSERT_FALSE(key.empty());
    writeNodeConfig(dir_.file("p"), "127.0.39.2", 39002, "");
    zvtest::writeFile(dir_.file("p/config/" + keyFile), key);
    writeNodeConfig(dir_.file("c"), kClientIp, kClientPort, "");
    zvtest::writeFile(dir_.file("c/config/" + keyFile), key);

    const std::string out = dir_.file("out");
    ::mkdir(out.c_str(), 0700);
    std::string said;
    ASSERT_EQ(zvtest::runProgram("/usr/bin/env",
                                 {"ZV_KEY_DIR=" + dir_.file("p/keys"), zvtest::helperPath("session_key_publisher"),
                                  dir_.file("p"), kRS, out, std::to_string(kBufferSize), std::to_string(kUnit)},
                                 &said),
              0)
        << said;
    wrapped_ = zvtest::readFile(out + "/wrapped");
    plain_ = zvtest::readFile(out + "/plain");
    units_ = zvtest::readFile(out + "/units");
    ASSERT_EQ(plain_.size(), kBufferSize);
    ASSERT_EQ(units_.size(), 20012u);
    rsPrivateKey_ = rsDir + "/keys/lzdbysngtvblxdcdq/exchange.key";
  }
  void TearDown() override {
    ClientNode::TearDown();
    rs_.stop();
  }
  // P's buffer through key, with the CRC check.
  ::testing::AssertionResult restores(SessionKey* key) {
    if (key == nullptr) return ::testing::AssertionFailure() << "no key";
    ACE_Message_Block out(1);
    const int rc = store()->getDecryDataIntoBuffer(units_.data(), static_cast<int>(units_.size()), &out, key, kUnit,
                                                   true);
    if (rc != 0) return ::testing::AssertionFailure() << "result " << rc;
    if (std::string(out.rd_ptr(), out.length()) != plain_) return ::testing::AssertionFailure() << "other bytes";
    return ::testing::AssertionSuccess();
  }
  // Polls the uuid table every 5 ms for up to ms.
  SessionKeyPtr awaitKey(const std::string& uuid, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      SessionKeyPtr key = store()->getDecrySessionFromLocal(uuid);
      if (key != nullptr || std::chrono::steady_clock::now() >= until) return key;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  zvtest::TestProcess rs_;
  std::string wrapped_, plain_, units_, rsPrivateKey_;
};

// Holds the switch's tick (on the timer thread) while set, so what the
// queue of commands sent over TCP holds can be looked at; 5 s at most.
std::atomic<bool> g_holdTicks{false};
void holdTick(const std::string& step) {
  if (step != "tick") return;
  for (int i = 0; i < 1000 && g_holdTicks.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A node at ip:port (both ports) that takes requests and never answers:
// sees whether anything reaches it over UDP or TCP.
class SilentNode {
 public:
  SilentNode(const char* ip, int port) : text_(std::string(ip) + ":" + std::to_string(port) + ":" + std::to_string(port)) {
    udp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = zvtest::ipv4(ip, static_cast<unsigned short>(port));
    bound_ = ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    tcp_ = zvtest::listenOn(ip, static_cast<unsigned short>(port));
  }
  // Its address as a one-server list.
  std::vector<P2P::Network::Proto_Addr> list() const { return listOf(text_.c_str()); }
  ~SilentNode() {
    for (int fd : accepted_) ::close(fd);
    ::close(udp_);
    if (tcp_ >= 0) ::close(tcp_);
  }
  bool ready() const { return bound_ && tcp_ >= 0; }
  enum Arrival { NOTHING, DATAGRAM, CONNECTION_WITH_DATA, CONNECTION_ONLY };
  // What arrives within ms: a datagram, or a connection and whether bytes
  // follow on it within dataMs.
  Arrival arrival(int ms, int dataMs = 3000) {
    pollfd fds[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
    if (::poll(fds, 2, ms) <= 0) return NOTHING;
    char buf[65536];
    if (fds[0].revents & POLLIN) {
      ::recv(udp_, buf, sizeof buf, 0);
      return DATAGRAM;
    }
    const int fd = ::accept(tcp_, nullptr, nullptr);
    if (fd < 0) return NOTHING;
    accepted_.push_back(fd);
    return dataOnLastConnection(dataMs) ? CONNECTION_WITH_DATA : CONNECTION_ONLY;
  }
  // Bytes arrive on the connection accepted last within ms.
  bool dataOnLastConnection(int ms) {
    if (accepted_.empty()) return false;
    char buf[65536];
    pollfd data = {accepted_.back(), POLLIN, 0};
    return ::poll(&data, 1, ms) > 0 && ::recv(accepted_.back(), buf, sizeof buf, 0) > 0;
  }
  bool reached(int ms) { return arrival(ms) != NOTHING; }

 private:
  std::string text_;
  int udp_ = -1;
  int tcp_ = -1;
  bool bound_ = false;
  std::vector<int> accepted_;
};

}  // namespace

TEST_F(ThreeNodes, ClientGetsThePublishersKeyFromTheRootServer) {
  // Outside check first: the wrapped key opens with the root server's private key.
  zvtest::writeFile(dir_.file("wrapped"), wrapped_);
  std::string said;
  ASSERT_EQ(zvtest::openssl({"pkeyutl", "-decrypt", "-inkey", rsPrivateKey_, "-in", dir_.file("wrapped"), "-out",
                             dir_.file("raw")},
                            &said),
            0)
      << said;
  const std::string raw = zvtest::readFile(dir_.file("raw"));
  ASSERT_EQ(raw.size(), 16u);
  zvtest::writeFile(dir_.file("unit0"), units_.substr(0, kUnit));
  ASSERT_EQ(zvtest::openssl({"enc", "-d", "-rc4", "-provider", "legacy", "-provider", "default", "-K", zvtest::hex(raw),
                             "-in", dir_.file("unit0"), "-out", dir_.file("unit0.plain")},
                            &said),
            0)
      << said;
  EXPECT_EQ(zvtest::readFile(dir_.file("unit0.plain")), zvtest::unitPlain(plain_.substr(0, kUnit - 4)));

  startClient(kRS);
  const std::string uuid(40, 'a');
  ASSERT_EQ(store()->getDecrySessionFromLocal(uuid), nullptr);
  SessionKeyPtr at = store()->getDecrySession(uuid, wrapped_.data(), static_cast<int>(wrapped_.size()),
                                              SessionKey::KEY_RC4, SessionKey::MODE_CBC);
  SessionKeyPtr key = at != nullptr ? at : awaitKey(uuid, 5000);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(restores(key.get()));
  // Asked again, the stored key comes back.
  EXPECT_EQ(store()->getDecrySession(uuid, wrapped_.data(), static_cast<int>(wrapped_.size()), SessionKey::KEY_RC4,
                                     SessionKey::MODE_CBC),
            key);

  // The same through the waiting manager, for a uuid of its own.
  const std::string other(40, 'b');
  ACE_Message_Block wrapped(wrapped_.size());
  wrapped.copy(wrapped_.data(), wrapped_.size());
  DecrySessionKeyManager manager(false);
  manager.setUUID(other);
  manager.SetSessionType(SessionKey::KEY_RC4);
  manager.SetSessionMode(SessionKey::MODE_CBC);
  manager.SetSessionEncryByClientKey(&wrapped);
  EXPECT_EQ(manager.GetSessionEncryByServerKey(), &wrapped);
  DecrySessionKeyManager copy(manager);
  EXPECT_EQ(copy.RequestRSDecrySessionKey(), 0);
  EXPECT_TRUE(restores(store()->getDecrySessionFromLocal(other).get()));
}

TEST_F(ClientNode, WhatIsSentAndWaitedFor) {
  startClient(kNobody, "127.0.39.4", 39004);
  SilentNode silent("127.0.39.8", 39008);
  ASSERT_TRUE(silent.ready());
  std::vector<P2P::Network::Proto_Addr> list = silent.list();
  const std::string wrapped(128, 'w');

  {
    zvtest::LogCapture log;
    EXPECT_EQ(store()->RequestRSDecrySessionKey("u", nullptr, 128, SessionKey::KEY_RC4, SessionKey::MODE_CBC, &list,
                                                true),
              nullptr);
    EXPECT_NE(log.text().find("parameter is not enough"), std::string::npos);
  }
  {
    // Without a wrapped key or a root server the manager sends nothing either.
    DecrySessionKeyManager empty;
    zvtest::LogCapture log;
    EXPECT_EQ(empty.RequestRSDecrySessionKey(&list), -1);
    ACE_Message_Block some(8);
    some.copy("12345678", 8);
    empty.SetSessionEncryByClientKey(&some);
    std::vector<P2P::Network::Proto_Addr> none;
    EXPECT_EQ(empty.RequestRSDecrySessionKey(&none), -1);
    EXPECT_NE(log.text().find("parameter is not enough"), std::string::npos);
    EXPECT_NE(log.text().find("no RS addr"), std::string::npos);
  }
  store()->setuuidmap("stored", store()->createSessionKey(true));
  EXPECT_NE(store()->getDecrySession("stored", wrapped.data(), 128, SessionKey::KEY_RC4, SessionKey::MODE_CBC, &list),
            nullptr);
  EXPECT_FALSE(silent.reached(300)) << "a null key or a stored key sends nothing";

  // Unanswered, the request leaves nothing in the table.
  EXPECT_EQ(store()->RequestRSDecrySessionKey("asked", wrapped.data(), 128, SessionKey::KEY_RC4, SessionKey::MODE_CBC,
                                              &list, true),
            nullptr);
  EXPECT_TRUE(silent.reached(3000)) << "the request goes out";
  while (silent.reached(100)) {
  }

  // The manager waits 15000 ms of the core's clock for an answer.
  ACE_Message_Block block(wrapped.size());
  block.copy(wrapped.data(), wrapped.size());
  DecrySessionKeyManager manager(false);
  manager.setUUID("waited");
  manager.SetSessionEncryByClientKey(&block);
  std::atomic<int> result{99};
  std::thread waiter([&] { result = manager.RequestRSDecrySessionKey(&list); });
  ASSERT_TRUE(silent.reached(5000));
  // No answer: still waiting. (The request's own retries end within the
  // same 15 s of the clock, so the two limits are not told apart here.)
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(result.load(), 99) << "still waiting";
  zv::platform::advanceClock(15010);
  for (int i = 0; i < 400 && result.load() == 99; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(result.load(), 1);
  waiter.join();
  EXPECT_EQ(store()->getDecrySessionFromLocal("waited"), nullptr);
}

TEST_F(ClientNode, BehindAUDPFirewallTheRequestWaitsForTCP) {
  startClient(kNobody, "127.0.39.5", 39005);
  SilentNode silent("127.0.39.7", 39007);
  ASSERT_TRUE(silent.ready());
  std::vector<P2P::Network::Proto_Addr> list = silent.list();
  const std::string wrapped(128, 'w');
  P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
  auto request = [&](const char* uuid, bool queued) {
    return store()->RequestRSDecrySessionKey(uuid, wrapped.data(), 128, SessionKey::KEY_RC4, SessionKey::MODE_CBC,
                                             &list, queued);
  };

  // The findings toward the list hang on the outside address it reported.
  self->setRemoteIP(list, ACE_INET_Addr(static_cast<u_short>(0), "127.0.39.5", AF_INET));
  self->setFirewallValue(list, 0x00);
  ASSERT_FALSE(self->hasUDPFirewall(list));
  EXPECT_EQ(request("open", true), nullptr);
  EXPECT_EQ(silent.arrival(3000), SilentNode::DATAGRAM) << "no firewall: sent at once over UDP";
  EXPECT_EQ(P2P::Switch::SwitchController::instance()->getAsyncCmdCount(), 0u);

  self->setFirewallValue(list, 0x10);
  ASSERT_TRUE(self->hasUDPFirewall(list));
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  P2P::Switch::testing::setStepRecorder(&holdTick);
  g_holdTicks = true;
  EXPECT_EQ(request("direct", false), nullptr);
  EXPECT_EQ(controller->getAsyncCmdCount(), 0u) << "without the queued flag: sent at once";
  EXPECT_NE(silent.arrival(3000), SilentNode::NOTHING);
  EXPECT_EQ(request("queued", true), nullptr);
  EXPECT_EQ(controller->getAsyncCmdCount(), 1u);
  const SilentNode::Arrival held = silent.arrival(3000, 300);
  EXPECT_EQ(held, SilentNode::CONNECTION_ONLY) << "the request waits in the queue for the next tick";
  g_holdTicks = false;
  EXPECT_TRUE(held == SilentNode::CONNECTION_ONLY ? silent.dataOnLastConnection(3000) : held != SilentNode::NOTHING);
  for (int i = 0; i < 200 && controller->getAsyncCmdCount() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(controller->getAsyncCmdCount(), 0u);

  // The manager hands its request to the queue and waits for nothing.
  ACE_Message_Block block(wrapped.size());
  block.copy(wrapped.data(), wrapped.size());
  DecrySessionKeyManager manager;
  manager.setUUID("managed");
  manager.SetSessionEncryByClientKey(&block);
  g_holdTicks = true;
  EXPECT_EQ(manager.RequestRSDecrySessionKey(&list), 1);
  EXPECT_EQ(controller->getAsyncCmdCount(), 1u);
  g_holdTicks = false;
  EXPECT_NE(silent.arrival(5000), SilentNode::NOTHING);
  P2P::Switch::testing::setStepRecorder(nullptr);
}
