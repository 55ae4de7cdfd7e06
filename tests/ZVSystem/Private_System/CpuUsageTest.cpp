/*
 * Checks processor usage figures against counters the test controls: a temporary folder stands in
 * for the system root, and its proc files change only when a test writes them. Usage comes from
 * the difference between two readings, so a test samples once, moves the counters or the clock,
 * and samples again. The last test reads the machine's real counters and can only check a range.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "Private_System/CpuUsage.h"
#include "Private_System/SystemInfo.h"
#include "common/HeldClock.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/SystemStats.h"
#include "platform/UserDirs.h"

using P2P::System::CpuUsage;

namespace {

// A stand-in /proc whose counters the test moves.
class FakeProc {
 public:
  FakeProc() {
    zv::platform::makeDirs(dir.path() + "/proc/self");
    writeStat(0, 0, 0, 0);
    // The process name holds spaces and brackets, so the fields after it can only be found from
    // the last closing bracket.
    zvtest::writeFile(dir.file("proc/self/stat"), "4242 (my (odd) name) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0\n");
    zv::platform::setSystemFileRoot(dir.path());
  }
  // The root is put back before dir, a member, is destroyed, so later readers are not sent to a
  // deleted folder.
  ~FakeProc() { zv::platform::setSystemFileRoot(""); }
  void writeStat(unsigned long user, unsigned long system, unsigned long idle, unsigned long iowait) {
    zvtest::writeFile(dir.file("proc/stat"), "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " +
                                                 std::to_string(idle) + " " + std::to_string(iowait) +
                                                 " 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1\n");
  }
  void writeProcess(unsigned long utime, unsigned long stime) {
    zvtest::writeFile(dir.file("proc/self/stat"), "4242 (my (odd) name) S 1 1 1 0 -1 0 0 0 0 0 " +
                                                      std::to_string(utime) + " " + std::to_string(stime) +
                                                      " 0 0 20 0 1 0\n");
  }
  zvtest::TempDir dir;
};

}  // namespace

TEST(CpuUsage, FirstCallAnswersZeroThenTheAverageOfTheSamples) {
  FakeProc proc;
  proc.writeStat(100, 50, 850, 0);
  EXPECT_EQ(P2P::System::getCpuUsage(), 0);
  // Each step: user, system, idle, iowait added since the previous sample, and the expected average.
  struct Step {
    unsigned long user, system, idle, iowait;
    int average;
  } steps[] = {
      {100, 50, 850, 0, 15},    // 150 busy of 1000
      {300, 0, 600, 100, 22},   // 30, average (15 + 30) / 2
      {0, 0, 1000, 0, 15},      // 0
      {500, 500, 0, 0, 36},     // 100: (15+30+0+100)/4 = 36
      {10, 10, 980, 0, 29},     // 2: (15+30+0+100+2)/5 = 29
      {1000, 0, 0, 0, 46},      // 100 replaces the oldest (15): (100+30+0+100+2)/5 = 46
  };
  unsigned long user = 100, system = 50, idle = 850, iowait = 0;
  // Averages are cut to whole numbers: (15 + 30) / 2 = 22.5 gives 22. iowait counts in the total
  // but not as busy, so the second step is 300 of 1000, not 400.
  for (const Step& s : steps) {
    user += s.user;
    system += s.system;
    idle += s.idle;
    iowait += s.iowait;
    proc.writeStat(user, system, idle, iowait);
    EXPECT_EQ(P2P::System::getCpuUsage(), s.average) << user;
  }
}

TEST(CpuUsage, SamplesWithin200MsAnswerTheCachedFigures) {
  zvtest::HeldClock held;  // 150 ms stays inside the 200 ms however busy the machine
  FakeProc proc;
  proc.writeStat(100, 0, 900, 0);
  CpuUsage sampler;
  zv::platform::advanceClock(200);
  int sys = -1;
  int64_t busy = -1;
  EXPECT_EQ(sampler.sample(&sys, &busy), 0);
  EXPECT_EQ(sys, 0);
  // One clock tick in units of 100 ns: 100000 at 100 ticks a second. Despite its name, busy
  // includes idle time: 100 + 900 gives 1000 ticks.
  const int64_t tick = 10000000 / ::sysconf(_SC_CLK_TCK);
  EXPECT_EQ(busy, 1000 * tick);

  proc.writeStat(150, 50, 1800, 0);  // 100 busy of 1000: 10 %
  proc.writeProcess(0, 0);
  zv::platform::advanceClock(200);
  EXPECT_EQ(sampler.sample(&sys, &busy), 0);
  EXPECT_EQ(sys, 10);
  EXPECT_EQ(busy, 2000 * tick);

  proc.writeStat(1000, 1000, 1800, 0);  // would be 100 %
  zv::platform::advanceClock(150);
  EXPECT_EQ(sampler.sample(&sys, &busy), 0);
  EXPECT_EQ(sys, 10);
  EXPECT_EQ(busy, 2000 * tick);
  // 150 + 50 ms reaches the limit. The difference is taken from the last real sample, so 1800 of
  // 1800 ticks are busy.
  zv::platform::advanceClock(50);
  sampler.sample(&sys, &busy);
  EXPECT_EQ(sys, 55);  // (10 + 100) / 2
}

TEST(CpuUsage, ProcessUsageIsRelativeToOneProcessor) {
  zvtest::HeldClock held;  // the window is the 1.2 s advanced, not that plus the real time between samples
  FakeProc proc;
  CpuUsage sampler;
  zv::platform::advanceClock(200);
  sampler.sample();
  // 2.4 s of processor time in a 1.2 s window: 200 %.
  const long hz = ::sysconf(_SC_CLK_TCK);
  // At 100 ticks a second this is 200 + 40 = 240 ticks, or 2.4 s. The result is not capped at 100.
  proc.writeProcess(static_cast<unsigned long>(hz * 2), static_cast<unsigned long>(hz * 4 / 10));
  zv::platform::advanceClock(1200);
  EXPECT_EQ(sampler.sample(), 200);
}

TEST(CpuUsage, RealProcessorsGiveAPlausibleFigure) {
  EXPECT_EQ(P2P::System::getCpuUsage(), 0);
  std::atomic<bool> stop{false};
  std::thread burner([&] {
    // volatile makes the compiler keep the increments, so the thread really loads a processor.
    volatile unsigned long x = 0;
    while (!stop) ++x;
  });
  int usage = P2P::System::getCpuUsage();
  stop = true;
  burner.join();
  EXPECT_GE(usage, 1);
  EXPECT_LE(usage, 100);
}
