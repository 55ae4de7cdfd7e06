#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/CommandSlot.h"
#include "Private_Network/Slot.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/Message.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/HeldClock.h"
#include "common/LogCapture.h"
#include "common/StubTransport.h"
#include "common/EchoFamily.h"
#include "common/TestSlot.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using zvtest::waitFor;

namespace {

// A received packet with payload bytes, as the socket builds it.
UDPPackageV5* packet(const std::string& payload, unsigned char err = 0) {
  ACE_Message_Block* mb = new ACE_Message_Block(payload.size() + 1);
  std::memcpy(mb->wr_ptr(), payload.data(), payload.size());
  mb->wr_ptr(payload.size());
  UDPPackageV5* p = new UDPPackageV5(3, 4, err);
  p->setData(mb, false);
  return p;
}

size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string encodedEcho(uint32_t requestId, const std::string& payload) {
  zvtest::EchoCmd* e = new zvtest::EchoCmd(payload);
  e->setType(Command::TYPE_REQUEST);
  e->setRequestID(requestId);
  ACE_Message_Block mb(64);
  EXPECT_TRUE(e->encoded(&mb));
  e->release();
  std::string out;
  for (ACE_Message_Block* b = &mb; b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  if (mb.cont() != nullptr) mb.cont()->release();
  mb.cont(nullptr);
  return out;
}

// Holds a message thread inside its own message until opened: with one loop
// thread, packets queued meanwhile all meet the slot's next turn.
class LoopGate : public P2P::System::MessageHandler {
 public:
  LoopGate() { MessageManager::instance()->registerHandler(this); }
  ~LoopGate() {
    open();
    MessageManager::instance()->deRegisterHandler(getMsgHandle());
  }
  // Returns once the loop thread is held.
  bool hold() {
    if (MessageManager::instance()->postMessage(getMsgHandle(), 1, nullptr) < 0) return false;
    return waitFor([&] { return inside_.load(); });
  }
  void open() { open_ = true; }
  void onMessage(P2P::System::Message*) override {
    inside_ = true;
    while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> inside_{false};
  std::atomic<bool> open_{false};
};

// Counts the delivery turns of the command slot.
class CountingCommandSlot : public CommandSlot {
 public:
  using CommandSlot::CommandSlot;
  void handleSlotMessage(P2P::System::Message* msg) override {
    ++turns;
    CommandSlot::handleSlotMessage(msg);
  }
  std::atomic<int> turns{0};
};

class SlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    mm = MessageManager::instance();
    ASSERT_EQ(CommandManager::instance()->ini(2), 1);
    zvtest::EchoFamily::reset();
    zvtest::EchoFamily::registerFactory();
  }
  void TearDown() override {
    CommandManager::instance()->fini();
    mm->fini();
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  MessageManager* mm = nullptr;
};

}  // namespace

TEST_F(SlotTest, OneTurnDeliversEveryQueuedPacketInOrder) {
  zvtest::TestSlot slot;
  // Queued before the loop runs: the first packet posts the one turn.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(slot.putUDPPackage(packet(std::string(1, 'a' + i), i == 9 ? 129 : 0)), 1);
  EXPECT_EQ(slot.queuedBytes(), 10u);
  ASSERT_EQ(mm->ini(2), 1);
  ASSERT_TRUE(waitFor([&] { return slot.count == 10; }));
  EXPECT_EQ(slot.turns, 1);
  std::vector<std::pair<unsigned char, std::string>> got = slot.received();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i].second, std::string(1, 'a' + i));
  EXPECT_EQ(got[9].first, 129);
  EXPECT_EQ(slot.queuedBytes(), 0u);

  // An empty queue posts again for the next packet.
  EXPECT_EQ(slot.putUDPPackage(packet("")), 1);
  ASSERT_TRUE(waitFor([&] { return slot.count == 11; }));
  EXPECT_EQ(slot.turns, 2);
}

TEST_F(SlotTest, FullQueueDropsTheNextPacketAndKeepsItsContent) {
  zvtest::TestSlot slot;
  const std::string chunk(64 * 1024, 'q');
  for (int i = 0; i < 16; ++i) ASSERT_EQ(slot.putUDPPackage(packet(chunk)), 1);
  EXPECT_EQ(slot.queuedBytes(), Slot::HIGH_WATER_MARK);
  {
    zvtest::LogCapture log;
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(slot.putUDPPackage(packet("x")), -1);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 26);
    EXPECT_NE(log.text().find("[ Slot::putUDPPackage]enqueue failed"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("discarding data"), std::string::npos);
  }
  EXPECT_EQ(slot.queuedBytes(), Slot::HIGH_WATER_MARK);
  EXPECT_EQ(slot.queuedPackets(), 16u);
  ASSERT_EQ(mm->ini(1), 1);
  ASSERT_TRUE(waitFor([&] { return slot.count == 16; }));
  for (const auto& r : slot.received()) EXPECT_EQ(r.second, chunk);
}

TEST_F(SlotTest, EmptyPacketsCountInTheQueueBound) {
  zvtest::TestSlot slot;
  size_t accepted = 0;
  while (slot.putUDPPackage(packet("")) == 1) ++accepted;
  EXPECT_EQ(accepted, Slot::HIGH_WATER_MARK / 4);
}

TEST_F(SlotTest, TwentyCommandsAreHandledInFourTurnsOfFive) {
  zvtest::StubTransport socket(TransportLayer::TYPE_UDP);
  socket.result = 1;
  CountingCommandSlot slot(&socket);
  for (uint32_t id = 1; id <= 20; ++id) {
    UDPPackageV5* p = packet(encodedEcho(id, "hi"));
    p->getPeerAddress().set(static_cast<u_short>(4000), "127.0.17.9", 1, AF_INET);
    ASSERT_EQ(slot.putUDPPackage(p), 1);
  }
  std::atomic<int> fromPeer{0};
  socket.onSend = [&](Command* cmd, ACE_INET_Addr* to) {
    if (to != nullptr && to->get_port_number() == 4000 && cmd->getType() == Command::TYPE_RESPONSE) ++fromPeer;
  };
  ASSERT_EQ(mm->ini(1), 1);
  ASSERT_TRUE(waitFor([&] { return socket.sends == 20; }));
  EXPECT_EQ(zvtest::EchoFamily::requests, 20);
  EXPECT_EQ(fromPeer, 20);
  EXPECT_EQ(slot.turns, 4);
  // Undecodable payloads and bare heads are dropped without a command, both
  // in the one turn they are queued for.
  LoopGate gate;
  ASSERT_TRUE(gate.hold());
  ASSERT_EQ(slot.putUDPPackage(packet("not a command")), 1);
  ASSERT_EQ(slot.putUDPPackage(packet("")), 1);
  gate.open();
  ASSERT_TRUE(waitFor([&] { return slot.turns == 5 && slot.queuedPackets() == 0; }));
  EXPECT_EQ(zvtest::EchoFamily::requests, 20);
  mm->fini();  // no turn runs while the slot goes
}

TEST_F(SlotTest, RefusedTurnIsPostedAgainByTheNextPacket) {
  zvtest::TestSlot slot;
  // Fill the message queue so that the turn of the first packet is refused.
  int posted = 0;
  while (mm->postMessage(slot.getHandlerId(), 1, nullptr) == 1) ++posted;
  ASSERT_GT(posted, 0);
  EXPECT_EQ(slot.putUDPPackage(packet("first")), 1);
  ASSERT_EQ(mm->ini(1), 1);
  ASSERT_TRUE(waitFor([&] { return slot.turns >= posted; }, 30000));
  EXPECT_EQ(slot.count, 0);  // no turn for it yet
  EXPECT_EQ(slot.putUDPPackage(packet("second")), 1);
  ASSERT_TRUE(waitFor([&] { return slot.count == 2; }));
  EXPECT_EQ(slot.received()[0].second, "first");
}

// Records overlap: a packet queued while a turn is still delivering must wait
// for that turn, never run beside it on another loop thread.
class SlowSlot : public zvtest::TestSlot {
 public:
  int handleUDPPackage(unsigned char errorNum, ACE_Message_Block* data) override {
    int now = ++inside;
    if (now > most) most = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int rc = TestSlot::handleUDPPackage(errorNum, data);
    --inside;
    return rc;
  }
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
};

TEST_F(SlotTest, PacketsArrivingDuringATurnWaitForIt) {
  SlowSlot slot;
  ASSERT_EQ(mm->ini(4), 1);
  const int n = 60;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(slot.putUDPPackage(packet(std::to_string(i))), 1);
    if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(waitFor([&] { return slot.count == n; }));
  EXPECT_EQ(slot.most, 1);
  std::vector<std::pair<unsigned char, std::string>> got = slot.received();
  for (int i = 0; i < n; ++i) EXPECT_EQ(got[i].second, std::to_string(i));
}

// A flood of junk to slot 0 is logged as the decoder's lines for a sender's
// first datagram and then one count per period, not a line a datagram; a
// good command from the same sender is still handled, and another sender's
// first junk is logged in full.
TEST_F(SlotTest, AJunkFloodIsLoggedAsACountPerPeriodNotALineADatagram) {
  zvtest::HeldClock held;
  zvtest::StubTransport socket(TransportLayer::TYPE_UDP);
  socket.result = 1;
  CommandSlot slot(&socket);
  // The turns run here, on the test thread, whose log is captured; the loop
  // thread only takes the posted turns, for a slot it no longer knows.
  ASSERT_EQ(mm->ini(1), 1);
  slot.deRegister();
  P2P::System::Message turn;
  turn.type = Slot::MSG_SLOT_TURN;
  turn.parameter = nullptr;
  const std::string good = encodedEcho(7, "hi");
  // A table of junk kinds: garbage, a command cut short, a command of no family.
  const std::string junk[] = {"not a command", good.substr(0, good.size() - 2), std::string("\x01\x02\x03", 3)};
  auto put = [&](const std::string& payload, const char* from) {
    UDPPackageV5* p = packet(payload);
    p->getPeerAddress().set(static_cast<u_short>(4000), from, 1, AF_INET);
    ASSERT_EQ(slot.putUDPPackage(p), 1);
    slot.handleSlotMessage(&turn);
  };

  zvtest::LogCapture log;
  const int kFlood = 100000;
  for (int i = 0; i < kFlood; ++i) put(junk[i % 3], "127.0.17.9");
  EXPECT_LT(lines(log.text()), 100u) << log.text().substr(0, 2000);
  EXPECT_NE(log.text().find("[CommandFactory::decoded]A error package."), std::string::npos) << log.text();

  put(good, "127.0.17.9");
  EXPECT_EQ(zvtest::EchoFamily::requests, 1);

  const size_t before = log.text().size();
  put(junk[0], "127.0.17.10");
  EXPECT_NE(log.text().find("[CommandFactory::decoded]A error package.", before), std::string::npos);

  zv::platform::advanceClock(LogTally::PERIOD_MS);
  put(junk[0], "127.0.17.9");
  // The count covers the flood after the first, and the one just sent.
  const std::string count = "[CommandSlot::handleSlotMessage]" + std::to_string(kFlood) +
                            " undecodable datagrams from 127.0.17.9 in 10 s";
  EXPECT_EQ(occurrences(log.text(), count), 1u) << log.text().substr(log.text().size() > 2000 ? log.text().size() - 2000 : 0);
}

// A full queue drops every datagram of a flood; its line goes out once a
// period with the count of what it dropped since.
TEST_F(SlotTest, AFullQueueLogsItsDropsAsACountPerPeriod) {
  zvtest::HeldClock held;
  zvtest::TestSlot slot;
  const std::string chunk(64 * 1024, 'q');
  for (int i = 0; i < 16; ++i) ASSERT_EQ(slot.putUDPPackage(packet(chunk)), 1);
  zvtest::LogCapture log;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(slot.putUDPPackage(packet("x")), -1);
  EXPECT_EQ(occurrences(log.text(), "discarding data"), 1u) << log.text().substr(0, 2000);
  zv::platform::advanceClock(LogTally::PERIOD_MS);
  ASSERT_EQ(slot.putUDPPackage(packet("x")), -1);
  EXPECT_EQ(occurrences(log.text(), "discarding data"), 2u);
  EXPECT_EQ(occurrences(log.text(), "[ Slot::putUDPPackage]1000 datagrams discarded in 10 s"), 1u) << log.text();
}
