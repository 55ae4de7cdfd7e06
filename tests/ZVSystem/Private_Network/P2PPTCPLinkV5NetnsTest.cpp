// A pseudo-TCP link over a path with delay and loss: two network namespaces
// made here, each with a tap device on its own vde_switch, the switches
// joined by wirefilter adding 40 ms each way, and nftables dropping 3 % of
// the UDP datagrams each namespace receives. Needs root and the vde2 and
// nftables tools; skipped with a message otherwise. Everything made here is
// taken down again, also when the test fails.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/TestProcess.h"
#include "common/Sha256.h"
#include "common/TestUtil.h"
#include "common/VdePath.h"

namespace {

using zvtest::TestProcess;
using zvtest::VdePath;

TEST(P2PPTCPLinkV5Netns, TwoMegabytesCrossADelayedLossyPathByteExact) {
  const std::string missing = VdePath::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  VdePath path;
  std::string why;
  ASSERT_TRUE(path.up(40, 3, why)) << why;
  zvtest::TempDir dir;
  // Stopped before the path goes down.
  TestProcess a, b;

  std::string bytes(2 * 1000 * 1000, '\0');
  std::mt19937_64 random(2214);
  for (char& c : bytes) c = static_cast<char>(random());
  zvtest::writeFile(dir.file("payload"), bytes);
  const std::string expected = zvtest::sha256Hex(bytes);
  const std::string host = zvtest::helperPath("../tools/zvnode");

  ASSERT_TRUE(a.start(path.inside(0, {host, "--workdir", dir.file("a"), "--ip", VdePath::address(0), "--rs",
                                      VdePath::address(0) + ":80:80"})));
  ASSERT_TRUE(a.waitForOutput("node ", 30000)) << a.output();
  ASSERT_TRUE(b.start(path.inside(1, {host, "--workdir", dir.file("b"), "--ip", VdePath::address(1), "--rs",
                                      VdePath::address(0) + ":80:80", "--link", VdePath::address(0) + ":80:80",
                                      "--link-type", "3", "--send", dir.file("payload")})));
  ASSERT_TRUE(a.waitForOutput("received ", 240000)) << a.output() << b.output();
  EXPECT_EQ(a.lineAfter("received "), "2000000 bytes sha256 " + expected);
  ASSERT_TRUE(b.waitForOutput("sent ", 10000)) << b.output();
  EXPECT_EQ(b.lineAfter("sent "), "2000000 bytes sha256 " + expected);
  EXPECT_EQ(b.stop(), 0) << b.output();
  EXPECT_EQ(a.stop(), 0) << a.output();
}

}  // namespace
