/*
 * Drives a P2PLink, through the TestLink subclass, by calling its state, send, receive, close and
 * error entry points directly against stubs. The fixture brings up the message and command
 * managers before a test and takes them down afterwards, so a link has to be released inside the
 * test body. What is sent on a link goes down into a StubTransport; what the transport hands in
 * goes up to an Upper callback or, without one, a command goes to the command manager. State
 * changes also post work to message threads, which is why results are awaited with waitFor. Time
 * is moved by advancing the platform clock.
 */
#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/P2PLinkSmartPt.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using zvtest::CountingLinkManager;
using zvtest::StubTransport;
using zvtest::TestLink;
using zvtest::waitFor;

namespace {

// ACE_INET_Addr takes the port before the ip; this puts the ip first, as in the "ip:port" texts
// the tests compare with.
ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

// waitFor can show that a count is reached, but not that it stays there. A pause followed by a
// second look is how the tests check that nothing more arrives from a message thread.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// The switch layer's side of a link: records what the link passes up.
class Upper : public TransportLayerCallBack {
 public:
  // The 7 differs from the link's own answer of 1, so a test can tell that the link returned the
  // callback's value. The block stays with the caller, which may have it on the stack.
  int handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr*) override {
    dataFrom = from;
    dataBytes += data != nullptr ? static_cast<int>(data->length()) : 0;
    return 7;
  }
  // 8 against the 5 of Probe::do_request: the result alone shows which of the two a command
  // reached.
  int handle_command(Command*, TransportLayer* from, ACE_INET_Addr*) override {
    commandFrom = from;
    return 8;
  }
  const char* getInstanceName() override { return "Upper"; }
  int close(TransportLayer*) override { return 1; }
  // Takes the same lock as seen(), so a report from a message thread can't change the list while
  // it is being copied.
  void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE state) override {
    std::lock_guard<std::mutex> g(lock);
    states.push_back(state);
  }
  int do_error(TransportLayer*, ErrorCode) override { return 1; }
  // Returns a copy, which stays stable for the comparison after the lock is dropped.
  std::vector<int> seen() {
    std::lock_guard<std::mutex> g(lock);
    return states;
  }

  std::mutex lock;
  std::vector<int> states;
  // These are written without the lock: the tests that read them call the link's handle_data and
  // handle_command on their own thread, and the link calls up before it returns.
  TransportLayer* dataFrom = nullptr;
  TransportLayer* commandFrom = nullptr;
  int dataBytes = 0;
};

// A header-only request that notes the transport it was handed.
class Probe : public Command {
 public:
  explicit Probe(uint8_t type, uint32_t id) {
    setCommandID(CMD_PRE_SWITCH, 100);
    setType(type);
    // The request id is what pairs an answer with its request, so two probes meant to match must
    // be given the same one.
    setRequestID(id);
  }
  std::string comments() override { return "Probe"; }
  uint16_t getChild() override { return 0; }
  void encoded_subclass(XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return true; }
  int do_request(TransportLayer* tl, ACE_INET_Addr*) override {
    requestFrom = tl;
    return 5;
  }
  // Called on the request that was matched, not on the answer, so the count has to be read from
  // the command that was sent.
  int do_response(Command*, TransportLayer*, ACE_INET_Addr*) override {
    ++responses;
    return 1;
  }
  TransportLayer* requestFrom = nullptr;
  std::atomic<int> responses{0};
};

class P2PLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    mm = MessageManager::instance();
    // A failed ASSERT returns from SetUp, and gtest then leaves out the test body but still runs
    // TearDown.
    ASSERT_EQ(mm->ini(2), 1);
    ASSERT_EQ(CommandManager::instance()->ini(2), 1);
    manager = new CountingLinkManager();
    manager->ini();
    rs = {Proto_Addr()};
    rs[0].setAddr("127.0.18.9:6666:6666");
  }
  // Messages such as MSG_LINK_CLOSED go to the manager, so it is deleted only after mm->fini(),
  // when the message side has been shut down.
  void TearDown() override {
    manager->fini();
    CommandManager::instance()->fini();
    mm->fini();
    delete manager;
    P2P::System::ZVSystem::fini();
  }

  // The link starts with a reference count of 1, which belongs to the caller. It is given back
  // with release_ref(), never with delete, since a message thread may still be running the link's
  // svc().
  TestLink* newLink(TransportLayerCallBack* cb = nullptr, P2PLink::CREATEMODEL model = P2PLink::MODEL_ACTIVE) {
    return new TestLink(rs, model, manager, cb);
  }

  // Callers first set the last error to 0, 0; otherwise a value left by an earlier call could
  // satisfy the check.
  static void expectLastError(int type, int code) {
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), type);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), code);
  }

  MessageManager* mm = nullptr;
  CountingLinkManager* manager = nullptr;
  // The server list serves both to build links and to look up per-server values of a
  // NodeInformation, such as getRemoteIntIP(rs), so both sides must use the same list.
  std::vector<Proto_Addr> rs;
};

}  // namespace

// From a fresh link (STATE_INIT, connection state 0) through a path of states:
// the connection state after each step and the state changes the callback saw.
TEST_F(P2PLinkTest, StateTableDerivesConnectionStateAndNotifiesOnChange) {
  struct Case {
    std::vector<unsigned short> path;
    int conState;
    std::vector<int> notified;
  };
  // State 1000 gives connection state 1, 2000 gives 2 and the others used here give 0. A
  // notification is due only when that derived value changes: {1000, 1010} runs 0, 1, 0 and
  // reports 1, 0, while {1, 2} stays at 0 and reports nothing. {2000, 1000} reports just 2,
  // because the error state refuses the second step.
  const Case cases[] = {
      {{1000}, 1, {1}},
      {{1}, 0, {}},
      {{1, 2}, 0, {}},
      {{1000, 1}, 0, {1, 0}},
      {{1000, 1010}, 0, {1, 0}},
      {{1, 2000}, 2, {2}},
      {{1000, 2000}, 2, {1, 2}},
      {{2000, 1000}, 2, {2}},
      {{1000, 1000}, 1, {1}},
  };
  for (const Case& c : cases) {
    Upper upper;
    TestLink* link = newLink(&upper);
    EXPECT_EQ(link->getConState(), TransportLayer::STATE_NOT_CONNECTED);
    for (unsigned short s : c.path) link->setInternalStates(s);
    EXPECT_EQ(link->getConState(), c.conState);
    EXPECT_EQ(upper.seen(), c.notified);
    EXPECT_EQ(link->isNormal(), c.conState == 1);
    // upper goes out of scope at the end of this pass, so the link is made to forget it first;
    // nothing the link does while going away can then reach it.
    link->registerCallBack(nullptr);
    link->release_ref();
  }
}

TEST_F(P2PLinkTest, EveryStateChangeRunsSvcOnAMessageThread) {
  TestLink* link = newLink();
  link->setInternalStates(1);
  link->setInternalStates(1);  // no change, no message
  link->setInternalStates(1000);
  EXPECT_TRUE(waitFor([&] { return link->svcs == 2; }));
  // Reaching 2 doesn't rule out a third run caused by the repeated state 1, so the count is read
  // again after a pause.
  settle();
  EXPECT_EQ(link->svcs, 2);
  link->release_ref();
}

TEST_F(P2PLinkTest, ErrorStateIsFinalAndTheRefusalIsLogged) {
  TestLink* link = newLink();
  // The peer's id is the second number of the log prefix, after the link's own id; 77 makes it
  // recognisable there.
  link->setPeerLinkIdentity(77);
  link->setInternalStates(P2PLink::STATE_ERROR);
  std::string text;
  {
    zvtest::LogCapture log;
    link->setInternalStates(P2PLink::STATE_NORMAL);
    // The restore is refused too, but adds no log line: the captured text must equal the single
    // line about state 1000.
    link->restoreInternalStates();
    text = log.text();
  }
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_ERROR);
  const std::string expected = "[P2PLink::setInternalStates:" + std::to_string(link->getIdentity()) +
                               ":77]Can't transform states from STATE_ERROR to 1000 \n";
  EXPECT_EQ(text, expected);
  link->release_ref();
}

TEST_F(P2PLinkTest, RestoreAfterInitOneTwoReturnsToOneWithItsEntryTime) {
  TestLink* link = newLink();
  // Moves the clock away from the link's creation time, so the entry time of state 1 can't be
  // mistaken for that of STATE_INIT.
  zv::platform::advanceClock(1000);
  link->setInternalStates(1);
  const ACE_Time_Value enteredOne = link->getStateTime();
  zv::platform::advanceClock(5000);
  link->setInternalStates(2);
  EXPECT_EQ(link->getPreviousStateTime(), enteredOne);
  // The states 1 and 2 change places, but the times don't: afterwards both the state time and the
  // previous state time are the moment state 1 was entered. A time out in state 1 therefore goes
  // on counting from its first entry, the 5000 ms spent since then included.
  link->restoreInternalStates();
  EXPECT_EQ(link->getInternalStates(), 1);
  EXPECT_EQ(link->getStateTime(), enteredOne);
  EXPECT_EQ(link->getPreviousStateTime(), enteredOne);
  // Stepping back again swaps the two states once more.
  link->restoreInternalStates();
  EXPECT_EQ(link->getInternalStates(), 2);
  link->release_ref();
}

TEST_F(P2PLinkTest, StateTimeOutCountsWholeSecondsInTheState) {
  TestLink* link = newLink();
  link->setInternalStates(1);
  // 4500 ms are 4 whole seconds, which is not more than the limit of 4. With 600 ms added they are
  // 5100 ms, so 5 whole seconds, and the check turns true. A limit of n thus runs out after n + 1
  // seconds.
  zv::platform::advanceClock(4500);
  EXPECT_FALSE(link->stateTimeOutCheck(4));
  zv::platform::advanceClock(600);
  EXPECT_TRUE(link->stateTimeOutCheck(4));
  link->release_ref();
}

TEST_F(P2PLinkTest, DoErrorTable) {
  struct Case {
    int type;
    int code;
    const char* logged;
    unsigned short state;
    const wchar_t* cause;
  };
  // Type and code have to match together. 10054 counts only with type 10 and 168 only with type
  // 20; the last two rows swap the types, and the link then stays in STATE_NORMAL with no cause
  // and no log line.
  const Case cases[] = {
      {10, 10054, "is reset", P2PLink::STATE_ERROR, L"CAUSE_PEERSIDE_RESET"},
      {20, 168, "is no more slot", P2PLink::STATE_ERROR, L"CAUSE_NOMORERESOUCE"},
      {20, 20, nullptr, P2PLink::STATE_NORMAL, L"CAUSE_NON"},
      {20, 10054, nullptr, P2PLink::STATE_NORMAL, L"CAUSE_NON"},
      {10, 168, nullptr, P2PLink::STATE_NORMAL, L"CAUSE_NON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    StubTransport tl(TransportLayer::TYPE_TCP);
    tl.setAddresses(addr("127.0.18.1", 5000), addr("127.0.18.2", 6000));
    TestLink* link = newLink();
    link->setTransportLayer(&tl);
    link->setInternalStates(P2PLink::STATE_NORMAL);
    std::string text;
    {
      zvtest::LogCapture log;
      EXPECT_EQ(link->do_error(&tl, ErrorCode(c.type, c.code)), 1);
      text = log.text();
    }
    if (c.logged != nullptr) {
      EXPECT_EQ(text, "[ P2PLink::do_error:" + std::to_string(link->getIdentity()) +
                          "]Link from 127.0.18.1:5000 to 127.0.18.2:6000 " + c.logged + "\n");
      // The log line is complete when do_error returns, but the change to STATE_ERROR may come
      // later from a message thread, so it is awaited.
      EXPECT_TRUE(waitFor([&] { return link->getInternalStates() == c.state; }));
    } else {
      EXPECT_EQ(text, "");
      // An error that should be ignored gives nothing to wait for; the pause lets a wrong late
      // change show up before the state is checked.
      settle();
    }
    EXPECT_EQ(link->getInternalStates(), c.state);
    EXPECT_EQ(std::wstring(link->causeName()), c.cause);
    // Closing records a cause of its own, so it has to follow the cause check. It also detaches
    // tl, which lives on the stack of this pass.
    link->close_tl();
    link->release_ref();
  }
}

TEST_F(P2PLinkTest, SecondCloseAnswersOneAndPostsNothing) {
  StubTransport tl;
  TestLink* link = newLink();
  link->setTransportLayer(&tl);
  // One reference is the stub's own, the other is taken by the link for as long as it uses the
  // transport.
  EXPECT_EQ(tl.refs, 2u);
  // The link makes itself the transport's callback; that is how data, commands and errors from
  // below reach it.
  EXPECT_EQ(tl.getCallBack(), static_cast<TransportLayerCallBack*>(link));
  EXPECT_EQ(link->getCarrier_tl(), &tl);

  // Closing undoes all that setTransportLayer did: the transport is closed once, loses the link's
  // reference and its callback, and the link becomes its own carrier again.
  EXPECT_EQ(link->close_tl(), 1);
  EXPECT_EQ(std::wstring(link->causeName()), L"CAUSE_CLOSE");
  EXPECT_EQ(link->getConState(), TransportLayer::STATE_CLOSED);
  EXPECT_EQ(tl.closes, 1);
  EXPECT_EQ(tl.refs, 1u);
  EXPECT_EQ(tl.getCallBack(), nullptr);
  EXPECT_EQ(link->getTransportLayer(), nullptr);
  EXPECT_EQ(link->getCarrier_tl(), link);
  // The first close posts two things, a closed message to the manager and one svc run for the
  // link. Both must have arrived before the second close, or a late one could be taken for its
  // doing.
  EXPECT_TRUE(waitFor([&] { return manager->count(LinkManager::MSG_LINK_CLOSED) == 1 && link->svcs == 1; }));

  EXPECT_EQ(link->close_tl(), 1);
  settle();
  EXPECT_EQ(manager->count(LinkManager::MSG_LINK_CLOSED), 1);
  EXPECT_EQ(link->svcs, 1);
  EXPECT_EQ(tl.closes, 1);
  link->release_ref();
}

TEST_F(P2PLinkTest, SendingWithoutTransportFails) {
  TestLink* link = newLink();
  ACE_INET_Addr to = addr("127.0.18.2", 6000);
  Probe cmd(Command::TYPE_REQUEST, 1);
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(link->sendData_tl(&cmd, &to), -1);
  expectLastError(20, 20);

  ErrorCode::setLastErrorCode(0, 0);
  ACE_Message_Block block(10);
  block.wr_ptr(10);
  EXPECT_EQ(link->sendData_tl(&block, &to), -1);
  expectLastError(20, 20);

  ErrorCode::setLastErrorCode(0, 0);
  ACE_INET_Addr local;
  EXPECT_EQ(link->getLocalAddress_tl(local), -1);
  expectLastError(20, 20);
  // The queue queries don't count a missing transport as an error; they answer 0.
  EXPECT_EQ(link->getMQCount(), 0u);
  ACE_Message_Block* out = nullptr;
  EXPECT_EQ(link->getq_tl(out, nullptr), 0);

  // With a transport, a null block is refused the same way.
  StubTransport tl;
  link->setTransportLayer(&tl);
  ErrorCode::setLastErrorCode(0, 0);
  // The cast selects the overload for blocks; a bare nullptr would fit the one for commands as
  // well.
  EXPECT_EQ(link->sendData_tl(static_cast<ACE_Message_Block*>(nullptr), &to), -1);
  expectLastError(20, 20);
  // A null transport gives back the reference the link took, so the link no longer holds the stack
  // object when it goes out of scope.
  link->setTransportLayer(nullptr);
  EXPECT_EQ(tl.refs, 1u);
  link->release_ref();
}

TEST_F(P2PLinkTest, CommandsGoToThePeerAddressOnceConnected) {
  StubTransport tl;
  tl.result = 1;
  std::vector<ACE_INET_Addr> targets;
  // Stores the address by value, since the pointer need only be good during the call. A null
  // address becomes a default one, which equals neither expected target.
  tl.onSend = [&](Command*, ACE_INET_Addr* to) { targets.push_back(to != nullptr ? *to : ACE_INET_Addr()); };
  TestLink* link = newLink();
  link->setPeerAddress(addr("127.0.18.2", 6000));
  link->setTransportLayer(&tl);
  ACE_INET_Addr given = addr("127.0.18.3", 7000);
  Probe cmd(Command::TYPE_ONEWAY, 1);
  EXPECT_EQ(link->sendData_tl(&cmd, &given), 1);
  link->setInternalStates(P2PLink::STATE_NORMAL);
  EXPECT_EQ(link->sendData_tl(&cmd, &given), 1);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0], given);
  EXPECT_EQ(targets[1], addr("127.0.18.2", 6000));
  link->close_tl();
  link->release_ref();
}

TEST_F(P2PLinkTest, SendBytesReportSinceThePreviousCall) {
  StubTransport tl;
  tl.dataResult = 1;
  TestLink* link = newLink();
  link->setTransportLayer(&tl);
  auto send = [&](size_t n) {
    ACE_Message_Block* mb = new ACE_Message_Block(n);
    // Moving the write pointer makes length() equal n. The contents are left unset, as only the
    // size is counted.
    mb->wr_ptr(n);
    return link->sendData_tl(mb, nullptr);
  };
  EXPECT_EQ(send(100), 1);
  EXPECT_EQ(send(23), 1);
  // Reading resets the counter: 100 + 23 gives 123, and a second read at once gives 0.
  EXPECT_EQ(link->getSendBytes(), 123u);
  EXPECT_EQ(link->getSendBytes(), 0u);
  // A refused send counts nothing.
  tl.dataResult = -1;
  ACE_Message_Block refused(50);
  refused.wr_ptr(50);
  EXPECT_EQ(link->sendData_tl(&refused, nullptr), -1);
  EXPECT_EQ(link->getSendBytes(), 0u);

  Upper upper;
  link->registerCallBack(&upper);
  ACE_Message_Block in(40);
  in.wr_ptr(40);
  EXPECT_EQ(link->handle_data(&in, &tl, nullptr), 7);
  EXPECT_EQ(upper.dataFrom, link);
  EXPECT_EQ(link->getReceivedBytes(), 40u);
  EXPECT_EQ(link->getReceivedBytes(), 0u);
  link->registerCallBack(nullptr);
  // With no callback the link answers 1 itself, and the 40 bytes are counted all the same.
  EXPECT_EQ(link->handle_data(&in, &tl, nullptr), 1);
  EXPECT_EQ(link->getReceivedBytes(), 40u);
  link->setTransportLayer(nullptr);
  link->release_ref();
}

TEST_F(P2PLinkTest, RateOverEightMegabytesInOneIntervalDoesNotWrap) {
  StubTransport tl;
  tl.dataResult = 1;
  TestLink* link = newLink();
  link->setTransportLayer(&tl);
  link->statistics();
  zv::platform::advanceClock(10);
  link->statistics();  // starts a fresh interval
  // Nine blocks are 9437184 bytes, and times 1000 that is 9437184000. In 32 bits this would wrap
  // to 847249408, a rate of roughly 0.85 million bytes a second, far under the lower bound of
  // 8493465.
  const size_t mb = 1024 * 1024;
  for (int i = 0; i < 9; ++i) {
    ACE_Message_Block* block = new ACE_Message_Block(mb);
    block->wr_ptr(mb);
    ASSERT_EQ(link->sendData_tl(block, nullptr), 1);
  }
  ACE_Message_Block in(5000);
  in.wr_ptr(5000);
  link->handle_data(&in, &tl, nullptr);
  // The interval is the 1000 ms added here plus any real time that passes, which can only lower
  // the rate. Hence the upper bounds are exact and the lower ones leave room.
  zv::platform::advanceClock(1000);
  link->statistics();
  // 9 MB in about a second: a 32-bit product of bytes x 1000 would wrap twice.
  EXPECT_GT(link->getSendRate(), 9u * mb * 9 / 10);
  EXPECT_LE(link->getSendRate(), 9u * mb);
  EXPECT_GT(link->getReceiveRate(), 4000u);
  EXPECT_LE(link->getReceiveRate(), 5000u);
  link->setTransportLayer(nullptr);
  link->release_ref();
}

TEST_F(P2PLinkTest, NamesOfStatesAndCauses) {
  TestLink* link = newLink();
  EXPECT_EQ(std::wstring(link->stateName(0)), L"STATE_INIT");
  EXPECT_EQ(std::wstring(link->stateName(1000)), L"STATE_NORMAL");
  EXPECT_EQ(std::wstring(link->stateName(2000)), L"STATE_ERROR");
  // 1010 is accepted by setInternalStates, as the state table shows, but has no name in this
  // class.
  EXPECT_EQ(std::wstring(link->stateName(1010)), L"STATE_UNKNOWN");
  const std::pair<unsigned short, const wchar_t*> causes[] = {
      {0, L"CAUSE_NON"},          {1, L"CAUSE_CLOSE"},          {2, L"CAUSE_SOCKET_CLOSE"},
      {3, L"CAUSE_PEERSIDE_RESET"}, {4, L"CAUSE_TIMEOUT"},     {5, L"CAUSE_UUID"},
      {6, L"CAUSE_HELTHCHECK"},   {7, L"CAUSE_LINKHOLEPINGFORWARD"}, {8, L"CAUSE_CREATEPEER"},
      {9, L"CAUSE_NOMORERESOUCE"}, {10, L"CAUSE_UNKOWN"},       {65535, L"CAUSE_UNKOWN"},
  };
  // 10 is the first value after the named causes and 65535 the largest an unsigned short holds;
  // both get the fallback name.
  for (const auto& c : causes) {
    link->cause(c.first);
    EXPECT_EQ(std::wstring(link->causeName()), c.second);
  }
  link->release_ref();
}

TEST_F(P2PLinkTest, ReceivedCommandsGoUpOrToTheCommandManagerWithTheLinkAsTransport) {
  StubTransport tl;
  TestLink* link = newLink();
  link->setTransportLayer(&tl);
  Probe request(Command::TYPE_REQUEST, 9);
  // Without a callback the command manager runs the request. It is handed the link instead of tl,
  // so a reply sent on that transport goes through the link.
  EXPECT_EQ(link->handle_command(&request, &tl, nullptr), 5);
  EXPECT_EQ(request.requestFrom, link);

  Upper upper;
  link->registerCallBack(&upper);
  // Once a callback is registered it takes precedence, and the same request no longer reaches
  // do_request.
  EXPECT_EQ(link->handle_command(&request, &tl, nullptr), 8);
  EXPECT_EQ(upper.commandFrom, link);
  link->registerCallBack(nullptr);
  link->setTransportLayer(nullptr);
  link->release_ref();
}

// A request sent over the connection under a link is answered through the
// link, and one sent through the link is answered through it as well.
TEST_F(P2PLinkTest, AnswersThroughTheLinkMatchRequestsOverItsTransport) {
  StubTransport tl;
  tl.result = 1;
  TestLink* link = newLink();
  link->setTransportLayer(&tl);
  CommandManager* cm = CommandManager::instance();

  // The first pass sends directly on the stub, the second through the link. The answer comes in
  // through the link both times, so in the first pass the manager must accept an answer whose
  // transport isn't the one the request was sent on.
  for (TransportLayer* sentOn : {static_cast<TransportLayer*>(&tl), static_cast<TransportLayer*>(link)}) {
    Probe* request = new Probe(Command::TYPE_REQUEST, cm->increase());
    ASSERT_EQ(cm->sendCommand(request, sentOn, nullptr), 1);
    Probe answer(Command::TYPE_RESPONSE, request->getRequestID());
    EXPECT_EQ(link->handle_command(&answer, &tl, nullptr), 1);
    EXPECT_EQ(request->responses, 1);
    // The test's own reference is kept until here because responses is read after the request has
    // been answered.
    request->release();
  }
  link->setTransportLayer(nullptr);
  link->release_ref();
}

TEST_F(P2PLinkTest, PassivePeerIsRecordedUnderTheLinksServers) {
  for (unsigned short type : {TransportLayer::TYPE_TCP, TransportLayer::TYPE_UDP}) {
    StubTransport tl(type);
    TestLink* link = newLink(nullptr, P2PLink::MODEL_PASSIVE);
    ACE_INET_Addr peer = addr("127.0.18.5", 4321);
    // The qualified name calls the base version directly, even if TestLink overrides it.
    EXPECT_EQ(link->P2PLink::createPassiveLink(99, &tl, peer, 0x10, 3), 1);
    EXPECT_EQ(link->getPeerLinkIdentity(), 99u);
    NodeInformation node = link->getPeerNode();
    EXPECT_EQ(node.getRemoteIntIP(rs), peer.get_ip_address());
    EXPECT_EQ(node.getLocalIntIP(), peer.get_ip_address());
    EXPECT_EQ(node.getFirewallValue(rs), 0x10);
    EXPECT_EQ(node.getNATType(rs), 3);
    // Only the ports of the transport's own kind are filled in. For TCP both TCP ports are 4321
    // and both UDP ports are 0; for UDP it is the other way round.
    const bool udp = type == TransportLayer::TYPE_UDP;
    EXPECT_EQ(node.getRemoteUDPPort(rs), udp ? 4321 : 0);
    EXPECT_EQ(node.getLocalUDPPort(), udp ? 4321 : 0);
    EXPECT_EQ(node.getRemoteTCPPort(rs), udp ? 0 : 4321);
    EXPECT_EQ(node.getLocalTCPPort(), udp ? 0 : 4321);
    link->release_ref();
  }
}

TEST_F(P2PLinkTest, PeerAnswerKeepsANonZeroLinkId) {
  TestLink* link = newLink();
  EXPECT_EQ(link->onCreatP2PLinkCmdResponse(0), 1);
  EXPECT_EQ(link->getPeerLinkIdentity(), 0u);
  EXPECT_EQ(link->onCreatP2PLinkCmdResponse(4242), 1);
  // A 0 carries no id, so it doesn't overwrite the 4242 already stored.
  EXPECT_EQ(link->onCreatP2PLinkCmdResponse(0), 1);
  EXPECT_EQ(link->getPeerLinkIdentity(), 4242u);
  link->release_ref();
}

TEST_F(P2PLinkTest, DebugStringNamesModelKindAndAddresses) {
  StubTransport tl(TransportLayer::TYPE_TCP);
  tl.setAddresses(addr("127.0.18.1", 5000), addr("127.0.18.2", 6000));
  TestLink* active = newLink();
  active->setPeerAddress(addr("127.0.18.3", 7000));
  // With no transport the local part is empty and the remote part is the stored peer address. Once
  // a transport is set, this active TCP link shows the transport's two addresses, so 7000 gives
  // way to 6000.
  EXPECT_EQ(active->debugString(), L"Activate TestLink ip  >> ip 127.0.18.3:7000");
  active->setTransportLayer(&tl);
  EXPECT_EQ(active->debugString(), L"Activate TestLink ip 127.0.18.1:5000 >> ip 127.0.18.2:6000");
  active->setTransportLayer(nullptr);
  active->release_ref();

  StubTransport udp(TransportLayer::TYPE_UDP);
  udp.setAddresses(addr("127.0.18.1", 5001), addr("127.0.18.2", 6001));
  TestLink* passive = newLink(nullptr, P2PLink::MODEL_PASSIVE);
  passive->setPeerAddress(addr("127.0.18.3", 7001));
  passive->setTransportLayer(&udp);
  // For this passive UDP link the remote part is the stored 7001 and not the transport's 6001, and
  // the arrow points the other way.
  EXPECT_EQ(passive->debugString(), L"Passive TestLink ip 127.0.18.1:5001 << ip 127.0.18.3:7001");
  passive->setTransportLayer(nullptr);
  passive->release_ref();
}

TEST_F(P2PLinkTest, IdentitiesAreDistinctAndReferencesCounted) {
  const int deathsBefore = TestLink::deaths();
  TestLink* a = newLink();
  TestLink* b = newLink();
  EXPECT_NE(a->getIdentity(), b->getIdentity());
  EXPECT_EQ(a->referenceCount(), 1u);
  EXPECT_EQ(a->addref(), 2u);
  EXPECT_EQ(a->release_ref(), 1u);
  {
    // held takes over the test's reference without adding one, so a must not be released again
    // below. Copying it gives an empty pointer, which leaves a single owner and a single release.
    P2PLinkSmartPt held(a);
    P2PLinkSmartPt copy(held);
    EXPECT_EQ(held.link(), a);
    EXPECT_EQ(copy.link(), nullptr);
  }
  EXPECT_EQ(TestLink::deaths(), deathsBefore + 1);
  b->release_ref();
  EXPECT_EQ(TestLink::deaths(), deathsBefore + 2);
}

// The last reference goes on another thread while the link's own step runs;
// the step then takes and drops a reference of its own (as a request naming
// the link does). The link is freed once, after the step.
TEST_F(P2PLinkTest, AReferenceTakenByItsOwnStepWhileTheLinkDiesDoesNotFreeItTwice) {
  class SteppingLink : public TestLink {
   public:
    using TestLink::TestLink;
    // The count goes from 1 to 0 through the test's release, to 1 through addref and back to 0
    // here. That second drop to 0 must not free the link, because svc still uses it afterwards.
    int svc() override {
      entered = true;
      // Until the other thread's release has brought the count to zero.
      waitFor([&] { return referenceCount() == 0; });
      addref();
      release_ref();
      return TestLink::svc();
    }
    std::atomic<bool> entered{false};
  };
  const int deathsBefore = TestLink::deaths();
  SteppingLink* link = new SteppingLink(rs, P2PLink::MODEL_ACTIVE, manager, nullptr);
  link->setInternalStates(1);
  // Without this wait the link could be released before its step has begun, and the overlap under
  // test would never occur.
  ASSERT_TRUE(waitFor([&] { return link->entered.load(); }));
  link->release_ref();  // waits for the step to end
  EXPECT_TRUE(waitFor([&] { return TestLink::deaths() == deathsBefore + 1; }));
  // A second free would come after the first, so the count of deaths is looked at again after a
  // pause.
  settle();
  EXPECT_EQ(TestLink::deaths(), deathsBefore + 1);
}
