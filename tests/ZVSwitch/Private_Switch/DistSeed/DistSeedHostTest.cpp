// The node host (tools/zvcore) as a plain relay with the dynamic-seed flag:
// a seed made by the host's own command, its file in the share folder, is
// loaded as an integrated source by the first folder scan.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/DistHostNode.h"
#include "common/TestUtil.h"

namespace {

const char kRS[] = "127.0.45.9:45009:45009";

// A plain node whose share and seed folders lie under its working folder.
struct SeedHost : zvtest::DistHostNode {
  explicit SeedHost(int host) : DistHostNode("127.0.45." + std::to_string(host), 45100 + host, kRS) {}
};

TEST(DistSeedHost, APlainRelayWithTheFlagLoadsItsSeedAsIntegrated) {
  SeedHost node(1);
  std::string uuid, seed;
  ASSERT_TRUE(node.makeSeed("sample file.bin", std::string(300000, 'z'), uuid, seed));
  ASSERT_TRUE(zvtest::fileExists(seed)) << seed;
  ASSERT_TRUE(node.start(true));
  const size_t at = node.process.waitForText("******" + uuid + " loaded as integrated src", 30000);
  EXPECT_NE(at, std::string::npos) << node.process.output();
  EXPECT_TRUE(zvtest::waitFor([&] { return zvtest::fileExists(node.seeds + uuid + ".zvseed"); }))
      << zvtest::readFile(node.dir.path() + "/stderr");
  EXPECT_FALSE(zvtest::fileExists(seed));
  EXPECT_EQ(node.process.terminate(), 0);
}

TEST(DistSeedHost, WithoutTheFlagAndTheCDSBitNothingLoads) {
  SeedHost node(2);
  std::string uuid, seed;
  ASSERT_TRUE(node.makeSeed("sample file.bin", std::string(300000, 'y'), uuid, seed));
  ASSERT_TRUE(node.start(false));
  ASSERT_NE(node.process.waitForText("Init finished", 30000), std::string::npos) << node.process.output();
  // Longer than one scan period of a started seeding side.
  zvtest::waitFor([] { return false; }, 1500);
  EXPECT_EQ(node.process.output().find("loaded as integrated src"), std::string::npos) << node.process.output();
  EXPECT_TRUE(zvtest::fileExists(seed));
  EXPECT_FALSE(zvtest::fileExists(node.seeds + uuid + ".zvseed"));
  node.process.terminate();
}

}  // namespace
