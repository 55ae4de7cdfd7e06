#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Private_System/Configuration.h"
#include "Private_System/MessageManager.h"
#include "Private_Util/ZVApp.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::Util::ConsoleCmd;
using P2P::Util::ZVApp;

namespace {

int threadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// ThreadSanitizer starts a background thread of its own when it chooses, so
// under it a count may hold that one more.
#if defined(__SANITIZE_THREAD__)
const int kSanitizerThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
const int kSanitizerThreads = 1;
#else
const int kSanitizerThreads = 0;
#endif
#else
const int kSanitizerThreads = 0;
#endif

bool threadsAre(int expected) {
  int n = threadCount();
  return n >= expected && n <= expected + kSanitizerThreads;
}

bool waitForThreads(int expected) {
  for (int i = 0; i < 200; ++i) {
    if (threadsAre(expected)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return threadsAre(expected);
}

class Recorder : public ConsoleCmd {
 public:
  void run_cmd(char key) override { keys += key; }
  std::string keys;
};

// A working directory with an optional "config.ini", and keys kept out of $HOME.
class ZVAppStart : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir_.path().c_str(), 1);
    mkdir(dir_.file("config").c_str(), 0700);
  }
  void writeConfig(const std::string& text) { zvtest::writeFile(dir_.file("config/config.ini"), text); }
  int start(P2P::Util::START_AS_ROLE role = P2P::Util::START_AS_CONFIGED) {
    std::wstring w = zv::platform::fromUtf8(dir_.path() + "/");
    return ZVApp::startApp(w.c_str(), L"alice", L"secret", role, nullptr, 0);
  }
  // Feeds text to the console's standard input.
  void feedStdin(const std::string& text) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    clearerr(stdin);
  }
  zvtest::TempDir dir_;
};

}  // namespace

TEST_F(ZVAppStart, LoopThreadsPerRoleAndFlags) {
  struct Case {
    const char* config;
    P2P::Util::START_AS_ROLE role;
    unsigned loops;
  } cases[] = {
      {"", P2P::Util::START_AS_CONFIGED, 7},
      {"[Dist]\n\"ISCDS\"=dword:00000001\n", P2P::Util::START_AS_CONFIGED, 15},
      {"[Dist]\n\"ISSIS\"=dword:00000001\n", P2P::Util::START_AS_CONFIGED, 15},
      {"[Portal]\n\"TOTALPORTAL\"=dword:00000002\n", P2P::Util::START_AS_CONFIGED, 15},
      {"[Network]\n\"ISROOTDOMAIN\"=dword:00000001\n", P2P::Util::START_AS_CONFIGED, 15},
      {"[Dist]\n\"ISCDS\"=dword:00000000\n", P2P::Util::START_AS_CONFIGED, 7},
      {"", P2P::Util::START_AS_RS, 15},
      {"", P2P::Util::START_AS_PORTAL, 15},
  };
  for (const auto& c : cases) {
    writeConfig(c.config);
    unlink(dir_.file("config/Preferences").c_str());
    int before = threadCount();
    ASSERT_EQ(start(c.role), 0) << c.config;
    EXPECT_EQ(ZVApp::loopThreadCount(c.role), c.loops) << c.config;
    // The loop threads plus the one system timer thread.
    EXPECT_TRUE(waitForThreads(before + static_cast<int>(c.loops) + 1)) << c.config << " threads " << threadCount();
    ZVApp::stopApp();
    EXPECT_TRUE(waitForThreads(before));
  }
}

TEST_F(ZVAppStart, RolesWriteTheirFlagsWhereTheirReadersLook) {
  ASSERT_EQ(start(P2P::Util::START_AS_SIS), 0);
  EXPECT_FALSE(ZVApp::isConfigedAsRelay());  // ISSIS lands in "Dist"
  ACE_Configuration_Heap* heap = P2P::System::Configuration::instance()->getPerferenceHeap();
  ACE_Configuration_Section_Key dist;
  ASSERT_EQ(heap->open_section(heap->root_section(), "Dist", 0, dist), 0);
  u_int v = 0;
  EXPECT_EQ(heap->get_integer_value(dist, "ISSIS", v), 0);
  EXPECT_EQ(v, 1u);
  ACE_Configuration_Section_Key sec;
  ASSERT_EQ(heap->open_section(heap->root_section(), "Security", 0, sec), 0);
  ACE_TString user;
  EXPECT_EQ(heap->get_string_value(sec, "USERNAME", user), 0);
  EXPECT_STREQ(user.c_str(), "alice");
  ZVApp::stopApp();
  // The password is kept for the run, never written out.
  EXPECT_EQ(zvtest::readFile(dir_.file("config/Preferences")).find("secret"), std::string::npos);
}

TEST_F(ZVAppStart, LastLineOfConfigGetsALineFeedAndEmptyFileIsLeftAlone) {
  writeConfig("[Dist]\n\"ISCDS\"=dword:00000001");
  zvtest::writeFile(dir_.file("config/mac.ini"), "");
  ASSERT_EQ(start(), 0);
  EXPECT_FALSE(ZVApp::isConfigedAsRelay());  // the unterminated last line was read
  ZVApp::stopApp();
  EXPECT_EQ(zvtest::readFile(dir_.file("config/config.ini")), "[Dist]\n\"ISCDS\"=dword:00000001\n");
  EXPECT_EQ(zvtest::readFile(dir_.file("config/mac.ini")), "");
  EXPECT_FALSE(zvtest::fileExists(dir_.file("config/source.ini")));
}

TEST_F(ZVAppStart, ConsoleCommandsAndMenu) {
  Recorder first, second, early;
  ZVApp::registerConsoleCmd('A', "early", &early);  // before start: ignored
  ASSERT_EQ(start(), 0);
  ZVApp::registerConsoleCmd('A', "first", &first);
  ZVApp::registerConsoleCmd('A', "second", &second);  // duplicate key keeps the first
  ZVApp::registerConsoleCmd('b', "lower", &second);
  ZVApp::registerConsoleCmd('Q', "shadowed", &second);  // Q still quits

  feedStdin(" A\nB b\nA Q A");
  testing::internal::CaptureStdout();
  ZVApp::wait();
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(first.keys, "AA");
  EXPECT_EQ(second.keys, "b");  // 'B' is another key; nothing after Q runs
  EXPECT_EQ(early.keys, "");
  const std::string dashes(45, '-');
  EXPECT_NE(out.find("\n" + dashes + "\nA: first\nQ: shadowed\nb: lower\nD: Dump Thread Info\nQ: Quit\n" + dashes + "\n"),
            std::string::npos)
      << out;
  ZVApp::unregisterConsoleCmd('A');
  feedStdin("A");  // then end of input, which ends the menu as Q does
  testing::internal::CaptureStdout();
  ZVApp::wait();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(first.keys, "AA");
  EXPECT_EQ(out.find("A: first"), std::string::npos);
  ZVApp::stopApp();
}

TEST_F(ZVAppStart, DumpKeyWritesAnOnDemandDump) {
  ASSERT_EQ(start(), 0);
  feedStdin("DQ");
  testing::internal::CaptureStdout();
  ZVApp::wait();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(zvtest::fileExists(dir_.file("V2UZaduda.mdmp")));
  ZVApp::stopApp();
}

TEST_F(ZVAppStart, FailedStartReturnsMinusOneAndLeavesNoThread) {
  int before = threadCount();
  P2P::Util::testing::failNextTimerActivation(true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(start(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to init system timer\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to init P2P util: errtype=10,errcode="), std::string::npos) << out;
  EXPECT_TRUE(waitForThreads(before)) << threadCount() << " vs " << before;
  EXPECT_EQ(ZVApp::m_lock, nullptr);
  Recorder r;
  ZVApp::registerConsoleCmd('x', "after failure", &r);  // not started: ignored
  EXPECT_EQ(ZVApp::m_consoleCmdMap, nullptr);

  // The core starts again cleanly afterwards.
  ASSERT_EQ(start(), 0);
  ZVApp::stopApp();
  EXPECT_TRUE(waitForThreads(before));
}

// Without its loop threads a node would deliver nothing posted; a spawn that fails part-way fails
// the start, and the loop threads it did start are ended.
TEST_F(ZVAppStart, FailedLoopSpawnReturnsMinusOneAndLeavesNoThread) {
  int before = threadCount();
  P2P::System::MessageManager::failNextSpawnAfter(3);
  testing::internal::CaptureStdout();
  EXPECT_EQ(start(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to init message manager\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to init P2P util: errtype=10,errcode="), std::string::npos) << out;
  EXPECT_TRUE(waitForThreads(before)) << threadCount() << " vs " << before;
  EXPECT_EQ(ZVApp::m_lock, nullptr);

  ASSERT_EQ(start(), 0);
  ZVApp::stopApp();
  EXPECT_TRUE(waitForThreads(before));
}

TEST_F(ZVAppStart, ConfigFailureStopsTheStart) {
  // "config" is a file: the configuration folder cannot be opened.
  rmdir(dir_.file("config").c_str());
  zvtest::writeFile(dir_.file("config"), "x");
  int before = threadCount();
  testing::internal::CaptureStdout();
  EXPECT_EQ(start(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to init config file\n"), std::string::npos) << out;
  EXPECT_TRUE(threadsAre(before)) << threadCount() << " vs " << before;
}

// One typo in the operator's "config.ini" stops the start; the file is left
// byte for byte as it was, with its mode, for the operator to mend.
TEST_F(ZVAppStart, ConfigIniThatDoesNotParseStopsTheStartAndIsKept) {
  const std::string typo =
      "[Network]\n\"SERVER\"=\"127.0.0.1:80:80\"\n[Dist\n\"ISCDS\"=dword:00000000\n[Portal]\n"
      "\"TOTALPORTAL\"=dword:00000000\n[Log]\n\"LogPath\"=\"log\"\n";
  writeConfig(typo);
  const std::string path = dir_.file("config/config.ini");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(start(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to init config file\n"), std::string::npos) << out;
  EXPECT_TRUE(zvtest::readFile(path) == typo);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ZVAppStart, StopWithoutStartIsHarmless) {
  ZVApp::stopApp();
  ZVApp::stopApp();
  ASSERT_EQ(start(), 0);
  ZVApp::stopApp();
}

TEST(ZVNodeHost, EndsCleanlyOnQuitEndOfInputAndSigterm) {
  zvtest::TempDir dir;
  setenv("ZV_KEY_DIR", dir.file("keys").c_str(), 1);
  const std::string host = zvtest::helperPath("../tools/zvnode");

  // End of input ends the menu; status 0.
  std::string out;
  EXPECT_EQ(zvtest::runProgram(host, {"--workdir", dir.file("node")}, &out), 0) << out;
  EXPECT_NE(out.find("Init P2P util successfully"), std::string::npos) << out;
  EXPECT_NE(out.find("P2P core version 2.0.1.29"), std::string::npos);
  size_t nodeLine = out.find("node ");
  ASSERT_NE(nodeLine, std::string::npos) << out;
  std::string uuid = out.substr(nodeLine + 5, 36);
  EXPECT_NE(out.find(" on 127.0.0.1:", nodeLine), std::string::npos) << out;
  // The node keeps its uuid from one start to the next.
  std::string again;
  EXPECT_EQ(zvtest::runProgram(host, {"--workdir", dir.file("node")}, &again), 0) << again;
  EXPECT_NE(again.find("node " + uuid), std::string::npos) << again;
  EXPECT_NE(out.find("Q: Quit"), std::string::npos);
  EXPECT_NE(out.find("P2P log exited"), std::string::npos);

  // SIGTERM while it waits at the menu with its input still open.
  int in[2], outp[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(outp), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(outp[1], 1);
    close(in[1]);
    close(outp[0]);
    execl(host.c_str(), host.c_str(), "--workdir", dir.file("node2").c_str(), (char*)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(outp[1]);
  std::string seen;
  char buf[4096];
  while (seen.find("Q: Quit") == std::string::npos) {
    ssize_t n = read(outp[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(seen.find("Q: Quit"), std::string::npos) << seen;
  kill(pid, SIGTERM);
  ssize_t n;
  while ((n = read(outp[0], buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  close(outp[0]);
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(seen.find("system timer TQ exited"), std::string::npos) << seen;
}
