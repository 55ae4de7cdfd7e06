#include "Private_System/CpuUsage.h"

#include <mutex>

#include "platform/Clock.h"
#include "platform/SystemStats.h"

namespace P2P {
namespace System {

namespace {

struct SamplerState {
  int64_t prevWall = 0;
  int64_t prevIdle = 0, prevKernel = 0, prevUser = 0;
  int64_t prevProcKernel = 0, prevProcUser = 0;
  int systemHistory[CpuUsage::HISTORY] = {0, 0, 0, 0, 0};
  int processHistory[CpuUsage::HISTORY] = {0, 0, 0, 0, 0};
  int nextSlot = 0;
  int count = 0;
  int cachedSystem = 0;
  int cachedProcess = 0;
  int64_t cachedBusy = 0;
  uint32_t lastRun = 0;
};

std::mutex& stateLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

SamplerState& state() {
  static SamplerState* s = new SamplerState();
  return *s;
}

int average(const int* history, int count) {
  if (count <= 0) return 0;
  int64_t sum = 0;
  for (int i = 0; i < count; ++i) sum += history[i];
  return static_cast<int>(sum / count);
}

}  // namespace

CpuUsage::CpuUsage() {
  std::lock_guard<std::mutex> g(stateLock());
  state().lastRun = zv::platform::tickCount();
}

int CpuUsage::sample(int* systemUsage, int64_t* busyTime) {
  std::lock_guard<std::mutex> g(stateLock());
  SamplerState& s = state();
  // Strictly less than the interval: a sample right after the 200 ms sleep of
  // getCpuUsage must count, or a millisecond clock would make it answer the cache forever.
  uint32_t since = (zv::platform::tickCount() - s.lastRun) & 0x7FFFFFFFu;
  if (since < MIN_INTERVAL_MS) {
    if (systemUsage != nullptr) *systemUsage = s.cachedSystem;
    if (busyTime != nullptr) *busyTime = s.cachedBusy;
    return s.cachedProcess;
  }

  int64_t wall = static_cast<int64_t>(zv::platform::systemTimeAsFileTime());
  zv::platform::CpuTimes sys = {0, 0, 0};
  if (!zv::platform::systemCpuTimes(&sys)) sys = zv::platform::CpuTimes{0, 0, 0};
  uint64_t procKernelU = 0, procUserU = 0;
  if (!zv::platform::processCpuTimes(&procKernelU, &procUserU)) procKernelU = procUserU = 0;
  int64_t idle = static_cast<int64_t>(sys.idle);
  int64_t kernel = static_cast<int64_t>(sys.kernel);
  int64_t user = static_cast<int64_t>(sys.user);
  int64_t procKernel = static_cast<int64_t>(procKernelU);
  int64_t procUser = static_cast<int64_t>(procUserU);

  if (s.prevWall == 0) {
    s.prevWall = wall;
    s.prevIdle = idle;
    s.prevKernel = kernel;
    s.prevUser = user;
    s.prevProcKernel = procKernel;
    s.prevProcUser = procUser;
    s.cachedSystem = 0;
    s.cachedProcess = 0;
    s.cachedBusy = kernel + user;
    s.lastRun = zv::platform::tickCount();
    if (systemUsage != nullptr) *systemUsage = 0;
    if (busyTime != nullptr) *busyTime = s.cachedBusy;
    return 0;
  }

  int64_t systemTotal = (kernel - s.prevKernel) + (user - s.prevUser);
  int64_t idleDiff = idle - s.prevIdle;
  int64_t wallDiff = wall - s.prevWall;
  int64_t sysUsage = systemTotal != 0 ? (systemTotal - idleDiff) * 100 / systemTotal : 0;
  int64_t procUsage = wallDiff != 0 ? ((procKernel - s.prevProcKernel) + (procUser - s.prevProcUser)) * 100 / wallDiff : 0;

  s.prevWall = wall;
  s.prevIdle = idle;
  s.prevKernel = kernel;
  s.prevUser = user;
  s.prevProcKernel = procKernel;
  s.prevProcUser = procUser;

  s.systemHistory[s.nextSlot] = static_cast<int>(sysUsage);
  s.processHistory[s.nextSlot] = static_cast<int>(procUsage);
  s.nextSlot = (s.nextSlot + 1) % HISTORY;
  if (s.count < HISTORY) ++s.count;

  s.cachedSystem = average(s.systemHistory, s.count);
  s.cachedProcess = average(s.processHistory, s.count);
  s.cachedBusy = kernel + user;
  s.lastRun = zv::platform::tickCount();

  if (systemUsage != nullptr) *systemUsage = s.cachedSystem;
  if (busyTime != nullptr) *busyTime = s.cachedBusy;
  return s.cachedProcess;
}

}  // namespace System
}  // namespace P2P
