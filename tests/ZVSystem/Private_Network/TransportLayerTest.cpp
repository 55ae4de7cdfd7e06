#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/ZVSystem.h"
#include "platform/Clock.h"
#include "common/StubTransport.h"

using namespace P2P::Network;

namespace {

// The smallest transport: only what the base decides is looked at.
class FakeTransport : public zvtest::StubTransport {
 public:
  FakeTransport() {}
  explicit FakeTransport(TransportLayerCallBack* cb) : StubTransport(cb) {}
  void createdAt(const ACE_Time_Value& t) { m_created = t; }
};

// Overrides nothing but what it must.
class PlainCallBack : public TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block*, TransportLayer*, ACE_INET_Addr*) override { return 0; }
  const char* getInstanceName() override { return "PlainCallBack"; }
  int close(TransportLayer*) override { return 0; }
  void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) override {}
  int do_error(TransportLayer*, P2P::System::ErrorCode) override { return 0; }
};

class OneWay : public Command {
 public:
  std::string comments() override { return "OneWay"; }
  uint16_t getChild() override { return 0; }
  void encoded_subclass(XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return true; }
};

struct Seen {
  Command* command = nullptr;
  TransportLayer* from = nullptr;
  ACE_INET_Addr* peer = nullptr;
  int calls = 0;
};
Seen g_seen;

int recordCommand(Command* command, TransportLayer* from, ACE_INET_Addr* peer) {
  g_seen.command = command;
  g_seen.from = from;
  g_seen.peer = peer;
  ++g_seen.calls;
  return 7;
}

class TransportLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override {
    TransportLayerCallBack::setCommandHandler(nullptr);
    P2P::System::ZVSystem::fini();
  }
};

}  // namespace

TEST_F(TransportLayerTest, NewTransportStartsShortLivedAndNotConnected) {
  PlainCallBack cb;
  FakeTransport plain;
  FakeTransport withCallBack(&cb);
  EXPECT_EQ(plain.getCallBack(), nullptr);
  EXPECT_EQ(withCallBack.getCallBack(), &cb);
  for (FakeTransport* t : {&plain, &withCallBack}) {
    EXPECT_EQ(t->aliveType(), TransportLayer::ALIVE_SHORT);
    EXPECT_EQ(t->getConState(), TransportLayer::STATE_NOT_CONNECTED);
    EXPECT_EQ(t->last_error(), 0u);
  }
  plain.set_last_error_tl(10054);
  EXPECT_EQ(plain.last_error(), 10054u);
  FakeTransport copy(plain);
  EXPECT_EQ(copy.getID(), plain.getID());
  EXPECT_EQ(copy.last_error(), 10054u);
}

TEST_F(TransportLayerTest, DefaultConstructedTransportsGetConsecutiveIds) {
  FakeTransport a;
  FakeTransport b;
  EXPECT_EQ(b.getID(), a.getID() + 1);
}

// The age check reads the core's clock; the test moves it instead of waiting.
TEST_F(TransportLayerTest, ShortLivedConnectionTimesOutAfter300Seconds) {
  FakeTransport shortLived;
  FakeTransport longLived;
  longLived.aliveType(TransportLayer::ALIVE_LONG);
  // Both are made at the same instant of the core's clock.
  longLived.createdAt(shortLived.getCreateTime());

  zv::platform::advanceClock(299 * 1000);
  EXPECT_FALSE(shortLived.isShortConnectionTimeOut());
  EXPECT_FALSE(longLived.isShortConnectionTimeOut());

  zv::platform::advanceClock(2 * 1000);
  EXPECT_TRUE(shortLived.isShortConnectionTimeOut());
  EXPECT_FALSE(longLived.isShortConnectionTimeOut());

  shortLived.aliveType(TransportLayer::ALIVE_LONG);
  EXPECT_FALSE(shortLived.isShortConnectionTimeOut());
}

TEST_F(TransportLayerTest, CreationTimeAheadOfTheClockTimesOutAtOnce) {
  FakeTransport t;
  t.createdAt(P2P::System::SystemTimer::gettimeofday() + ACE_Time_Value(10));
  EXPECT_TRUE(t.isShortConnectionTimeOut());
  t.aliveType(TransportLayer::ALIVE_LONG);
  EXPECT_FALSE(t.isShortConnectionTimeOut());
}

// A callback that keeps the base handle_command reaches the command handler
// with exactly what a transport without callback would pass.
TEST_F(TransportLayerTest, BaseHandleCommandGoesToTheCommandHandler) {
  PlainCallBack cb;
  FakeTransport from(&cb);
  ACE_INET_Addr peer(4000, "127.0.0.1");
  OneWay* command = new OneWay;

  EXPECT_EQ(cb.handle_command(command, &from, &peer), -1);  // nothing installed yet
  TransportLayerCallBack::setCommandHandler(&recordCommand);
  EXPECT_EQ(cb.handle_command(command, &from, &peer), 7);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.command, command);
  EXPECT_EQ(g_seen.from, &from);
  EXPECT_EQ(g_seen.peer, &peer);
  EXPECT_EQ(command->ref_count(), 1);  // the transport still owns its reference
  command->release();
}
