#include "Private_System/ConfigurationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/AtomicFile.h"

namespace P2P {
namespace System {

namespace {

bool refuse(ConfigurationFile::Failure* failure, int line, const std::string& reason, int error) {
  if (failure != nullptr) {
    failure->line = line;
    failure->reason = reason;
    failure->error = error;
  }
  return false;
}

// The components of a section path; ACE separates them with '\' or '/' and skips empty ones.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

void formatSection(ACE_Configuration& heap, const ACE_Configuration_Section_Key& section, const std::string& path,
                   std::string& out) {
  if (!path.empty()) {
    out += "[" + path + "]\n";
    ACE_TString name;
    ACE_Configuration::VALUETYPE type;
    for (int i = 0; heap.enumerate_values(section, i, name, type) == 0; ++i) {
      std::string line = std::string("\"") + name.c_str() + "\"=";
      if (type == ACE_Configuration::INTEGER) {
        u_int value = 0;
        if (heap.get_integer_value(section, name.c_str(), value) != 0) continue;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", value);
        line += std::string("dword:") + hex;
      } else if (type == ACE_Configuration::STRING) {
        ACE_TString value;
        if (heap.get_string_value(section, name.c_str(), value) != 0) continue;
        line += std::string("\"") + value.c_str() + "\"";
      } else if (type == ACE_Configuration::BINARY) {
        void* data = nullptr;
        size_t length = 0;
        if (heap.get_binary_value(section, name.c_str(), data, length) != 0) continue;
        line += "hex:";
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t b = 0; b < length; ++b) {
          char two[4];
          std::snprintf(two, sizeof two, b == 0 ? "%02x" : ",%02x", bytes[b]);
          line += two;
        }
        delete[] static_cast<char*>(data);
      } else {
        continue;
      }
      out += line + "\n";
    }
  }
  ACE_TString sub;
  for (int i = 0; heap.enumerate_sections(section, i, sub) == 0; ++i) {
    ACE_Configuration_Section_Key child;
    if (heap.open_section(section, sub.c_str(), false, child) != 0) continue;
    formatSection(heap, child, path.empty() ? std::string(sub.c_str()) : path + "\\" + sub.c_str(), out);
  }
}

}  // namespace

std::string ConfigurationFile::format(ACE_Configuration& heap) {
  std::string out;
  formatSection(heap, heap.root_section(), std::string(), out);
  return out;
}

int ConfigurationFile::writeFile(const std::string& path, ACE_Configuration& heap, bool keepMode) {
  return zv::platform::replaceFile(path, format(heap), 0600, keepMode);
}

bool ConfigurationFile::parse(const char* data, size_t length, ACE_Configuration& heap, Failure* failure) {
  if (length > MAX_FILE_SIZE) return refuse(failure, 0, "larger than 1 MiB", EFBIG);
  ACE_Configuration_Section_Key section;
  bool haveSection = false;
  size_t pos = 0;
  int lineNo = 0;
  while (pos < length) {
    const char* start = data + pos;
    const void* nl = std::memchr(start, '\n', length - pos);
    size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - data) : length;
    ++lineNo;
    std::string line(start, end - pos);
    pos = nl != nullptr ? end + 1 : length;
    // ACE reads lines as C text: a NUL would cut them short at a different place each time.
    if (line.find('\0') != std::string::npos) return refuse(failure, lineNo, "a NUL byte", EINVAL);
    if (!line.empty() && line[line.size() - 1] == '\r') line.resize(line.size() - 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;

    if (line[0] == '[') {
      size_t close = line.rfind(']');
      if (close == std::string::npos) return refuse(failure, lineNo, "a section header without \"]\"", EINVAL);
      std::vector<std::string> parts = splitPath(line.substr(1, close - 1));
      if (parts.size() > static_cast<size_t>(MAX_SECTION_DEPTH))
        return refuse(failure, lineNo, "sections nested deeper than 16", EINVAL);
      if (parts.empty()) continue;  // as ACE: the section stays the one before
      ACE_Configuration_Section_Key key = heap.root_section();
      for (const std::string& part : parts) {
        ACE_Configuration_Section_Key next;
        if (heap.open_section(key, part.c_str(), true, next) != 0)
          return refuse(failure, lineNo, "a section name that is not allowed", EINVAL);
        key = next;
      }
      section = key;
      haveSection = true;
      continue;
    }

    std::string name;
    std::string text;
    bool isText = false;
    u_int number = 0;
    if (line[0] == '"') {
      size_t quote = line.find('"', 1);
      if (quote == std::string::npos) continue;  // not a value
      name = line.substr(1, quote - 1);
      size_t p = quote + 2;  // past the '=' that follows the name
      if (p >= line.size()) continue;
      if (line[p] == '"') {
        text = line.substr(p + 1);
        size_t trailing = text.rfind('"');
        if (trailing != std::string::npos) text.resize(trailing);
        isText = true;
      } else if (line.compare(p, 6, "dword:") == 0) {
        number = static_cast<u_int>(std::strtoul(line.c_str() + p + 6, nullptr, 16));
      } else if (line.compare(p, 4, "hex:") == 0) {
        if (!haveSection) return refuse(failure, lineNo, "a value before any section", EINVAL);
        std::string hex = line.substr(p + 4);
        // ACE writes "xx," per byte; the last one has no comma.
        std::vector<unsigned char> bytes((hex.size() + 1) / 3);
        for (size_t i = 0; i < bytes.size(); ++i)
          bytes[i] = static_cast<unsigned char>(std::strtoul(hex.c_str() + 3 * i, nullptr, 16));
        static const unsigned char kNone = 0;
        const void* value = bytes.empty() ? static_cast<const void*>(&kNone) : bytes.data();
        if (heap.set_binary_value(section, name.c_str(), value, bytes.size()) != 0)
          return refuse(failure, lineNo, "a value name that is not allowed", EINVAL);
        continue;
      } else {
        continue;  // a type ACE does not know: skipped, as ACE does
      }
    } else {
      // The older form: name="text" or name=#number, ending at the first line break.
      size_t cr = line.find('\r');
      if (cr != std::string::npos) line.resize(cr);
      size_t eq = line.find('=');
      if (eq == std::string::npos || eq + 1 >= line.size()) continue;
      name = line.substr(0, eq);
      if (line[eq + 1] == '"') {
        text = line.substr(eq + 2);
        isText = true;
      } else if (line[eq + 1] == '#') {
        number = static_cast<u_int>(std::atoi(line.c_str() + eq + 2));
      } else {
        continue;
      }
    }
    if (!haveSection) return refuse(failure, lineNo, "a value before any section", EINVAL);
    int rc = isText ? heap.set_string_value(section, name.c_str(), ACE_TString(text.c_str()))
                    : heap.set_integer_value(section, name.c_str(), number);
    if (rc != 0) return refuse(failure, lineNo, "a value name that is not allowed", EINVAL);
  }
  return true;
}

ConfigurationFile::Result ConfigurationFile::readFile(const std::string& path, ACE_Configuration& heap,
                                                          Failure* failure) {
  // Non-blocking, so that a FIFO or device in the file's place cannot stop the start.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT) return READ_MISSING;
    refuse(failure, 0, std::strerror(e), e);
    return READ_REFUSED;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    refuse(failure, 0, "not a regular file", EINVAL);
    return READ_REFUSED;
  }
  if (st.st_size > static_cast<off_t>(MAX_FILE_SIZE)) {
    ::close(fd);
    refuse(failure, 0, "larger than 1 MiB", EFBIG);
    return READ_REFUSED;
  }
  // Read to the end, never more than one byte past the bound (the file may grow meanwhile).
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > MAX_FILE_SIZE) break;
      text.resize(std::min(text.size() * 2, MAX_FILE_SIZE + 1));
    }
    ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      refuse(failure, 0, std::strerror(e), e);
      return READ_REFUSED;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!parse(text.data(), got, heap, failure)) return READ_REFUSED;
  return READ_OK;
}

}  // namespace System
}  // namespace P2P
