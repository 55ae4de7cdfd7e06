#include "Private_Util/URL.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace P2P {
namespace Util {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const char kUnsafe[] = "\"<>%\\^[]`+;!#";

std::mutex& defaultLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

std::string& defaultText() {
  static std::string* text = new std::string("Zoviziv");
  return *text;
}

struct Scheme {
  const char* prefix;
  int port;
  int kind;
};

const Scheme kSchemes[] = {
    {"http://", 80, URL::SCHEME_HTTP},
    {"mms://", 1755, URL::SCHEME_MMS},
    {"mmst://", 1755, URL::SCHEME_MMST},
    {"rtsp://", 554, URL::SCHEME_RTSP},
};

// The decimal value at text, as atoi reads it, but saturating instead of overflowing.
int decimalValue(const char* text) {
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

void URL::setDefaultUserPass(const std::string& text) {
  std::lock_guard<std::mutex> g(defaultLock());
  defaultText() = text;
}

std::string URL::defaultUserPass() {
  std::lock_guard<std::mutex> g(defaultLock());
  return defaultText();
}

URL::URL(const char* text)
    : m_scheme(SCHEME_HTTP),
      m_hexDigits(kHexDigits),
      m_unsafe(kUnsafe),
      m_port(0),
      m_user(nullptr),
      m_pass(nullptr),
      m_host(nullptr),
      m_path(nullptr),
      m_default(defaultUserPass()),
      m_tooLong(false) {
  m_text[0] = '\0';
  if (text != nullptr) {
    size_t len = ::strnlen(text, MAX_URL);
    if (len >= static_cast<size_t>(MAX_URL)) {
      m_tooLong = true;
    } else {
      bool lowering = true;
      for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (lowering && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ':' && i > 0) lowering = false;
        m_text[i] = c;
      }
      m_text[len] = '\0';
      m_source.assign(m_text, len);
    }
  }
  m_user = m_default.c_str();
  m_pass = m_default.c_str();
}

URL::URL(const URL& other) : m_default(other.m_default) { copyFrom(other); }

URL& URL::operator=(const URL& other) {
  if (this != &other) {
    m_default = other.m_default;
    copyFrom(other);
  }
  return *this;
}

URL::~URL() {}

const char* URL::rebase(const URL& other, const char* part) const {
  if (part == nullptr) return nullptr;
  if (part >= other.m_text && part < other.m_text + MAX_URL) return m_text + (part - other.m_text);
  return m_default.c_str();
}

void URL::copyFrom(const URL& other) {
  m_scheme = other.m_scheme;
  m_hexDigits = kHexDigits;
  m_unsafe = other.m_unsafe;
  std::memcpy(m_text, other.m_text, MAX_URL);
  m_source = other.m_source;
  m_port = other.m_port;
  m_tooLong = other.m_tooLong;
  m_user = rebase(other, other.m_user);
  m_pass = rebase(other, other.m_pass);
  m_host = rebase(other, other.m_host);
  m_path = rebase(other, other.m_path);
}

int URL::ParseUrl() {
  if (m_tooLong) return -1;
  // A parsed text holds the zeros of its cuts; split the whole text again.
  std::memcpy(m_text, m_source.c_str(), m_source.size() + 1);
  m_user = m_default.c_str();
  const Scheme* scheme = nullptr;
  for (const Scheme& s : kSchemes) {
    if (std::strncmp(m_text, s.prefix, std::strlen(s.prefix)) == 0) {
      scheme = &s;
      break;
    }
  }
  if (scheme == nullptr) return -1;
  m_port = scheme->port;
  m_scheme = scheme->kind;

  char* hostPart = m_text + std::strlen(scheme->prefix);
  char* slash = std::strchr(hostPart, '/');
  if (slash != nullptr) {
    *slash = '\0';
    m_path = slash + 1;
  } else {
    m_path = nullptr;
  }

  char* host = hostPart;
  char* at = std::strrchr(hostPart, '@');
  if (at != nullptr) {
    *at = '\0';
    host = at + 1;
    char* user = hostPart;
    m_user = user;
    char* colon = std::strrchr(user, ':');
    if (colon != nullptr) {
      *colon = '\0';
      m_pass = colon + 1;
    } else {
      m_pass = m_default.c_str();
    }
  } else {
    m_pass = m_default.c_str();
  }

  char* portColon = std::strrchr(host, ':');
  if (portColon != nullptr) {
    *portColon = '\0';
    m_port = decimalValue(portColon + 1);
  }
  m_host = host;
  return 1;
}

bool URL::isUnsafe(char c) const {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 33 || u > 122) return true;
  return m_unsafe.find(c) != std::string::npos;
}

std::string URL::decToHex(char value, int base) const {
  if (base < 2 || base > 16) return std::string();
  unsigned int v = static_cast<unsigned char>(value);
  std::string reversed;
  unsigned int b = static_cast<unsigned int>(base);
  while (v >= b) {
    reversed += m_hexDigits[v % b];
    v /= b;
  }
  reversed += m_hexDigits[v];
  if (reversed.size() == 1) reversed += '0';
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string URL::convert(char c) const { return "%" + decToHex(c, 16); }

int URL::getConvert(const std::string& in, std::string& out) const {
  for (char c : in) {
    if (isUnsafe(c))
      out += convert(c);
    else
      out += c;
  }
  return 1;
}

}  // namespace Util
}  // namespace P2P
