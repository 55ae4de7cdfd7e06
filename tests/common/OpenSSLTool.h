#ifndef ZV_TESTS_OPENSSLTOOL_H
#define ZV_TESTS_OPENSSLTOOL_H

// The openssl command-line tool as the other side of a test, and hex for
// comparing bytes with what it prints.

#include <string>
#include <vector>

#include "common/TestUtil.h"

namespace zvtest {

inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// Runs openssl; returns its exit status and leaves its output (stdout and stderr) in *out.
inline int openssl(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::string ignored;
  return runProgram("/usr/bin/openssl", args, out != nullptr ? out : &ignored);
}

}  // namespace zvtest

#endif
