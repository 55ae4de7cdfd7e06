#ifndef ZV_TESTS_ARCHIVETESTSUPPORT_H
#define ZV_TESTS_ARCHIVETESTSUPPORT_H

// Shared pieces of the archive, gzip and ZIP tests: random contents, wide
// paths, and the outside programs that judge what we write.

#include <ace/Message_Block.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace zvtest {

inline std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

inline std::wstring wide(const std::string& s) { return zv::platform::fromUtf8(s); }

inline std::string blockText(const ACE_Message_Block& block) { return std::string(block.rd_ptr(), block.length()); }

inline bool haveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Runs a python3 script (given as text) with arguments; its exit status.
inline int runPython(const std::string& script, const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram("/usr/bin/python3", all, output);
}

}  // namespace zvtest

#endif
