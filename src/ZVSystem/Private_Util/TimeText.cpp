#include "Private_Util/TimeText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const int kTextSize = 26;
const char* kPattern = "%Y-%m-%dT%H:%M:%S";

// UTC minus local standard time, in seconds (negative east of Greenwich).
long standardBias() {
  ::tzset();
  return ::timezone;
}

// The 19 characters of seconds as UTC broken-down time, or false. Writers pass
// the local standard time (UTC minus the standard bias): that is the local time
// with each date's own daylight saving taken off, so the text always agrees with
// the standard offset written after it and reads back to the same instant.
bool formatStandard(time_t seconds, char* out19) {
  struct tm broken;
  if (::gmtime_r(&seconds, &broken) == nullptr) return false;
  char buf[64];
  size_t n = ::strftime(buf, sizeof buf, kPattern, &broken);
  if (n != 19) return false;
  std::memcpy(out19, buf, 19);
  return true;
}

}  // namespace

int timeToString(ACE_Time_Value time, char* out, int& size) {
  if (out == nullptr) {
    size = kTextSize;
    return 1;
  }
  if (size < kTextSize) return -1;
  long bias = standardBias();
  time_t seconds = time.sec() - bias;
  char text[kTextSize];
  if (!formatStandard(seconds, text)) return -1;
  char sign = bias < 0 ? '+' : '-';
  long absBias = std::labs(bias);
  long hours = absBias / 3600;
  long minutes = (absBias % 3600) / 60;
  if (hours > 99) return -1;
  text[19] = sign;
  text[20] = static_cast<char>('0' + hours / 10);
  text[21] = static_cast<char>('0' + hours % 10);
  text[22] = ':';
  text[23] = static_cast<char>('0' + minutes / 10);
  text[24] = static_cast<char>('0' + minutes % 10);
  text[25] = '\0';
  std::memcpy(out, text, kTextSize);
  size = 25;
  return 1;
}

int timeToString_GL(ACE_Time_Value time, char* out, int& size) {
  if (out == nullptr) {
    size = kTextSize;
    return 1;
  }
  if (size < kTextSize) return -1;
  char text[kTextSize];
  if (!formatStandard(time.sec(), text)) return -1;
  std::memcpy(text + 19, "+00:00", 7);
  std::memcpy(out, text, kTextSize);
  size = 25;
  return 1;
}

int toTime(std::string text, ACE_Time_Value& out) {
  if (text.empty() || std::strlen(text.c_str()) != text.size()) return -1;
  struct tm broken = {};
  broken.tm_isdst = 0;
  const char* rest = ::strptime(text.c_str(), kPattern, &broken);
  if (rest == nullptr) return -1;
  long offset = 0;
  size_t restLen = std::strlen(rest);
  if (restLen != 0) {
    if (restLen != 6 || (rest[0] != '+' && rest[0] != '-')) return -1;
    struct tm zone = {};
    const char* end = ::strptime(rest + 1, "%H:%M", &zone);
    if (end == nullptr || *end != '\0') return -1;
    offset = zone.tm_hour * 3600L + zone.tm_min * 60L;
    if (rest[0] == '-') offset = -offset;
  }
  broken.tm_isdst = 0;
  errno = 0;
  time_t local = ::mktime(&broken);
  if (local == static_cast<time_t>(-1) && errno != 0) return -1;
  out = ACE_Time_Value(local - offset - standardBias(), 0);
  return 1;
}

std::string timeToText(time_t seconds, bool timeOnly) {
  struct tm local;
  if (::localtime_r(&seconds, &local) == nullptr) return std::string();
  char buf[64];
  if (timeOnly) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  } else {
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  return buf;
}
