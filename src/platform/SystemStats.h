#ifndef ZV_PLATFORM_SYSTEMSTATS_H
#define ZV_PLATFORM_SYSTEMSTATS_H

// Processor, memory and clock figures from /proc and /sys, in the units the
// Windows calls report them (times in 100-nanosecond units). Thread safe.

#include <cstdint>
#include <string>

namespace zv {
namespace platform {

// GetSystemTimes: summed over all processors; kernel includes idle, as on Windows.
struct CpuTimes {
  uint64_t idle;
  uint64_t kernel;
  uint64_t user;
};

// From the "cpu" line of /proc/stat. False when it cannot be read.
bool systemCpuTimes(CpuTimes* out);

// GetProcessTimes of the calling process, from /proc/self/stat. False when unreadable.
bool processCpuTimes(uint64_t* kernel, uint64_t* user);

// GlobalMemoryStatusEx: physical bytes, from /proc/meminfo (MemAvailable, else
// MemFree + Buffers + Cached). False when unreadable.
struct MemoryStatus {
  uint64_t totalPhys;
  uint64_t availPhys;
};
bool memoryStatus(MemoryStatus* out);

// The first processor's clock in MHz ("cpu MHz" of /proc/cpuinfo, else the
// cpufreq maximum in sysfs); 0 when neither can be read.
unsigned processorMHz();

// Logical processors online.
unsigned processorCount();

// The Windows processor architecture code of this machine.
const unsigned PROCESSOR_ARCHITECTURE_INTEL = 0;
const unsigned PROCESSOR_ARCHITECTURE_ARM = 5;
const unsigned PROCESSOR_ARCHITECTURE_AMD64 = 9;
const unsigned PROCESSOR_ARCHITECTURE_ARM64 = 12;
const unsigned PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
unsigned processorArchitecture();

// GetSystemTimeAsFileTime: the wall clock seam as 100 ns units since 1601-01-01.
uint64_t systemTimeAsFileTime();

// Test seam: read "<root>/proc/..." and "<root>/sys/..." instead; "" restores the real files.
void setSystemFileRoot(const std::string& root);

}  // namespace platform
}  // namespace zv

#endif
