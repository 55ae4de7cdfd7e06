#ifndef ZV_SYSTEM_CPUUSAGE_H
#define ZV_SYSTEM_CPUUSAGE_H

#include <cstdint>

namespace P2P {
namespace System {

// Processor-use sampler. The sample history is one for the whole process, kept
// between samplers and guarded by one process-wide lock, so each sample measures
// the interval since the previous one taken anywhere in the process, and
// averages the last five. Any thread.
class CpuUsage {
 public:
  // Marks now as the last run, so a sample within 200 ms answers the cached figures.
  CpuUsage();

  // Takes a sample unless less than 200 ms have passed since the last run (then
  // the cached figures). Answers the averaged process usage in percent (of one
  // processor, so above 100 on several); writes the averaged system usage and the
  // busy time (system kernel + user, 100 ns units) to the optional outputs.
  // The first sample of the process answers 0 everywhere.
  int sample(int* systemUsage = nullptr, int64_t* busyTime = nullptr);

  static const unsigned int MIN_INTERVAL_MS = 200;
  static const int HISTORY = 5;
};

}  // namespace System
}  // namespace P2P

#endif
