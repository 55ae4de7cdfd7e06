#ifndef ZV_TESTS_DISTFILETESTUTIL_H
#define ZV_TESTS_DISTFILETESTUTIL_H

// Shared by the tests of the controller's digests, the data set and the meta
// file: a private folder and key container per test, file contents of a
// known pattern, and the outside programs (sha1sum, md5sum, python3) that
// check what the code computes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Private_Security/SecurityManager.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "platform/Utf.h"

namespace disttest {

class DistFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZV_KEY_DIR", dir.file("keys").c_str(), 1);
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
  }
  void TearDown() override { P2P::SecurityAPI::SecurityManager::instance()->fini(); }

  zvtest::TempDir dir;
};

// Bytes that tell their position apart.
using zvtest::patternBytes;

inline std::wstring wide(const std::string& path) { return zv::platform::fromUtf8(path); }

// The digest text a coreutils tool (sha1sum, md5sum) prints for a file.
inline std::string toolDigest(const std::string& tool, const std::string& path) {
  std::string out;
  if (zvtest::runProgram("/usr/bin/" + tool, {path}, &out) != 0) return "failed: " + out;
  return out.substr(0, out.find(' '));
}

// What python3 prints for a script run with arguments.
inline std::string python(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all{"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  std::string out;
  if (zvtest::runProgram("/usr/bin/python3", all, &out) != 0) return "failed: " + out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace disttest

#endif
