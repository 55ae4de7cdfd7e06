/*
 * Drives the process-wide task list through its public calls and compares the stored records, the
 * console dump, the notices posted to listeners and the stop that a removal sends to the seeding
 * and relay objects. The fixture starts the message manager before the task list and ends the task
 * list first, because removals hand work to message threads. Notices and stops therefore arrive
 * later than the call that caused them, so the tests poll with waitFor before they compare. Dump
 * text is caught by a ConsoleCapture, whose scope decides which calls a check covers.
 */
#include <gtest/gtest.h>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <cstdlib>
#include <memory>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/SourcePointSeam.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ThreadRole.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleCapture.h"
#include "common/FakeSourcePoints.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace {

using P2P::Switch::DistTaskInfo;
using P2P::Switch::DistTaskManager;
using P2P::System::MessageManager;

const char* const kFile = "0123456789abcdef0123456789abcdef01234567";  // 40 characters
const char* const kLive = "0a1b2c3d-0000-1111-2222-333344445555";      // 36 characters

// Collects the messages a listener receives.
class Listener : public P2P::System::MessageHandler {
 public:
  // Holds copies of a notice's fields, so the notice itself can be freed as soon as it has been
  // read.
  struct Got {
    unsigned int type;
    std::string uuid;
    std::wstring text;
  };
  void onMessage(P2P::System::Message* msg) override {
    // The parameter is an untyped pointer and is cast without a look at the type, so this handler
    // may be hooked up only to senders that post an ErrHookMsg.
    DistTaskManager::ErrHookMsg* notice = static_cast<DistTaskManager::ErrHookMsg*>(msg->parameter);
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    got_.push_back(Got{msg->type, notice->uuid, notice->text});
    // The receiver owns the notice and frees it after copying. With two listeners hooked up, each
    // must be sent its own object, or the second delete would hit freed memory.
    delete notice;
  }
  // Returns a copy made under the lock, so the test thread can walk it while a message thread
  // appends.
  std::vector<Got> got() {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    return got_;
  }

 private:
  ACE_Thread_Mutex lock_;
  std::vector<Got> got_;
};

class DistTaskManagerTest : public ::testing::Test {
 protected:
  // Fixing the zone at UTC makes the add time of 32887 seconds print as 09:08:07 on any machine.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The two calls report success differently: the message manager with 1, the task list with 0.
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    tasks = DistTaskManager::instance();
    ASSERT_EQ(tasks->init(), 0);
  }
  void TearDown() override {
    // fini waits for a stop still on the message loop; only then may the
    // seeding side it calls last go.
    tasks->fini();
    // Listeners are deregistered while the manager still runs but deleted only after its fini, so
    // a message thread still delivering cannot call into a freed listener.
    for (Listener* l : listeners) MessageManager::instance()->deRegisterHandler(l->getMsgHandle());
    MessageManager::instance()->fini();
    for (Listener* l : listeners) delete l;
    // The controller was given a bare pointer, so it is cleared before the seed is destroyed.
    // Tests that made no seed pass through here too; resetting an empty pointer does nothing.
    P2P::Switch::DistController::instance()->setDistSeed(nullptr);
    seed_.reset();
    // The seed's start spawned the start and stop threads: they end here,
    // while ACE still stands, not in a singleton's teardown at exit.
    P2P::Switch::DistSPStartStopManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }
  // A seeding side on the distribution controller, kept until the task list has ended.
  P2P::Switch::DistSeed& seedOnController() {
    // The fixture keeps ownership and the controller gets the plain pointer. TearDown takes it
    // back after the task list has ended.
    seed_.reset(new P2P::Switch::DistSeed());
    P2P::Switch::DistController::instance()->setDistSeed(seed_.get());
    return *seed_;
  }
  std::unique_ptr<P2P::Switch::DistSeed> seed_;
  // Gives the record a fixed add time, so the dump lines can be compared literally.
  static DistTaskInfo task(const char* uuid, const char* owner = "admin") {
    DistTaskInfo t;
    t.uuid = uuid;
    t.owner = owner;
    t.added = ACE_Time_Value(3600 * 9 + 60 * 8 + 7);  // 09:08:07
    return t;
  }
  // Registers a listener and then hooks its handle to the task list. The fixture owns the listener
  // and frees it in TearDown, so a test must not delete the returned pointer.
  Listener* listen() {
    Listener* l = new Listener;
    EXPECT_EQ(MessageManager::instance()->registerHandler(l), 0);
    listeners.push_back(l);
    tasks->addErrHookMsgH(l->getMsgHandle());
    return l;
  }
  // Moves on by one character after a hit, so overlapping hits count as well: "aa" is found twice
  // in "aaa".
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  DistTaskManager* tasks = nullptr;
  std::vector<Listener*> listeners;
};

// A duplicate add returns 1 instead of 0 and leaves the stored owner "first" alone. The dump is
// still printed, and from the record passed in, which is why "By:second" shows up although it was
// not stored.
TEST_F(DistTaskManagerTest, AddingTwiceKeepsTheFirstRecordAndStillPrints) {
  zvtest::ConsoleCapture console;
  EXPECT_EQ(tasks->addTask(task(kFile, "first")), 0);
  EXPECT_EQ(tasks->addTask(task(kFile, "second")), 1);
  DistTaskInfo got;
  ASSERT_EQ(tasks->getTaskInfo(kFile, got, false), 0);
  EXPECT_EQ(got.owner, "first");
  EXPECT_EQ(got.state, DistTaskInfo::STATE_ADDED);
  EXPECT_EQ(count(console.text(), "  ***add task***"), 2u);
  EXPECT_NE(console.text().find("By:second"), std::string::npos);
}

// Nothing is added here, so each call has to report -1 for the missing record.
TEST_F(DistTaskManagerTest, UnknownUuidsChangeNothing) {
  DistTaskInfo got;
  EXPECT_EQ(tasks->setTaskProgress(kFile, 3271, L"x"), -1);
  EXPECT_EQ(tasks->setFileInfo(kFile, L"a.bin", 5), -1);
  EXPECT_EQ(tasks->getTaskInfo(kFile, got, true), -1);
  EXPECT_EQ(tasks->removeTask(kFile, 3275, L"x"), -1);
}

// Code 3280 puts the record in the downloaded state and prints the OK line. A later 3271 takes it
// back to running, with the start time of the first report kept.
TEST_F(DistTaskManagerTest, DownloadOkThenALaterReportRunsAgainWithTheFirstStart) {
  zvtest::ConsoleCapture console;
  ASSERT_EQ(tasks->addTask(task(kFile)), 0);
  ASSERT_EQ(tasks->setTaskProgress(kFile, 3280, L"done"), 0);
  DistTaskInfo got;
  ASSERT_EQ(tasks->getTaskInfo(kFile, got, false), 0);
  EXPECT_EQ(got.state, DistTaskInfo::STATE_DOWNLOADED);
  EXPECT_EQ(got.code, 3280);
  EXPECT_EQ(got.message, L"done");
  const ACE_Time_Value firstStart = got.started;
  EXPECT_NE(firstStart, ACE_Time_Value::zero);
  EXPECT_EQ(count(console.text(), "  ***download OK***"), 1u);

  // Without moving the clock, a start time wrongly stamped again could equal the first one, and
  // the comparison below would prove nothing.
  zv::platform::advanceClock(5000);
  // A null text is stored as an empty one; it replaces "done" instead of leaving it in place.
  ASSERT_EQ(tasks->setTaskProgress(kFile, 3271, nullptr), 0);
  ASSERT_EQ(tasks->getTaskInfo(kFile, got, false), 0);
  EXPECT_EQ(got.state, DistTaskInfo::STATE_RUNNING);
  EXPECT_EQ(got.code, 3271);
  EXPECT_EQ(got.message, L"");
  EXPECT_EQ(got.started, firstStart);
  // Still one: the second report must not print the OK line again.
  EXPECT_EQ(count(console.text(), "  ***download OK***"), 1u);
}

// Removal takes the record out of the list, so a late progress report, a lookup and a second
// removal all get -1. The copy taken earlier is a separate object and does not keep the record
// alive.
TEST_F(DistTaskManagerTest, ProgressAfterRemovalIsRefused) {
  ASSERT_EQ(tasks->addTask(task(kFile)), 0);
  DistTaskInfo copy;
  ASSERT_EQ(tasks->getTaskInfo(kFile, copy, false), 0);
  EXPECT_EQ(tasks->removeTask(kFile, 3280, nullptr), 0);
  EXPECT_EQ(tasks->setTaskProgress(kFile, 3271, nullptr), -1);
  EXPECT_EQ(tasks->getTaskInfo(kFile, copy, false), -1);
  EXPECT_EQ(tasks->removeTask(kFile, 3280, nullptr), -1);
}

TEST_F(DistTaskManagerTest, FileInfoNameAndLength) {
  zvtest::FakeSourcePoints points;
  P2P::Switch::SourcePointAccess::Facts facts;
  // The role is not part of the task passed to addTask; the 5 expected at the end comes from the
  // facts of this fake source point.
  facts.roleCode = 5;
  points.add(kFile, facts);
  ASSERT_EQ(tasks->addTask(task(kFile)), 0);
  ASSERT_EQ(tasks->setFileInfo(kFile, L"report.pdf", 123456), 0);
  // A length of 0 counts as unknown: the name is replaced, while the 123456 from the call before
  // stays.
  ASSERT_EQ(tasks->setFileInfo(kFile, L"report 2.pdf", 0), 0);
  DistTaskInfo got;
  ASSERT_EQ(tasks->getTaskInfo(kFile, got, false), 0);
  EXPECT_EQ(got.name, L"report 2.pdf");
  EXPECT_EQ(got.fileLen, 123456u);
  EXPECT_EQ(got.role, 5);
}

// Which removals reach the listeners, and with which message.
TEST_F(DistTaskManagerTest, RemovalNoticesToEveryListener) {
  struct Case {
    uint32_t code;
    const wchar_t* text;
    unsigned int message;  // 0: nothing posted
  };
  // The text matters as well as the code: 3275 with "no space" posts a failure notice, the same
  // code with a null text posts nothing. Codes 3280 and 3274 stay silent even with a text.
  const Case cases[] = {
      {3275, L"no space", DistTaskManager::MSG_TASK_FAILED},  {3275, nullptr, 0},
      {3280, L"done", 0},
      {4212, L"stopped", DistTaskManager::MSG_TASK_STOPPED}, {3311, L"gone", DistTaskManager::MSG_TASK_STOPPED},
      {4208, L"a", DistTaskManager::MSG_TASK_STOPPED},       {4209, L"b", DistTaskManager::MSG_TASK_STOPPED},
      {4210, L"c", DistTaskManager::MSG_TASK_STOPPED},       {3274, L"d", 0},
  };
  Listener* a = listen();
  Listener* b = listen();
  // Total notices per listener so far, since the listeners are not cleared between rows. Over the
  // table it runs 1, 1, 1, 2, 3, 4, 5, 6, 6.
  size_t expected = 0;
  for (const Case& c : cases) {
    // The same uuid can be added in each row with result 0 because the removal of the row before
    // took it out.
    ASSERT_EQ(tasks->addTask(task(kFile)), 0);
    ASSERT_EQ(tasks->removeTask(kFile, c.code, c.text), 0);
    if (c.message != 0) ++expected;
    SCOPED_TRACE(c.code);
    // In a silent row this holds at once, as the total has not grown. The exact size check after
    // it, in this row or a later one, is what catches a notice too many.
    ASSERT_TRUE(zvtest::waitFor([&] { return a->got().size() >= expected && b->got().size() >= expected; }));
    for (Listener* l : {a, b}) {
      std::vector<Listener::Got> got = l->got();
      ASSERT_EQ(got.size(), expected);
      if (c.message == 0) continue;
      EXPECT_EQ(got.back().type, c.message);
      EXPECT_EQ(got.back().uuid, kFile);
      EXPECT_EQ(got.back().text, c.text);
    }
  }
  // A notice never posted late.
  zv::platform::sleepMs(50);
  EXPECT_EQ(a->got().size(), expected);
  std::set<uint32_t> hooks;
  tasks->getErrHookMsgH(hooks);
  // Handles stay hooked up after notices have been sent; the set holds both, without regard to
  // order.
  EXPECT_EQ(hooks, (std::set<uint32_t>{a->getMsgHandle(), b->getMsgHandle()}));
}

// Removal stops the task in the relay and seeding objects, on a message-manager
// thread; three codes also drop its data.
TEST_F(DistTaskManagerTest, RemovalReachesTheStopPath) {
  P2P::Switch::DistSeed& seed = seedOnController();
  // The relay is made; its periodic task finds no pool here, which these cases do not need.
  P2P::Switch::DistController::instance()->initDistRelay();
  P2P::Switch::DistRelay* relay = P2P::Switch::DistController::instance()->getDistRelay();
  ASSERT_NE(relay, nullptr);
  const struct {
    uint32_t code;
    bool drop;
  } cases[] = {{3309, true}, {3274, true}, {3279, true}, {3280, false}, {3275, false}};
  // Stops the relay should have recorded so far. Its list grows over the loop, so the wait and the
  // size check compare with the running total.
  size_t n = 0;
  for (const auto& c : cases) {
    // The seeding side forgets the seed source point it started when the stop reaches it.
    ASSERT_EQ(seed.receiveStartRequest(kFile, 1).getErrorCode(), 0);
    ASSERT_EQ(tasks->addTask(task(kFile)), 0);
    ASSERT_EQ(tasks->removeTask(kFile, c.code, nullptr), 0);
    ++n;
    ASSERT_TRUE(zvtest::waitFor([&] { return !seed.isSPStartedSeed(kFile); })) << c.code;
    // The seeding side and the relay hear of the stop one after the other.
    ASSERT_TRUE(zvtest::waitFor([&] { return relay->finishedCalls().size() >= n; })) << c.code;
    std::vector<P2P::Switch::DistRelay::FinishedCall> calls = relay->finishedCalls();
    ASSERT_EQ(calls.size(), n);
    EXPECT_EQ(calls.back().uuid, kFile);
    // The relay is told "not completed" in all rows, 3280 included. What varies with the code is
    // the drop flag: true for 3309, 3274 and 3279.
    EXPECT_FALSE(calls.back().completed);
    EXPECT_EQ(calls.back().dropData, c.drop) << c.code;
    EXPECT_TRUE(calls.back().onMessageLoop);
  }
  // An unknown uuid is stopped all the same.
  EXPECT_EQ(tasks->removeTask(kLive, 3309, nullptr), -1);
  // The call returned -1 for want of a record, yet the relay's count still goes from 5 to 6.
  EXPECT_TRUE(zvtest::waitFor([&] { return relay->finishedCalls().size() == n + 1; }));
}

// Removing the background task returns 0 but keeps its record, now marked removed. No stop goes to
// the relay and no notice to the listener, although 3275 with a text would post one for an
// ordinary task.
TEST_F(DistTaskManagerTest, BackgroundTaskStaysAndIsNeverStopped) {
  P2P::Switch::DistSeed& seed = seedOnController();
  // The relay is made; its periodic task finds no pool here, which these cases do not need.
  P2P::Switch::DistController::instance()->initDistRelay();
  P2P::Switch::DistRelay* relay = P2P::Switch::DistController::instance()->getDistRelay();
  ASSERT_NE(relay, nullptr);
  // A baseline, so the check does not depend on what the relay has recorded before.
  const size_t before = relay->finishedCalls().size();
  Listener* l = listen();
  const std::string background = DistTaskManager::BACKGROUND_UUID;
  ASSERT_EQ(background.size(), 40u);
  ASSERT_EQ(tasks->addTask(task(background.c_str())), 0);
  // Begins after the add, so the searches below see no output of addTask.
  zvtest::ConsoleCapture console;
  EXPECT_EQ(tasks->removeTask(background.c_str(), 3275, L"x"), 0);
  DistTaskInfo got;
  ASSERT_EQ(tasks->getTaskInfo(background.c_str(), got, true), 0);
  EXPECT_EQ(got.state, DistTaskInfo::STATE_REMOVED);
  EXPECT_NE(console.text().find(" seed background task "), std::string::npos);
  EXPECT_EQ(console.text().find("task removed"), std::string::npos);
  // There is no event to wait for when nothing should happen; the pause gives a stray stop or
  // notice time to turn up.
  zv::platform::sleepMs(50);
  EXPECT_EQ(relay->finishedCalls().size(), before);
  EXPECT_TRUE(l->got().empty());
}

// The 40-character uuid is cut to its first five characters and dots. The 36-character one and the
// short "abc" are printed whole, so a small length alone does not cause the cut.
TEST_F(DistTaskManagerTest, UuidsShortenedInTheDump) {
  const struct {
    const char* uuid;
    const char* shown;
  } cases[] = {{kFile, " 01234... "}, {kLive, " 0a1b2c3d-0000-1111-2222-333344445555 "}, {"abc", " abc "}};
  for (const auto& c : cases) {
    // A fresh capture for each row, so a match cannot come from the line of an earlier one.
    zvtest::ConsoleCapture console;
    ASSERT_EQ(tasks->addTask(task(c.uuid)), 0);
    EXPECT_NE(console.text().find(c.shown), std::string::npos) << console.text();
  }
}

TEST_F(DistTaskManagerTest, DumpLinesGolden) {
  zvtest::FakeSourcePoints points;
  P2P::Switch::SourcePointAccess::Facts facts;
  facts.roleCode = 6;
  SourceStream* stream = new SourceStream();
  // Speeds are shown in units of 1024 and rounded down: 204800 gives 200k, and 31743, one short of
  // 31 * 1024, gives 30k.
  stream->setDownSpeed(204800);
  stream->setUploadSpeed(10240 * 3 + 1023);
  // The progress lines show what the buffer holds; these lines once pinned
  // "got:0" there, the count no statistics read filled.
  points.add(kFile, facts, stream).heldBytes = 1024 * 1024 + 1023;
  stream->release();
  P2P::Switch::SourcePointSeam::Hooks hooks;
  // Supplies the "Node:7" of the dump lines; any other uuid would show 0.
  hooks.nodeSize = [](const std::string& uuid) -> uint32_t { return uuid == kFile ? 7 : 0; };
  P2P::Switch::SourcePointSeam::setHooks(hooks);
  P2P::Switch::testing::holdSourcePoint(kFile);

  DistTaskInfo t = task(kFile, "admin");
  t.name = L"b\u00e9n\u00e9fice.zip";
  // The 5 extra bytes must vanish in the division: 2097157 / 1024 prints as 2048k.
  t.fileLen = 2048 * 1024 + 5;
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(tasks->addTask(t), 0);
    // Right after the add, the role, held bytes and speeds still print as 0, although the source
    // point already has values for them. The node count is filled in, and there is no start time.
    EXPECT_EQ(console.text(),
              "\nSP:1_0 01234... b\u00e9n\u00e9fice.zip state:0/0 got:0/2048k disc:0"
              "\n Node:7 DS:0k US:0k lnk:0 add:09:08:07 By:admin  ***add task***\n");
  }
  {
    zvtest::ConsoleCapture console;
    // The first progress report moves the state from 0 to 1 and brings in role 6, the speeds and
    // the held bytes, where 1024 * 1024 + 1023 prints as 1024k. The start time comes from the
    // clock, so a pattern is used from here on.
    ASSERT_EQ(tasks->setTaskProgress(kFile, 3272, L"42%"), 0);
    DistTaskInfo got;
    ASSERT_EQ(tasks->getTaskInfo(kFile, got, false), 0);
    // links: the stream counts its command links, none here, and none buffered.
    const std::regex line(
        "\nSP:1_6 01234\\.\\.\\. b\u00e9n\u00e9fice\\.zip state:1/3272 got:1024/2048k disc:0"
        "\n Node:7 DS:200k US:30k lnk:0 add:09:08:07 start:[0-9]{2}:[0-9]{2}:[0-9]{2} By:admin 42%\n");
    // The pattern must match the whole text, so it also shows that getTaskInfo with false printed
    // nothing.
    EXPECT_TRUE(std::regex_match(console.text(), line)) << console.text();
  }
  {
    zvtest::ConsoleCapture console;
    // Removal prints state 3 and adds a finish time after the start time.
    ASSERT_EQ(tasks->removeTask(kFile, 3275, L"failed"), 0);
    const std::regex line(
        "\nSP:1_6 01234\\.\\.\\. b\u00e9n\u00e9fice\\.zip state:3/3275 got:1024/2048k disc:0"
        "\n Node:7 DS:200k US:30k lnk:0 add:09:08:07 start:[0-9:]{8} fini:[0-9:]{8} By:admin failed"
        "  \\*{9}task removed\\*{9}\n");
    EXPECT_TRUE(std::regex_match(console.text(), line)) << console.text();
  }
  // The held source point and the hooks are set through static calls and outlive this test's
  // locals, so both are put back for the tests that follow.
  P2P::Switch::testing::holdSourcePoint(nullptr);
  P2P::Switch::SourcePointSeam::setHooks(P2P::Switch::SourcePointSeam::Hooks());
}

// With console mode on, all four calls must stay silent, among them the 3280 report that otherwise
// prints its OK line.
TEST_F(DistTaskManagerTest, NothingPrintedInConsoleMode) {
  zvtest::ConsoleCapture console;
  P2P::Util::ZVApp::setConsole(true);
  ASSERT_EQ(tasks->addTask(task(kFile)), 0);
  ASSERT_EQ(tasks->setTaskProgress(kFile, 3280, L"x"), 0);
  DistTaskInfo got;
  ASSERT_EQ(tasks->getTaskInfo(kFile, got, true), 0);
  ASSERT_EQ(tasks->removeTask(kFile, 3280, nullptr), 0);
  // The flag belongs to the application, not to the fixture, so it is switched back here; left on,
  // it would silence the dumps other tests look for.
  P2P::Util::ZVApp::setConsole(false);
  EXPECT_EQ(console.text(), "");
}

}  // namespace
