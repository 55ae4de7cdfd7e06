/*
 * Drives the P2PLog singleton through its log types and looks at where the records end up: the
 * error file, standard output, standard error or nowhere. A test loads its settings with
 * useWorkDir, calls init, logs through the ACE macros and calls fini on the thread that called
 * init; LogCallback::current() shows whether a callback is installed. As the singleton, the ACE
 * thread hook and the thread manager are shared by the whole process, a test has to close what it
 * opened before the next one begins.
 */
#include <ace/Log_Msg.h>
#include <ace/Thread_Hook.h>
#include <ace/Thread_Manager.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "LogTestSupport.h"
#include "Private_System/ErrorCode.h"
#include "Private_Network/QuietLog.h"
#include "Private_Util/LogCallback.h"
#include "Private_Util/P2PLog.h"

using P2P::System::ErrorCode;
using P2P::Util::LogCallback;
using P2P::Util::P2PLog;

namespace {

const int kThreads = 4;
const int kRecords = 100;

std::string errorLog(const zvtest::TempDir& dir) { return zvtest::readFile(dir.path() + "/log/logfile_error0.log"); }

// The thread number travels inside the pointer itself, so nothing is allocated or freed; number 0
// arrives as a null pointer.
ACE_THR_FUNC_RETURN worker(void* arg) {
  int n = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  for (int i = 0; i < kRecords; ++i) ACE_ERROR((LM_ERROR, "[LogTest::worker]thread %d record %d\n", n, i));
  return 0;
}

std::atomic<bool> g_ranWithoutArgument{false};

ACE_THR_FUNC_RETURN noArgument(void* arg) {
  g_ranWithoutArgument = arg == nullptr;
  return 0;
}

// Covers the threads spawned through ACE's manager; a std::thread has to be joined on its own.
void waitAceThreads() { ACE_Thread_Manager::instance()->wait(); }

}  // namespace

TEST(P2PLog, TypeZeroInstallsNothing) {
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  s.type = 0;
  zvtest::useWorkDir(dir.path(), s);
  EXPECT_TRUE(P2PLog::instance()->init(true));
  EXPECT_EQ(LogCallback::current(), nullptr);
  // Cleared first, so that the code read below must come from this fini.
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_FALSE(P2PLog::instance()->fini());
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_LOG);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), P2PLog::ACT_ERR);
}

TEST(P2PLog, RecordsOfSeveralAceThreadsShareOneFileWithHeaders) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});  // LogType absent: files
  ASSERT_TRUE(P2PLog::instance()->init(true));
  LogCallback* callback = LogCallback::current();
  ASSERT_NE(callback, nullptr);
  EXPECT_EQ(callback->getLogType(), 2);

  ACE_ERROR((LM_ERROR, "[LogTest::main]before the workers\n"));
  for (int n = 0; n < kThreads; ++n)
    ASSERT_NE(ACE_Thread_Manager::instance()->spawn(worker, reinterpret_cast<void*>(static_cast<intptr_t>(n))), -1);
  waitAceThreads();
  // The main thread is not in this count, although its record above goes to the file.
  EXPECT_EQ(callback->attachedThreads(), 0);

  EXPECT_TRUE(P2PLog::instance()->fini());
  // Closed with no thread left attached: gone, and so is its thread hook.
  EXPECT_EQ(LogCallback::current(), nullptr);
  EXPECT_EQ(ACE_Thread_Hook::thread_hook(), nullptr);
  ASSERT_NE(ACE_Thread_Manager::instance()->spawn(noArgument), -1);
  waitAceThreads();

  std::vector<std::string> got = zvtest::lines(errorLog(dir));
  // 4 threads with 100 records each and one record from the main thread: 401 lines.
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kRecords + 1));
  // Sets drop repeats, so a lost record leaves its set below 100 even if another record was
  // written twice.
  std::map<int, std::set<int>> seen;
  std::set<std::string> threadIds;
  const std::regex body("\\[LogTest::worker\\]thread ([0-9]+) record ([0-9]+)");
  for (const std::string& line : got) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, zvtest::headerPattern())) << line;
    EXPECT_EQ(m[8].str(), "P2PLogTest.cpp");
    threadIds.insert(m[7].str());
    std::string text = m[10].str();
    std::smatch w;
    if (std::regex_match(text, w, body))
      seen[std::stoi(w[1].str())].insert(std::stoi(w[2].str()));
    else
      EXPECT_EQ(text, "[LogTest::main]before the workers");
  }
  // Four workers and the main thread give five ids. With 401 lines in all and 100 different
  // records from each worker, exactly one line is left for the main thread, and none for a
  // duplicate.
  EXPECT_EQ(threadIds.size(), static_cast<size_t>(kThreads + 1));
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads));
  for (auto& entry : seen) EXPECT_EQ(entry.second.size(), static_cast<size_t>(kRecords)) << entry.first;
}

TEST(P2PLog, HookedThreadWithoutArgumentStillRuns) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  ASSERT_TRUE(P2PLog::instance()->init(true));
  // An earlier test may have left this true.
  g_ranWithoutArgument = false;
  ASSERT_NE(ACE_Thread_Manager::instance()->spawn(noArgument, nullptr), -1);
  waitAceThreads();
  EXPECT_TRUE(g_ranWithoutArgument.load());
  EXPECT_TRUE(P2PLog::instance()->fini());
}

TEST(P2PLog, OnlyTheInitThreadCloses) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  ASSERT_TRUE(P2PLog::instance()->init(true));
  // Starts true, so only the return value of fini can make it false.
  bool closedElsewhere = true;
  std::thread other([&] { closedElsewhere = P2PLog::instance()->fini(); });
  other.join();
  EXPECT_FALSE(closedElsewhere);
  ACE_ERROR((LM_ERROR, "[LogTest::main]still logging\n"));
  // Read while the log is still open: the record has to be in the file once ACE_ERROR has
  // returned.
  EXPECT_NE(errorLog(dir).find("[LogTest::main]still logging"), std::string::npos);
  EXPECT_TRUE(P2PLog::instance()->fini());
  // Opened once: a second close reports nothing to do.
  EXPECT_FALSE(P2PLog::instance()->fini());
}

// A thread ACE did not start is not attached and keeps ACE's default output, standard error, though
// the flags an attach changes are process-wide.
TEST(P2PLog, ThreadsNotStartedByAceAreNotAttached) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  ASSERT_TRUE(P2PLog::instance()->init(true));
  testing::internal::CaptureStderr();
  std::thread plain([] { ACE_ERROR((LM_ERROR, "[LogTest::plain]not attached\n")); });
  plain.join();
  ACE_ERROR((LM_ERROR, "[LogTest::main]attached\n"));
  std::fflush(stderr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(P2PLog::instance()->fini());
  std::string text = errorLog(dir);
  // Each record must be found in one output and be absent from the other.
  EXPECT_EQ(text.find("not attached"), std::string::npos);
  EXPECT_NE(text.find("[LogTest::main]attached"), std::string::npos);
  EXPECT_NE(err.find("[LogTest::plain]not attached"), std::string::npos) << err;
  EXPECT_EQ(err.find("[LogTest::main]attached"), std::string::npos) << err;
}

// A thread quieted for a scope (the detail lines of a flood already counted)
// gives its callback away meanwhile: it must not count as a thread without
// one, whose records go to standard error, or a flood of them fills a pipe
// nobody reads and the thread blocks there.
TEST(P2PLog, AQuietedThreadReachesNoOutputStandardErrorIncluded) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  ASSERT_TRUE(P2PLog::instance()->init(true));
  testing::internal::CaptureStderr();
  {
    P2P::Network::QuietLog quiet(true);
    ACE_ERROR((LM_ERROR, "[LogTest::quiet]not to be seen\n"));
  }
  // The quiet scope ended with the block above, so this record shows that the thread has its
  // callback back.
  ACE_ERROR((LM_ERROR, "[LogTest::main]after the quiet scope\n"));
  std::fflush(stderr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(P2PLog::instance()->fini());
  const std::string text = errorLog(dir);
  EXPECT_EQ(err.find("not to be seen"), std::string::npos) << err;
  EXPECT_EQ(text.find("not to be seen"), std::string::npos);
  EXPECT_NE(text.find("[LogTest::main]after the quiet scope"), std::string::npos);
}

// Threads keep starting while the callback closes and is freed: a starting thread may already hold
// the process's thread hook, and must never reach a freed callback through it.
TEST(P2PLog, ThreadsStartingWhileTheCallbackClosesNeverReachItFreed) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  std::atomic<bool> stop{false};
  std::atomic<int> spawned{0};
  std::thread spawner([&] {
    // Each thread is joined before the next starts: none outlives the test.
    while (!stop) {
      ACE_thread_t id;
      if (ACE_Thread_Manager::instance()->spawn(noArgument, nullptr, THR_NEW_LWP | THR_JOINABLE, &id) == -1) continue;
      ++spawned;
      ACE_Thread_Manager::instance()->join(id);
    }
  });
  for (int round = 0; round < 200; ++round) {
    // fini can return while a starting thread is still attached, and the callback then goes a
    // little later; the next init has to wait for that.
    ASSERT_TRUE(zvtest::waitFor([] { return LogCallback::current() == nullptr; })) << round;
    ASSERT_TRUE(P2PLog::instance()->init(true)) << round;
    ACE_ERROR((LM_ERROR, "[LogTest::main]round %d\n", round));
    ASSERT_TRUE(P2PLog::instance()->fini()) << round;
  }
  stop = true;
  spawner.join();
  // Without a single spawned thread the rounds would have raced against nothing.
  EXPECT_GT(spawned.load(), 0);
  EXPECT_TRUE(zvtest::waitFor([] { return LogCallback::current() == nullptr; }));
}

TEST(P2PLog, ConsoleTypeWritesHeaderedLinesToStandardOutput) {
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  s.type = 1;
  s.filter = 1;  // debug dropped
  zvtest::useWorkDir(dir.path(), s);
  testing::internal::CaptureStdout();
  // The results are kept and checked after the capture ends, because a failing assertion prints to
  // standard output too, and an ASSERT would leave the test with the capture still on.
  bool opened = P2PLog::instance()->init(true);
  // %C takes a narrow string and %W a wide one; both must end up readable in the same line.
  ACE_ERROR((LM_ERROR, "[LogTest::console]hello %C and %W\n", "narrow", L"wide ü"));
  ACE_DEBUG((LM_DEBUG, "[LogTest::console]filtered\n"));
  bool closed = P2PLog::instance()->fini();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(closed);
  std::vector<std::string> got = zvtest::lines(out);
  // One line only: the filter value 1 lets the error through and drops the LM_DEBUG record.
  ASSERT_EQ(got.size(), 1u) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(got[0], m, zvtest::headerPattern())) << got[0];
  EXPECT_EQ(m[10].str(), "[LogTest::console]hello narrow and wide ü");
  EXPECT_FALSE(zvtest::fileExists(dir.path() + "/log"));
}

// Unlike type 0, type 7 counts as opened: init and fini both succeed, yet nothing is written and
// no log folder appears.
TEST(P2PLog, OtherTypesDropEveryRecord) {
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  s.type = 7;
  zvtest::useWorkDir(dir.path(), s);
  ASSERT_TRUE(P2PLog::instance()->init(true));
  ACE_ERROR((LM_ERROR, "[LogTest::main]dropped\n"));
  EXPECT_TRUE(P2PLog::instance()->fini());
  EXPECT_FALSE(zvtest::fileExists(dir.path() + "/log"));
}

TEST(P2PLog, ServerTypeWithoutServerFailsToInit) {
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  s.type = 3;
  // Nobody listens on this port, so the connection that type 3 needs fails within init. The
  // message goes to standard output, which is why the capture surrounds that call.
  s.port = zvtest::freePort();
  zvtest::useWorkDir(dir.path(), s);
  testing::internal::CaptureStdout();
  bool opened = P2PLog::instance()->init(true);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(opened);
  EXPECT_NE(out.find("log client connect error"), std::string::npos) << out;
}
