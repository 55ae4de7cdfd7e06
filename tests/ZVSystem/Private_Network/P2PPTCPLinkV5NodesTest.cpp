/*
 * Starts two zvnode processes on loopback addresses and has the second send a random file to the
 * first. Both print the size and SHA-256 of what they moved, and these must equal the values
 * computed here.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/TestProcess.h"
#include "common/Sha256.h"
#include "common/TestUtil.h"

namespace {

using zvtest::TestProcess;

// Two console hosts, each on its own address: the second opens a pseudo-TCP
// link to the first and sends a file over it, the first prints what it got.
TEST(P2PPTCPLinkV5Nodes, TwoNodesReachNormalAndMoveFourMegabytesByteExact) {
  zvtest::TempDir dir;
  std::string bytes(4 * 1024 * 1024, '\0');
  // The fixed seed gives the same payload on each run.
  std::mt19937_64 random(22);
  for (char& c : bytes) c = static_cast<char>(random());
  zvtest::writeFile(dir.file("payload"), bytes);
  const std::string expected = zvtest::sha256Hex(bytes);
  const std::string host = zvtest::helperPath("../tools/zvnode");

  TestProcess a;
  ASSERT_TRUE(a.start({host, "--workdir", dir.file("a"), "--ip", "127.0.22.31", "--rs", "127.0.22.31:80:80"}));
  // The second node uses the first both as its server and as its link target, so the first must be
  // up before the second starts.
  ASSERT_TRUE(a.waitForOutput("node ", 30000)) << a.output();
  TestProcess b;
  ASSERT_TRUE(b.start({host, "--workdir", dir.file("b"), "--ip", "127.0.22.32", "--rs", "127.0.22.31:80:80", "--link",
                       "127.0.22.31:80:80", "--link-type", "3", "--send", dir.file("payload")}));

  ASSERT_TRUE(a.waitForOutput("received ", 120000)) << a.output() << b.output();
  EXPECT_EQ(a.lineAfter("received "), "4194304 bytes sha256 " + expected);
  ASSERT_TRUE(b.waitForOutput("sent ", 10000)) << b.output();
  EXPECT_EQ(b.lineAfter("sent "), "4194304 bytes sha256 " + expected);
  EXPECT_NE(a.output().find("STATE_NORMAL CAUSE_NON"), std::string::npos) << a.output();
  EXPECT_NE(b.output().find("STATE_CONNECTING CAUSE_NON"), std::string::npos) << b.output();
  EXPECT_NE(b.output().find("STATE_NORMAL CAUSE_NON"), std::string::npos) << b.output();

  // The sender is stopped first, while its peer is still running; both must exit with 0.
  EXPECT_EQ(b.stop(), 0) << b.output();
  EXPECT_EQ(a.stop(), 0) << a.output();
}

}  // namespace
