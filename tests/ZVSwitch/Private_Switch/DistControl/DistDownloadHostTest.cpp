// The node host's commands for a download from peers (tools/zvcore, two
// plain relays with the dynamic-seed flag, no peer between them): A serves
// a seed it made (a start-seed request of kind 0), B adds the source from a
// copy of A's seed file and starts its download, whose folder appears.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "common/DistHostNode.h"
#include "common/TestUtil.h"

namespace {

const char kRS[] = "127.0.56.9:56009:56009";

struct Host : zvtest::DistHostNode {
  explicit Host(int n) : DistHostNode("127.0.56." + std::to_string(n), 56100 + n, kRS) {}
};

TEST(DistDownloadHost, ServeAddSourceAndDownloadCommands) {
  Host a(1), b(2);
  std::string uuid, seed;
  ASSERT_TRUE(a.makeSeed("shared file.bin", std::string(200000, 'q'), uuid, seed));
  ASSERT_TRUE(a.start(true, {"--serve", uuid}));
  EXPECT_NE(a.process.waitForText("serve " + uuid + ": ", 30000), std::string::npos) << a.process.output();
  EXPECT_NE(a.process.waitForText("serve " + uuid + ": 0/0", 1000), std::string::npos) << a.process.output();
  EXPECT_NE(a.process.waitForText("serve " + uuid + ": serving", 30000), std::string::npos) << a.process.output();

  const std::string copy = b.dir.path() + "/from-a.seed";
  zvtest::writeFile(copy, zvtest::readFile(a.seeds + uuid + ".zvseed"));
  ASSERT_TRUE(b.start(true, {"--add-source", copy, "--download", uuid, "--download", std::string(40, 'f')}));
  EXPECT_NE(b.process.waitForText("source added: " + uuid, 30000), std::string::npos) << b.process.output();
  EXPECT_NE(b.process.waitForText("download " + uuid + ": started", 10000), std::string::npos) << b.process.output();
  EXPECT_NE(b.process.waitForText("download " + std::string(40, 'f') + ": source not known", 10000),
            std::string::npos)
      << b.process.output();
  // The download's folder under the share folder's temporary product folder.
  EXPECT_TRUE(zvtest::waitFor([&] {
    return zvtest::runProgram("/bin/sh", {"-c", "ls -d '" + b.share + "'*/PV/" + uuid + "/ '" + b.share + "'*/*/PV/" +
                                                    uuid + "/ 2>/dev/null | grep -q ."}) == 0;
  })) << zvtest::readFile(b.dir.path() + "/stderr");
  EXPECT_EQ(a.process.terminate(), 0);
  EXPECT_EQ(b.process.terminate(), 0);
}

// The serve command starts only what the seeding side holds, and says so
// when it does not start, instead of a start that fails later.
TEST(DistDownloadHost, ServeRefusesWhatIsNotHeldOrNotSeededHere) {
  struct Case {
    const char* what;
    bool fine;
    bool known;
    const char* said;
  };
  const Case cases[] = {
      {"no seeding side without the plain relay's start", false, true, ": no seeding side on this node"},
      {"a uuid without a seed here", true, false, ": not held here"},
  };
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host a(n++);
    std::string uuid, seed;
    ASSERT_TRUE(a.makeSeed("file.bin", std::string(100000, 'r'), uuid, seed));
    const std::string asked = c.known ? uuid : std::string(40, 'e');
    ASSERT_TRUE(a.start(c.fine, {"--serve", asked}));
    EXPECT_NE(a.process.waitForText("serve " + asked + c.said, 30000), std::string::npos) << a.process.output();
    EXPECT_EQ(a.process.terminate(), 0);
    EXPECT_EQ(a.process.output().find("serve " + asked + ": 0/0"), std::string::npos);
    EXPECT_EQ(a.errorLog().find("startOne]source not found"), std::string::npos) << a.errorLog();
  }
}

}  // namespace
