/*
 * Checks CPU, memory, processor and clock figures, first against a made-up proc/stat under a
 * temporary root, then against the live system. CPU times are compared in 100 ns units, which
 * ticks() derives from the kernel's clock ticks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/TestUtil.h"
#include "platform/SystemStats.h"
#include "platform/UserDirs.h"

using namespace zv::platform;

namespace {
// At 100 ticks a second one tick is 100000 units, so 12 ticks give 1200000.
uint64_t ticks(uint64_t n) { return n * (10000000ull / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK))); }
}  // namespace

TEST(SystemStats, ProcStatMapsToWindowsSystemTimes) {
  zvtest::TempDir dir;
  makeDirs(dir.path() + "/proc");
  setSystemFileRoot(dir.path());
  // user nice system idle iowait irq softirq steal guest guest_nice
  zvtest::writeFile(dir.file("proc/stat"), "cpu  10 2 30 400 5 6 7 8 9 9\ncpu0 1 1 1 1\n");
  CpuTimes t;
  ASSERT_TRUE(systemCpuTimes(&t));
  EXPECT_EQ(t.idle, ticks(405));
  EXPECT_EQ(t.user, ticks(12));
  // Kernel time includes idle time, as on Windows: 51 busy ticks plus 405 idle (400 idle + 5
  // iowait) make 456. The two guest columns are left out.
  EXPECT_EQ(t.kernel, ticks(30 + 6 + 7 + 8 + 405));
  zvtest::writeFile(dir.file("proc/stat"), "cpu0 1 2 3 4\n");
  EXPECT_FALSE(systemCpuTimes(&t));
  zvtest::writeFile(dir.file("proc/stat"), "cpu  1 2\n");
  EXPECT_FALSE(systemCpuTimes(&t));
  // The root outlasts this test, so it is reset before others read live figures.
  setSystemFileRoot("");
}

TEST(SystemStats, LiveFiguresAgreeWithProc) {
  CpuTimes a, b;
  ASSERT_TRUE(systemCpuTimes(&a));
  std::ifstream in("/proc/stat");
  std::string cpu;
  uint64_t user, nice, system, idle;
  in >> cpu >> user >> nice >> system >> idle;
  // The direct read of /proc/stat lies between two samples, so its user time must fall between
  // a.user and b.user without an exact match.
  ASSERT_TRUE(systemCpuTimes(&b));
  EXPECT_LE(a.user, ticks(user + nice));
  EXPECT_GE(b.user, ticks(user + nice));
  EXPECT_GE(b.kernel, b.idle);

  uint64_t kernel = 0, puser = 0;
  ASSERT_TRUE(processCpuTimes(&kernel, &puser));

  MemoryStatus m;
  ASSERT_TRUE(memoryStatus(&m));
  std::ifstream mi("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  mi >> key >> kb;
  EXPECT_EQ(key, "MemTotal:");
  EXPECT_EQ(m.totalPhys, kb * 1024);
  EXPECT_LE(m.availPhys, m.totalPhys);

  EXPECT_EQ(processorCount(), static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));
#if defined(__x86_64__)
  EXPECT_EQ(processorArchitecture(), PROCESSOR_ARCHITECTURE_AMD64);
#endif
}

TEST(SystemStats, FileTimeCountsFrom1601) {
  uint64_t ft = systemTimeAsFileTime();
  // 11644473600 is the number of seconds from 1601 to 1970.
  uint64_t unixSeconds = ft / 10000000ull - 11644473600ull;
  EXPECT_NEAR(static_cast<double>(unixSeconds), static_cast<double>(::time(nullptr)), 5.0);
}
