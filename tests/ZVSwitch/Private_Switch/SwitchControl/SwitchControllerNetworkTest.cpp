// The switch controller's services that send: commands queued until their
// transport connects, and the NAT pass-through probes, between nodes on
// 127.0.37.x of the test's process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_Switch/Cmd/CmdCheckAlive.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ThreadRole.h"
#include "common/DropNewTCP.h"
#include "common/EchoFamily.h"
#include "common/NodeSocket.h"
#include "common/PlainSocket.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using P2P::Network::TransportLayer;

namespace {

const char kNodeA[] = "6f1c2d3e-4a5b-6c7d-8e9f-0a1b2c3d4e5f";

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int i = 0; i < ms; i += 5) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

std::vector<Proto_Addr> groupOf(const char* text) {
  std::vector<Proto_Addr> rs(1);
  EXPECT_EQ(rs[0].setAddr(text), 0);
  return rs;
}

// ---- queued commands ----

TEST(QueuedCommands, SentOnceConnectedAndFailedWithTwentyWhenTheConnectionFails) {
  zvtest::TcpNode node;
  ASSERT_TRUE(node.start("127.0.37.101", 37101, zvtest::dword("UDPPORT", 37102)));
  zvtest::EchoFamily::reset();
  sw::SwitchController* controller = sw::SwitchController::instance();
  std::vector<Proto_Addr> rs = groupOf("127.0.37.109:37109:37109");

  // A null node: refused, the command stays the caller's.
  zvtest::EchoCmd* own = new zvtest::EchoCmd("kept");
  EXPECT_EQ(controller->addAsyncCmdInMap(rs, static_cast<NodeInformation*>(nullptr), own), -1);
  own->release();

  // Two listeners of the test's own: one keeps its connection, the other
  // closes it before the command could go.
  zvtest::ListeningSocket keeps("127.0.37.103");
  zvtest::ListeningSocket drops("127.0.37.104");
  static zvtest::EchoLog sentLog;
  static zvtest::EchoLog failedLog;
  zvtest::EchoCmd* queued = new zvtest::EchoCmd("queued", &sentLog);
  queued->addref();
  EXPECT_EQ(controller->addAsyncCmdInMap(rs, ACE_INET_Addr(keeps.port, "127.0.37.103", AF_INET), false, queued),
            TransportLayer::TYPE_TCP);
  int kept = zvtest::acceptOne(keeps.fd);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(controller->addAsyncCmdInMap(rs, ACE_INET_Addr(drops.port, "127.0.37.104", AF_INET), false,
                                         new zvtest::EchoCmd("lost", &failedLog)),
            TransportLayer::TYPE_TCP);
  int dropped = zvtest::acceptOne(drops.fd);
  ASSERT_GE(dropped, 0);
  ::close(dropped);
  // The node's reactor sees the close and marks the transport closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(waitFor([&] {
    controller->sendAsyncCmdInMap();
    return controller->getAsyncCmdCount() == 0;
  }));
  unsigned char type = 0;
  std::string body;
  EXPECT_TRUE(zvtest::readFrame(kept, type, body));
  EXPECT_NE(body.find("queued"), std::string::npos);
  EXPECT_NE(queued->getRequestID(), 0u) << "sent with a fresh request id";
  queued->release();
  EXPECT_EQ(sentLog.errors.load(), 0);
  EXPECT_EQ(failedLog.errors.load(), 1);
  EXPECT_EQ(failedLog.lastError.load(), 20u);
  EXPECT_EQ(failedLog.responses.load(), 0);
  ::close(kept);
}

// Queuing toward a peer whose SYNs go unanswered, on a reactor thread: the
// connect is left to the connector, so the thread goes on at once; the
// command waits for the connection, and the stop gives it up with 20.
TEST(QueuedCommands, QueuingOnAReactorThreadNeverWaitsForTheConnect) {
  if (!zvtest::DropNewTCP::usable()) GTEST_SKIP() << "needs root and nft";
  zvtest::TcpNode node;
  ASSERT_TRUE(node.start("127.0.37.121", 37121, zvtest::dword("UDPPORT", 37122)));
  zvtest::DropNewTCP silent("127.0.37.124", "37124", "sq37");
  ASSERT_TRUE(silent.ok());
  sw::SwitchController* controller = sw::SwitchController::instance();
  std::vector<Proto_Addr> rs = groupOf("127.0.37.129:37129:37129");
  static zvtest::EchoLog log;
  int result = 0;
  uint64_t tookMs = 0;
  std::thread reactor([&] {
    P2P::System::ThreadRole::mark(P2P::System::ThreadRole::ROLE_REACTOR);
    const uint64_t start = zv::platform::monotonicMs();
    result = controller->addAsyncCmdInMap(rs, ACE_INET_Addr(37124, "127.0.37.124", AF_INET), false,
                                          new zvtest::EchoCmd("silent", &log));
    tookMs = zv::platform::monotonicMs() - start;
  });
  reactor.join();
  EXPECT_EQ(result, TransportLayer::TYPE_TCP);
  EXPECT_LT(tookMs, 100u);
  controller->sendAsyncCmdInMap();
  EXPECT_EQ(controller->getAsyncCmdCount(), 1u) << "waits for its connection";
  EXPECT_EQ(log.errors.load(), 0);
  controller->finishAsyncCmds();
  EXPECT_EQ(controller->getAsyncCmdCount(), 0u);
  EXPECT_EQ(log.errors.load(), 1);
  EXPECT_EQ(log.lastError.load(), 20u);
}

// ---- NAT pass-through between two nodes ----

// What the counting handler at node B saw: family 3, id 101, no answer.
struct Probes {
  std::mutex lock;
  std::vector<std::string> senders;
  std::vector<std::string> groups;
  std::vector<uint32_t> requestIds;
  std::atomic<int> count{0};
  static Probes& get() {
    static Probes* p = new Probes();
    return *p;
  }
};

class CountedProbe : public Command {
 public:
  explicit CountedProbe(Command* received) : received_(received) {
    setCommandID(received->getIDPre(), received->getCommandID());
    setType(received->getType());
    setRequestID(received->getRequestID());
  }
  ~CountedProbe() override { received_->release(); }
  std::string comments() override { return "CountedProbe"; }
  uint16_t getChild() override { return 0; }
  void encoded_subclass(P2P::Network::XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return false; }
  int do_request(TransportLayer*, ACE_INET_Addr*) override {
    sw::CmdCheckAlive* probe = dynamic_cast<sw::CmdCheckAlive*>(received_);
    Probes& p = Probes::get();
    std::lock_guard<std::mutex> guard(p.lock);
    p.senders.push_back(probe != nullptr ? probe->getNodeUUID() : "?");
    std::vector<Proto_Addr> rs;
    if (probe != nullptr) probe->getRSVec(60081, 2012, rs);
    p.groups.push_back(P2P::Network::rsVecToKey(rs));
    p.requestIds.push_back(getRequestID());
    ++p.count;
    return 1;
  }

 private:
  Command* received_;
};

class CountingFactory : public P2P::Network::CommandFactory {
 public:
  Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                   uint16_t id) override {
    Command* cmd = real_.decoded(nodes, prefix, id);
    return cmd != nullptr ? new CountedProbe(cmd) : nullptr;
  }

 private:
  sw::CommandSwitchFactory real_;
};

TEST(NatPassThrough, FourProbesOneEveryTwentySecondsThenTheEntryIsGone) {
  zvtest::TcpNode a;
  ASSERT_TRUE(a.start("127.0.37.111", 37111, zvtest::dword("UDPPORT", 37111)));
  ASSERT_NE(a.ctl->getUDPCmdTransportLayer(), nullptr);
  // The counter takes id 101 before the switch's factory enters the family.
  P2P::Network::CommandFactory::registerFactory(P2P::Network::CMD_PRE_SWITCH, 101, new CountingFactory());
  (new sw::CommandSwitchFactory())->registerToFactory();
  P2P::Network::UDPSvcHandlerV5* b = new P2P::Network::UDPSvcHandlerV5();
  ASSERT_TRUE(zvtest::runNodeSocket(b, ACE_INET_Addr(37112, "127.0.37.112", AF_INET)));

  NodeInformation::instance()->setUUID(kNodeA);
  std::vector<Proto_Addr> rs = groupOf("127.0.37.119:37119:37119");
  sw::SwitchController* controller = sw::SwitchController::instance();
  controller->addNATPass(rs, "node-b", ACE_INET_Addr(37112, "127.0.37.112", AF_INET));
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    zv::platform::advanceClock(20001);
    controller->OCNatPassthough();
    const int expected = round < 4 ? round : 4;
    EXPECT_TRUE(waitFor([&] { return Probes::get().count.load() >= expected; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Probes::get().count.load(), expected);
    EXPECT_EQ(controller->getNATPassCount(rs, "node-b"), round < 4 ? round : -1);
  }
  {
    Probes& p = Probes::get();
    std::lock_guard<std::mutex> guard(p.lock);
    EXPECT_EQ(p.senders, std::vector<std::string>(4, kNodeA));
    EXPECT_EQ(p.groups, std::vector<std::string>(4, "127.0.37.119:37119:37119"));
    for (size_t i = 1; i < p.requestIds.size(); ++i) EXPECT_NE(p.requestIds[i], p.requestIds[i - 1]);
  }
  zvtest::stopNodeSocket(b);
}

}  // namespace
