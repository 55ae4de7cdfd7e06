#include "Private_Switch/Cmd/CmdGetNodeUUID.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_System/MessageManager.h"
#include "common/TestLink.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdRelayNodeUUID.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/HeldClock.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "platform/Clock.h"

using P2P::Network::Command;
using P2P::Network::Proto_Addr;
using P2P::Switch::CdsPeerUuidManager;
using P2P::Switch::CmdGetNodeUUID;
using P2P::Switch::CmdRelayNodeUUID;

namespace {

// Node uuids travel as 20 bytes: 40 hex digits.
const std::string kSelf(40, 'a');
const std::string kAsker(40, 'b');
const std::string kTarget(40, 'c');

Proto_Addr addrOf(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

// Records what the cache sends instead of sending it; a send may be held
// until the test lets it go.
class RecordingSender : public CdsPeerUuidManager::Sender {
 public:
  std::vector<uint32_t> links;
  std::vector<uint32_t> goneLinks;

  void fixPoSLinks(std::vector<uint32_t>& out) override { out.insert(out.end(), links.begin(), links.end()); }
  bool sendOnLink(uint32_t linkId, Command* cmd) override {
    bool gone = false;
    for (uint32_t g : goneLinks) gone = gone || g == linkId;
    if (!gone) record(cmd, linkId);
    cmd->release();
    return !gone;
  }
  void sendTo(const Proto_Addr& addr, Command* cmd) override {
    (void)addr;
    record(cmd, 0);
    cmd->release();
  }

  size_t direct() {
    std::lock_guard<std::mutex> g(lock_);
    return direct_;
  }
  std::vector<uint32_t> relayedOn() {
    std::lock_guard<std::mutex> g(lock_);
    return relayed_;
  }
  void holdSends() {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = true;
  }
  void letGo() {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = false;
    cv_.notify_all();
  }
  bool waitHeld() {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_for(g, std::chrono::seconds(10), [this] { return held_; });
  }

 private:
  void record(Command* cmd, uint32_t link) {
    std::unique_lock<std::mutex> g(lock_);
    if (link == 0) {
      EXPECT_NE(dynamic_cast<CmdGetNodeUUID*>(cmd), nullptr);
      EXPECT_EQ(dynamic_cast<CmdRelayNodeUUID*>(cmd), nullptr);
      ++direct_;
    } else {
      CmdRelayNodeUUID* relay = dynamic_cast<CmdRelayNodeUUID*>(cmd);
      EXPECT_NE(relay, nullptr);
      if (relay != nullptr) {
        EXPECT_FALSE(relay->isForwarded());
        ACE_INET_Addr target;
        EXPECT_EQ(relay->getTargetAddr(target), 0);
        EXPECT_EQ(target.get_port_number(), 41742);
        EXPECT_EQ(relay->getNodeUUID(), kSelf);
      }
      relayed_.push_back(link);
    }
    held_ = true;
    cv_.notify_all();
    cv_.wait(g, [this] { return !hold_; });
  }

  std::mutex lock_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool held_ = false;
  size_t direct_ = 0;
  std::vector<uint32_t> relayed_;
};

// A request as a peer of the given protocol version sends it.
struct FromPeer : CmdGetNodeUUID {
  explicit FromPeer(uint16_t version) { setProtoVer(version); }
};

class CdsPeerUuidManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    P2P::Network::NodeInformation::instance()->setUUID(kSelf);
    CdsPeerUuidManager::instance()->clearForTesting();
    CdsPeerUuidManager::instance()->setSenderForTesting(&sender);
  }
  void TearDown() override {
    CdsPeerUuidManager::instance()->setSenderForTesting(nullptr);
    CdsPeerUuidManager::instance()->clearForTesting();
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  RecordingSender sender;
};

// Asked again only after 7 s; once the first unanswered question is over
// 15 s old it goes through at most two FixPoS links, and falls back to the
// node itself when no link carried it.
TEST_F(CdsPeerUuidManagerTest, AsksAtMostEverySevenSecondsThenThroughFixPoSLinks) {
  zvtest::HeldClock held;
  CdsPeerUuidManager* cache = CdsPeerUuidManager::instance();
  const Proto_Addr cds = addrOf("127.0.174.2:41741:41742");
  sender.links = {11, 12, 13};
  sender.goneLinks = {11};

  const struct Step {
    uint64_t advanceMs;
    size_t direct;
    std::vector<uint32_t> relayed;
  } steps[] = {
      {0, 1, {}},           // a new address: asked directly
      {6999, 1, {}},        // within 7 s: nothing
      {2, 2, {}},           // after 7 s: asked again (first question 7 s old)
      {7001, 3, {}},        // 14 s after the first: still directly
      {7001, 3, {12, 13}},  // 21 s: through two links; the gone one skipped
      {100, 3, {12, 13}},   // within 7 s of that
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.advanceMs);
    zv::platform::advanceClock(s.advanceMs);
    EXPECT_EQ(cache->getPeerUUID(cds), "");
    EXPECT_EQ(sender.direct(), s.direct);
    EXPECT_EQ(sender.relayedOn(), s.relayed);
  }

  // No link carries it: the node is asked itself.
  sender.goneLinks = {11, 12, 13};
  zv::platform::advanceClock(7001);
  EXPECT_EQ(cache->getPeerUUID(cds), "");
  EXPECT_EQ(sender.direct(), 4u);

  // A saved uuid is answered and clears the question times.
  cache->savePeerUUID(cds, kTarget);
  EXPECT_EQ(cache->getPeerUUID(cds), kTarget);
  cache->savePeerUUID(cds, kAsker);
  EXPECT_EQ(cache->getPeerUUID(cds), kAsker);
  EXPECT_EQ(sender.direct(), 4u);
}

// A question stalled in its transport holds no lock: another thread still
// stores and reads uuids meanwhile.
TEST_F(CdsPeerUuidManagerTest, NoLockIsHeldWhileAQuestionIsSent) {
  CdsPeerUuidManager* cache = CdsPeerUuidManager::instance();
  const Proto_Addr stalled = addrOf("127.0.174.3:41741:41742");
  const Proto_Addr other = addrOf("127.0.174.4:41741:41742");
  sender.holdSends();
  std::thread asker([&] { cache->getPeerUUID(stalled); });
  ASSERT_TRUE(sender.waitHeld());
  std::atomic<bool> saved{false};
  std::thread saver([&] {
    cache->savePeerUUID(other, kTarget);
    saved = cache->getPeerUUID(other) == kTarget;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!saved && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(saved.load());
  sender.letGo();
  asker.join();
  saver.join();
}

// The answerer caches the asker only for the address the request came from,
// and from version 2012; the asker caches the answer for the address it asked.
TEST_F(CdsPeerUuidManagerTest, GetNodeUUIDTeachesOnlyTheSendersOwnAddress) {
  CdsPeerUuidManager* cache = CdsPeerUuidManager::instance();
  const struct Case {
    const char* name;
    const char* declared;
    const char* from;
    uint16_t version;
    bool cached;
  } cases[] = {
      {"its own address", "127.0.174.10:41741:41742", "127.0.174.10", 2012, true},
      {"another node's address", "127.0.174.11:41741:41742", "127.0.174.12", 2012, false},
      {"version 2011", "127.0.174.13:41741:41742", "127.0.174.13", 2011, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Proto_Addr declared = addrOf(c.declared);
    cache->savePeerUUID(declared, kTarget);
    FromPeer* arrived = new FromPeer(c.version);
    arrived->setNodeAddr(declared);
    arrived->setNodeUUID(kAsker.c_str());
    arrived->setRequestID(5);
    zvtest::StubTransport wire;
    zvtest::SentCommands sent(wire);
    ACE_INET_Addr from(41742, c.from, AF_INET);
    EXPECT_EQ(arrived->do_request(&wire, &from), 1);
    arrived->release();
    EXPECT_EQ(cache->getPeerUUID(declared), c.cached ? kAsker : kTarget);
    ASSERT_EQ(sent.size(), 1u);
    Command* answer = zvtest::wireCopy(*sent.at(0).command);
    ASSERT_NE(answer, nullptr);
    CmdGetNodeUUID* got = dynamic_cast<CmdGetNodeUUID*>(answer);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getNodeUUID(), kSelf);

    // Back at the asker.
    const Proto_Addr asked = addrOf("127.0.174.20:41741:41742");
    CmdGetNodeUUID question;
    question.setDestAddr(asked);
    EXPECT_EQ(question.do_response(answer, &wire, nullptr), 0);
    EXPECT_EQ(question.getResponseState(), 2);
    EXPECT_EQ(cache->getPeerUUID(asked), kSelf);
    answer->release();
  }
}

// The target answers a forwarded question with its uuid and stores nothing
// (the requester's address is the forwarder's word); the forwarder passes the
// answer back on the link it came in on; the requester caches it; an error
// answer or none leaves the cache as it was.
TEST_F(CdsPeerUuidManagerTest, RelayedQuestionAnswersTheRequesterOnly) {
  CdsPeerUuidManager* cache = CdsPeerUuidManager::instance();
  const Proto_Addr requester = addrOf("127.0.174.30:41741:41742");
  const Proto_Addr cds = addrOf("127.0.174.31:41741:41742");

  // At the target.
  CmdRelayNodeUUID copy;
  copy.setTargetAddr(cds.getUDPAddr());
  copy.setForwarded(true);
  copy.setNodeAddr(requester);
  copy.setNodeUUID(kAsker.c_str());
  copy.setRequestID(8);
  Command* arrived = zvtest::wireCopy(copy);
  ASSERT_NE(arrived, nullptr);
  zvtest::StubTransport wire;
  zvtest::SentCommands sent(wire);
  ACE_INET_Addr from = requester.getUDPAddr();
  EXPECT_EQ(arrived->do_request(&wire, &from), 1);
  arrived->release();
  EXPECT_EQ(cache->getPeerUUID(requester), "");
  ASSERT_EQ(sent.size(), 1u);
  Command* answer = zvtest::wireCopy(*sent.at(0).command);
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(dynamic_cast<CmdRelayNodeUUID*>(answer), nullptr);
  EXPECT_EQ(dynamic_cast<CmdRelayNodeUUID*>(answer)->getNodeUUID(), kSelf);

  // At the requester: an answer of another class, then the real one.
  CmdRelayNodeUUID question;
  question.setDestAddr(cds);
  CmdGetNodeUUID otherClass;
  otherClass.setNodeUUID(kTarget.c_str());
  EXPECT_EQ(question.do_response(&otherClass, &wire, nullptr), -1);
  EXPECT_EQ(question.getResponseState(), 3);
  EXPECT_EQ(cache->getPeerUUID(cds), "");
  cache->savePeerUUID(cds, kTarget);
  EXPECT_EQ(question.do_response(&otherClass, &wire, nullptr), -1);
  EXPECT_EQ(cache->getPeerUUID(cds), kTarget);
  EXPECT_EQ(question.do_response(answer, &wire, nullptr), 0);
  EXPECT_EQ(question.getResponseState(), 2);
  EXPECT_EQ(cache->getPeerUUID(cds), kSelf);
  answer->release();
}

// The forwarder answers the request it passed on, on the link it came in
// on, to the first sender's address, once the target answers; the answer
// does not enter the forwarder's cache.
TEST_F(CdsPeerUuidManagerTest, ForwarderPassesTheTargetsAnswerBack) {
  ASSERT_EQ(P2P::System::MessageManager::instance()->ini(4), 1);
  ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(1), 1);
  zvtest::TestLink::registerKinds();
  P2P::Network::LinkManager::instance()->ini();
  std::vector<Proto_Addr> rs(1);
  rs[0].setAddr("127.0.174.251:6666:6666");
  const ACE_INET_Addr requester(41745, "127.0.174.50", AF_INET);
  P2P::Network::P2PLink* made = P2P::Network::LinkManager::instance()->createLink(
      rs, requester, P2P::Network::P2PLink::LINK_TCP, 0, 0, nullptr);
  ASSERT_NE(made, nullptr);
  zvtest::TestLink* link = static_cast<zvtest::TestLink*>(made);
  zvtest::StubTransport wire;
  zvtest::SentCommands sent(wire);
  link->setTransportLayer(&wire);
  link->setInternalStates(P2P::Network::P2PLink::STATE_NORMAL);

  const Proto_Addr cds = addrOf("127.0.174.51:41741:41742");
  CmdRelayNodeUUID* copy = new CmdRelayNodeUUID();
  copy->setDestAddr(cds);
  P2P::Switch::SwitchCmdField::ForwardedFrom from;
  from.linkID = link->getIdentity();
  from.forwarded = true;
  from.requestID = 77;
  from.sender = requester;
  copy->setForwardedFrom(from);
  CmdRelayNodeUUID* answer = new CmdRelayNodeUUID();
  answer->setType(Command::TYPE_RESPONSE);
  answer->setNodeUUID(kTarget.c_str());
  EXPECT_EQ(copy->do_response(answer, nullptr, nullptr), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.at(0).command->getRequestID(), 77u);
  CmdRelayNodeUUID* back = sent.as<CmdRelayNodeUUID>(0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getNodeUUID(), kTarget);
  EXPECT_EQ(CdsPeerUuidManager::instance()->getPeerUUID(cds), "");
  answer->release();
  copy->release();

  link->setTransportLayer(nullptr);
  link->release_ref();
  P2P::Network::LinkManager::instance()->fini();
  P2P::Network::CommandManager::instance()->fini();
  P2P::System::MessageManager::instance()->fini();
  zvtest::TestLink::unregisterKinds();
}

}  // namespace
