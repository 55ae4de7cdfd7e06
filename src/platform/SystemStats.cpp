/*
 * Turns text from procfs and sysfs, plus sysconf, uname and the wall clock, into Windows-style
 * figures. The file readers build a path with systemFile, load the text whole with readText and
 * then pick fields out of it. The root prefix is the only shared state and sits behind rootLock;
 * it does not affect processorCount, processorArchitecture or systemTimeAsFileTime. Outputs are
 * written only once the required fields have parsed, so a false return leaves them untouched.
 */
#include "platform/SystemStats.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/Clock.h"

namespace zv {
namespace platform {

namespace {

std::mutex& rootLock() {
  // Never deleted, so the mutex stays usable by code that runs during static destruction.
  static std::mutex* m = new std::mutex();
  return *m;
}

std::string& rootPath() {
  static std::string* r = new std::string();
  return *r;
}

// Returns a fresh string built under the lock, so the file itself is read without holding it.
std::string systemFile(const char* path) {
  std::lock_guard<std::mutex> g(rootLock());
  return rootPath() + path;
}

bool readText(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

uint64_t ticksTo100ns(uint64_t ticks) {
  long hz = ::sysconf(_SC_CLK_TCK);
  if (hz <= 0) hz = 100;
  // With hz 100 a tick is 100000 units, so 250 ticks give 25000000, or 2.5 seconds. The division
  // comes first and is exact only when hz divides 10000000.
  return ticks * (10000000ull / static_cast<uint64_t>(hz));
}

// Value of "key:   123 kB" lines of /proc/meminfo, in bytes.
bool meminfoValue(const std::string& text, const char* key, uint64_t* bytes) {
  std::istringstream in(text);
  std::string line;
  size_t keyLen = std::strlen(key);
  while (std::getline(in, line)) {
    // The colon must follow at once, so a key that is only the start of a longer name does not
    // match.
    if (line.compare(0, keyLen, key) != 0 || line.size() <= keyLen || line[keyLen] != ':') continue;
    std::istringstream fields(line.substr(keyLen + 1));
    uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return false;
    fields >> unit;
    *bytes = unit == "kB" ? value * 1024u : value;
    return true;
  }
  return false;
}

}  // namespace

bool systemCpuTimes(CpuTimes* out) {
  std::string text;
  if (!readText(systemFile("/proc/stat"), &text)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The trailing space skips the per-processor lines such as cpu0.
    if (line.compare(0, 4, "cpu ") != 0) continue;
    std::istringstream fields(line.substr(4));
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    uint64_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    while (n < 8 && (fields >> v[n])) ++n;
    // The first four counters are required; later ones that are absent stay zero.
    if (n < 4) return false;
    uint64_t idle = v[3] + v[4];
    out->idle = ticksTo100ns(idle);
    out->user = ticksTo100ns(v[0] + v[1]);
    // For user 100, system 50, idle 800, iowait 50 and the rest 0, in ticks: idle is 850, kernel
    // 900 and user 100, so kernel plus user is the total of 1000.
    out->kernel = ticksTo100ns(v[2] + v[5] + v[6] + v[7] + idle);
    return true;
  }
  return false;
}

bool processCpuTimes(uint64_t* kernel, uint64_t* user) {
  std::string text;
  if (!readText(systemFile("/proc/self/stat"), &text)) return false;
  // The command name may hold spaces and parentheses: fields start after the last ')'.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  uint64_t utime = 0, stime = 0;
  // Field 3 (state) comes first; utime is field 14, stime field 15.
  for (int i = 3; i <= 15; ++i) {
    if (!(fields >> field)) return false;
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  *kernel = ticksTo100ns(stime);
  *user = ticksTo100ns(utime);
  return true;
}

bool memoryStatus(MemoryStatus* out) {
  std::string text;
  if (!readText(systemFile("/proc/meminfo"), &text)) return false;
  uint64_t total = 0, avail = 0;
  if (!meminfoValue(text, "MemTotal", &total)) return false;
  if (!meminfoValue(text, "MemAvailable", &avail)) {
    uint64_t free = 0, buffers = 0, cached = 0;
    if (!meminfoValue(text, "MemFree", &free)) return false;
    // An absent line simply counts as zero here.
    meminfoValue(text, "Buffers", &buffers);
    meminfoValue(text, "Cached", &cached);
    avail = free + buffers + cached;
  }
  out->totalPhys = total;
  out->availPhys = avail;
  return true;
}

unsigned processorMHz() {
  std::string text;
  if (readText(systemFile("/proc/cpuinfo"), &text)) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 7, "cpu MHz") != 0) continue;
      size_t colon = line.find(':');
      if (colon == std::string::npos) break;
      double mhz = std::strtod(line.c_str() + colon + 1, nullptr);
      // The bounds keep the cast within unsigned and send a failed parse, which gives 0, on to the
      // sysfs fallback.
      if (mhz >= 1.0 && mhz < 4.0e9) return static_cast<unsigned>(mhz);
      break;
    }
  }
  if (readText(systemFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), &text)) {
    unsigned long long khz = std::strtoull(text.c_str(), nullptr, 10);
    // The file holds kHz: 3600000 becomes 3600.
    if (khz >= 1000 && khz / 1000 < 0xFFFFFFFFull) return static_cast<unsigned>(khz / 1000);
  }
  return 0;
}

unsigned processorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

unsigned processorArchitecture() {
  struct utsname u;
  if (::uname(&u) != 0) return PROCESSOR_ARCHITECTURE_UNKNOWN;
  std::string m = u.machine;
  if (m == "x86_64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0) return PROCESSOR_ARCHITECTURE_INTEL;
  // Must precede the arm prefix test, which would also match arm64.
  if (m == "aarch64" || m == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  if (m.compare(0, 3, "arm") == 0) return PROCESSOR_ARCHITECTURE_ARM;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

uint64_t systemTimeAsFileTime() {
  // 1601-01-01 to 1970-01-01 in seconds.
  const uint64_t kEpochDelta = 11644473600ull;
  ACE_Time_Value now = wallClock();
  // At Unix second 0 this gives 116444736000000000.
  return (static_cast<uint64_t>(now.sec()) + kEpochDelta) * 10000000ull +
         static_cast<uint64_t>(now.usec()) * 10u;
}

void setSystemFileRoot(const std::string& root) {
  std::lock_guard<std::mutex> g(rootLock());
  rootPath() = root;
}

}  // namespace platform
}  // namespace zv
