/*
 * Checks that the crash handler writes a dump into the folder named by ZV_DUMP_DIR. A fatal signal
 * ends the process, so those cases run in a forked child, and the parent checks the exit status
 * and then the dump. Dumps on demand run in the test process itself, which has to clear the
 * variable afterwards.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "Private_System/CrashDump.h"
#include "common/TestUtil.h"

namespace {

// Runs body in a child with the dump folder set to dir; returns the raw wait status.
template <class F>
int inChild(const std::string& dir, F body) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZV_DUMP_DIR", dir.c_str(), 1);
    body();
    // Reached only if body survives; the 0 then fails the callers' status checks. _exit also skips
    // the exit handlers and buffered output copied from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST(CrashDump, FatalSignalLeavesDumpAndNonZeroStatus) {
  const int signals[] = {SIGSEGV, SIGABRT, SIGFPE};
  for (int sig : signals) {
    zvtest::TempDir dir;
    int status = inChild(dir.path(), [sig] {
      P2P::System::installCrashHandler(nullptr);
      raise(sig);
    });
    // The handler must end the child by exiting, not by letting the signal kill it: SIGSEGV, 11,
    // gives status 139.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    std::string dump = zvtest::readFile(dir.file("V2UZaduda.mdmp"));
    EXPECT_NE(dump.find("signal: " + std::to_string(sig)), std::string::npos) << dump;
    EXPECT_NE(dump.find("backtrace:"), std::string::npos);
  }
}

TEST(CrashDump, RealFaultIsCaught) {
  zvtest::TempDir dir;
  int status = inChild(dir.path(), [] {
    P2P::System::installCrashHandler(L"custom");
    // 16 is 0x10, the address looked for in the dump.
    volatile int* bad = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16));
    *bad = 1;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::string dump = zvtest::readFile(dir.file("custom.mdmp"));
  EXPECT_NE(dump.find("address: 0x10"), std::string::npos) << dump;
}

TEST(CrashDump, OnDemandDumpReplacesExistingAndProcessGoesOn) {
  zvtest::TempDir dir;
  setenv("ZV_DUMP_DIR", dir.path().c_str(), 1);
  zvtest::writeFile(dir.file("V2UZaduda.mdmp"), std::string(100000, 'x'));
  P2P::System::installCrashHandler(P2P::System::CRASH_DUMP_NAME);
  EXPECT_EQ(P2P::System::writeCrashDump(nullptr), 1);
  std::string dump = zvtest::readFile(dir.file("V2UZaduda.mdmp"));
  EXPECT_LT(dump.size(), 100000u);  // replaced, not appended to
  EXPECT_NE(dump.find("signal: 0"), std::string::npos);
  P2P::System::releaseCrashDumpName();
  EXPECT_NE(std::string(P2P::System::crashDumpPath()).find("V2UZaduda.mdmp"), std::string::npos);
  unsetenv("ZV_DUMP_DIR");
}

TEST(CrashDump, UnwritableFolderGivesZero) {
  setenv("ZV_DUMP_DIR", "/nonexistent-zv-folder", 1);
  P2P::System::installCrashHandler(nullptr);
  EXPECT_EQ(P2P::System::writeCrashDump(nullptr), 0);
  unsetenv("ZV_DUMP_DIR");
}
