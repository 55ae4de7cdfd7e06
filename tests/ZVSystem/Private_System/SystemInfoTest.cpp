/*
 * Compares the memory and processor figures of SystemInfo with values worked out independently.
 * The first cases read the machine's real /proc; the later ones point the platform layer at a
 * temporary folder and write the files there, which makes fallbacks and odd contents testable.
 * That root is shared state, so the cases that change it set it back at the end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Private_System/SystemInfo.h"
#include "common/TestUtil.h"
#include "platform/SystemStats.h"
#include "platform/UserDirs.h"

namespace {

// Reads name and number with the stream operators and drops the rest of the line, the unit. The
// name keeps its colon, hence key + ":" in the comparison. A missing key or file gives 0.
uint64_t meminfoKb(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  uint64_t value = 0;
  std::string unit;
  while (in >> name >> value) {
    std::getline(in, unit);
    if (name == key + ":") return value;
  }
  return 0;
}

unsigned cpuinfoMHz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Takes the first processor's line only and cuts off the fraction.
    if (line.rfind("cpu MHz", 0) == 0) return static_cast<unsigned>(std::stod(line.substr(line.find(':') + 1)));
  }
  return 0;
}

unsigned expectedFrequency(unsigned mhz) {
  // The figure is a sum over processors: 3200 MHz on 4 of them gives 12800, and the AMD64 factor
  // of 8/5 makes that 20480. A clock of 0 counts as 500.
  unsigned f = (mhz == 0 ? 500 : mhz) * zv::platform::processorCount();
  if (zv::platform::processorArchitecture() == zv::platform::PROCESSOR_ARCHITECTURE_AMD64) f = f * 8 / 5;
  return f;
}

}  // namespace

TEST(SystemInfo, MemoryFiguresAgreeWithProc) {
  uint64_t total = meminfoKb("MemTotal");
  ASSERT_GT(total, 0u);
  EXPECT_EQ(P2P::System::getPhysicalMemory(), static_cast<unsigned>(total >> 10));
  // Free memory moves while the test runs, so it is sampled on both sides of the call; the result
  // must lie between the samples, give or take one percent.
  int before = static_cast<int>(100.0 - meminfoKb("MemAvailable") * 100.0 / total);
  int usage = P2P::System::getMemUsage();
  int after = static_cast<int>(100.0 - meminfoKb("MemAvailable") * 100.0 / total);
  EXPECT_GE(usage, std::min(before, after) - 1);
  EXPECT_LE(usage, std::max(before, after) + 1);
}

TEST(SystemInfo, ProcessorClockAgreesWithProc) {
  unsigned lo = cpuinfoMHz();
  unsigned figure = P2P::System::getCPUFrequency();
  unsigned hi = cpuinfoMHz();
  if (lo == 0 && hi == 0) GTEST_SKIP() << "no cpu MHz in /proc/cpuinfo here";
  // The clock may rise or fall between the readings, so their order says nothing about which is
  // larger.
  EXPECT_GE(figure, expectedFrequency(std::min(lo, hi)));
  EXPECT_LE(figure, expectedFrequency(std::max(lo, hi)));
}

TEST(SystemInfo, FiguresFromAStandInProc) {
  zvtest::TempDir dir;
  zv::platform::makeDirs(dir.path() + "/proc");
  zv::platform::makeDirs(dir.path() + "/sys/devices/system/cpu/cpu0/cpufreq");
  zv::platform::setSystemFileRoot(dir.path());

  // No clock anywhere: 500 MHz per processor.
  EXPECT_EQ(P2P::System::getCPUFrequency(), expectedFrequency(0));
  zvtest::writeFile(dir.file("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), "3200000\n");
  // The cpufreq file is in kHz: 3200000 becomes 3200 MHz.
  EXPECT_EQ(P2P::System::getCPUFrequency(), expectedFrequency(3200));
  zvtest::writeFile(dir.file("proc/cpuinfo"), "processor\t: 0\ncpu MHz\t\t: 2445.406\nprocessor\t: 1\ncpu MHz\t\t: 999\n");
  // /proc/cpuinfo wins over the cpufreq file, its first entry counts, and 2445.406 is truncated to
  // 2445.
  EXPECT_EQ(P2P::System::getCPUFrequency(), expectedFrequency(2445));

  // Memory: unreadable, then without MemAvailable, then with it.
  EXPECT_EQ(P2P::System::getMemUsage(), 0);
  zvtest::writeFile(dir.file("proc/meminfo"), "MemTotal:        1000 kB\nMemFree:  100 kB\nBuffers: 50 kB\nCached: 100 kB\n");
  // Without MemAvailable, free, buffers and cached are added up: 250 of 1000 kB are available, so
  // 75 percent are in use.
  EXPECT_EQ(P2P::System::getMemUsage(), 75);
  zvtest::writeFile(dir.file("proc/meminfo"), "MemTotal:       2097152 kB\nMemFree: 1 kB\nMemAvailable:    1468006 kB\n");
  EXPECT_EQ(P2P::System::getMemUsage(), 30);  // 100 - 69.99... truncated
  zvtest::writeFile(dir.file("proc/meminfo"), "MemTotal:       0 kB\nMemAvailable:    0 kB\n");
  // A total of 0 must answer 0 instead of dividing by it.
  EXPECT_EQ(P2P::System::getMemUsage(), 0);

  // Installed memory is read once and kept.
  zvtest::writeFile(dir.file("proc/meminfo"), "MemTotal:       2097152 kB\nMemAvailable:    1468006 kB\n");
  EXPECT_EQ(P2P::System::getPhysicalMemory(), 2048u);
  zvtest::writeFile(dir.file("proc/meminfo"), "MemTotal:       4194304 kB\nMemAvailable:    1 kB\n");
  // The file now says 4096 MB, but the 2048 from the first reading stays.
  EXPECT_EQ(P2P::System::getPhysicalMemory(), 2048u);
  zv::platform::setSystemFileRoot("");
}

TEST(SystemInfo, PhysicalMemoryFallsBackTo128) {
  zvtest::TempDir dir;
  zv::platform::setSystemFileRoot(dir.path());
  EXPECT_EQ(P2P::System::getPhysicalMemory(), 128u);
  zv::platform::setSystemFileRoot("");
  // The fallback is kept as well: setting the root back does not cause a new reading.
  EXPECT_EQ(P2P::System::getPhysicalMemory(), 128u);
}
