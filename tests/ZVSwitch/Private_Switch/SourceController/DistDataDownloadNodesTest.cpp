// A seed node and a downloading node that linked and became partners on
// their own: the downloader's data-download part asks the seed, whose ranges
// its pushes brought, for every piece over the real data links, and the
// file it holds at the end is the seed's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/BoundNodePair.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "common/UploadNodePair.h"

namespace {

using zvtest::ask;
using zvtest::UploadPair;

const uint32_t STEP = 4096;
// 300 pieces, the last one 123 bytes.
const uint64_t LENGTH = 299 * STEP + 123;

TEST(DistDataDownloadNodes, AFileComesWholeFromASeedOverRealDataLinks) {
  zvtest::TempDir dir;
  const std::string data = zvtest::patternBytes(LENGTH, 56);
  const std::string file = dir.file("seed.bin");
  zvtest::writeFile(file, data);
  const std::vector<std::string> sizes = {"--length", std::to_string(LENGTH), "--step", std::to_string(STEP)};
  std::vector<std::string> seed = sizes, fetch = sizes;
  seed.push_back("--seed");
  seed.push_back(file);
  fetch.push_back("--fetch");
  UploadPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.up(dir, "127.0.56.11", "127.0.56.12", "127.0.61.250", seed, fetch));
  zvtest::TestProcess& b = pair.b;
  // The seed's pushes bring its ranges; as a partner its data links are offered.
  const std::string whole = "1-" + std::to_string(1 + 299 * STEP) + " 1 ";
  std::string held;
  EXPECT_TRUE(zvtest::waitFor(
      [&] {
        held = ask(b, "held", "held ");
        return held.compare(0, whole.size(), whole) == 0;
      },
      60000))
      << held << "\n"
      << b.output();
  const std::string dataFile = held.substr(held.rfind(' ') + 1);
  EXPECT_EQ(zvtest::runProgram("/usr/bin/cmp", {dataFile, file}), 0) << dataFile;
}

}  // namespace
