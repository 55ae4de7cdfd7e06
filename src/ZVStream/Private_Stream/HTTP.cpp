/*
 * Parses HTTP and RTSP text line by line out of one buffer, m_line. Each of the reading methods
 * overwrites that buffer, so hasText, startsWith and getParameter answer for the latest line only,
 * and a pointer from headerValue refers to old text after the next read. parameterAsInt converts
 * what getParameter last stored.
 */
#include "Private_Stream/HTTP.h"

#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace P2P {
namespace P2PStream {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

HTTP::HTTP(Stream* stream) : m_stream(stream), m_value(nullptr) {
  std::memset(m_line, 0, sizeof m_line);
  std::memset(m_parameter, 0, sizeof m_parameter);
}

int HTTP::readFirstLine() {
  m_line[0] = 0;
  int r = m_stream->readLine(m_line, kLineSize);
  // Keeps hasText and startsWith from matching the remains of a failed read.
  if (r < 0) m_line[0] = 0;
  return r;
}

bool HTTP::readHeader() {
  if (readFirstLine() <= 0) {
    m_value = nullptr;
    return false;
  }
  char* colon = std::strchr(m_line, ':');
  if (colon == nullptr) {
    m_value = nullptr;
    return true;
  }
  ++colon;
  while (isBlank(*colon)) ++colon;
  // Points into m_line without a copy: for "Range: bytes=5" it is the text "bytes=5".
  m_value = colon;
  return true;
}

bool HTTP::hasText(const char* text) const { return std::strstr(m_line, text) != nullptr; }

bool HTTP::startsWith(const char* text) const { return std::strncmp(m_line, text, std::strlen(text)) == 0; }

int HTTP::readStatusCode() {
  if (readFirstLine() == -1) return -1;
  const char* p = m_line;
  while (*p != 0 && !isBlank(*p)) ++p;
  while (isBlank(*p)) ++p;
  char word[16] = {0};
  size_t n = 0;
  // Takes at most 15 characters, so word keeps its ending zero. A line without a second word
  // leaves it empty, and atoi gives 0.
  while (p[n] != 0 && !isBlank(p[n]) && n < sizeof word - 1) {
    word[n] = p[n];
    ++n;
  }
  return std::atoi(word);
}

char* HTTP::getParameter(const char* name) {
  if (std::strstr(m_line, name) == nullptr) return nullptr;
  std::memset(m_parameter, 0, sizeof m_parameter);
  const char* eq = std::strchr(m_line, '=');
  // A line that names the parameter without any "=" gives an empty value.
  if (eq == nullptr) return m_parameter;
  ++eq;
  const char* end = std::strchr(eq, ',');
  size_t n = end != nullptr ? static_cast<size_t>(end - eq) : std::strlen(eq);
  // Cut to 63 bytes so that the memset above still supplies the ending zero.
  if (n > sizeof m_parameter - 1) n = sizeof m_parameter - 1;
  std::memcpy(m_parameter, eq, n);
  return m_parameter;
}

int HTTP::parameterAsInt() const { return std::atoi(m_parameter); }

std::string HTTP::dateText() { return dateText(static_cast<time_t>(zv::platform::wallClock().sec())); }

std::string HTTP::dateText(time_t utc) {
  // Fixed English names, since strftime would follow the locale that P2PInstance::init sets.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm t;
  std::memset(&t, 0, sizeof t);
  gmtime_r(&utc, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %2.2d %s %4.4d %2.2d:%2.2d:%2.2d GMT", kDays[t.tm_wday % 7], t.tm_mday,
                kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace P2PStream
}  // namespace P2P
