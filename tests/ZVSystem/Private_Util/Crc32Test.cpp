/*
 * Checks crc32_ against the published check value and against two independent implementations,
 * zlib and Python's zlib module. The start value passed in is the CRC of the data before, so a
 * long input can be fed in pieces.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "Private_Util/Crc32.h"
#include "common/TestUtil.h"

namespace {
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

TEST(Crc32, CheckValueAndContinuation) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32_(0, bytes(check), 9), 0xCBF43926u);
  for (unsigned split = 0; split <= 9; ++split) {
    // Splits at 0 and 9 leave one of the two parts empty, which must not disturb the result.
    unsigned first = crc32_(0, bytes(check), split);
    EXPECT_EQ(crc32_(first, bytes(check) + split, 9 - split), 0xCBF43926u) << split;
  }
  EXPECT_EQ(crc32_(0, bytes(check), 0), 0u);
  // Null data answers 0 even with a start value of 1234 and a length of 9.
  EXPECT_EQ(crc32_(1234, nullptr, 9), 0u);
}

TEST(Crc32, AgreesWithZlibOnRandomData) {
  std::mt19937 rng(7);
  std::vector<unsigned char> data(100000);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  for (size_t len : {1ul, 3ul, 255ul, 4096ul, data.size()}) {
    uLong z = ::crc32(0L, data.data(), static_cast<uInt>(len));
    EXPECT_EQ(crc32_(0, data.data(), static_cast<unsigned>(len)), static_cast<unsigned>(z)) << len;
  }
}

TEST(Crc32, AgreesWithPython) {
  std::string out;
  int rc = zvtest::runProgram("/usr/bin/python3",
                              {"-c", "import zlib;print(zlib.crc32(bytes(range(256))*3))"}, &out);
  if (rc != 0) GTEST_SKIP() << "python3 not available";
  std::vector<unsigned char> data;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<unsigned char>(i));
  // Python's print ends the number with a newline, so the expected text needs one too.
  EXPECT_EQ(std::to_string(crc32_(0, data.data(), static_cast<unsigned>(data.size()))) + "\n", out);
}
