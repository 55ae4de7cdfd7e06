/*
 * Turns raw processor and memory readings into single figures, putting a fixed fallback in place
 * of a reading that fails. Only getPhysicalMemory keeps its result between calls.
 */
#include "Private_System/SystemInfo.h"

#include <ace/OS_NS_unistd.h>
#include <ace/Time_Value.h>

#include <mutex>

#include "Private_System/CpuUsage.h"
#include "platform/SystemStats.h"

namespace P2P {
namespace System {

int getCpuUsage() {
  CpuUsage sampler;
  ACE_OS::sleep(ACE_Time_Value(0, CpuUsage::MIN_INTERVAL_MS * 1000));
  int systemUsage = 0;
  // A negative process figure marks a failed sample, in which case systemUsage is not used.
  int processUsage = sampler.sample(&systemUsage, nullptr);
  return processUsage < 0 ? 0 : systemUsage;
}

int getMemUsage() {
  zv::platform::MemoryStatus status;
  if (!zv::platform::memoryStatus(&status) || status.totalPhys == 0) return 0;
  // With 16 GB installed and 4 GB available this gives 100 - 25 = 75.
  double load = 100.0 - static_cast<double>(status.availPhys) * 100.0 / static_cast<double>(status.totalPhys);
  return static_cast<int>(load);
}

unsigned int getPhysicalMemory() {
  static std::once_flag once;
  static unsigned int megabytes = 128;
  std::call_once(once, [] {
    zv::platform::MemoryStatus status;
    if (zv::platform::memoryStatus(&status)) megabytes = static_cast<unsigned int>(status.totalPhys >> 20);
  });
  return megabytes;
}

unsigned int getCPUFrequency() {
  unsigned int mhz = zv::platform::processorMHz();
  if (mhz == 0) mhz = 500;
  unsigned int figure = mhz * zv::platform::processorCount();
  // Four processors at 2000 MHz give 8000, which becomes 12800 here.
  if (zv::platform::processorArchitecture() == zv::platform::PROCESSOR_ARCHITECTURE_AMD64) figure = figure * 8 / 5;
  return figure;
}

}  // namespace System
}  // namespace P2P
