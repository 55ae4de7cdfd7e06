// The node host's commands for a download from peers (tools/zvcore, two
// plain relays with the dynamic-seed flag, no peer between them): A serves
// a seed it made (a start-seed request of kind 0), B adds the source from a
// copy of A's seed file and starts its download, whose folder appears.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "common/HostProcess.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"

namespace {

const char kRS[] = "127.0.56.9:56009:56009";

struct Host {
  explicit Host(int n) : ip("127.0.56." + std::to_string(n)) {
    share = dir.path() + "/share/";
    seeds = dir.path() + "/seed/";
    const unsigned port = 56100 + n;
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    ::mkdir(share.c_str(), 0700);
    zvtest::writeFile(dir.path() + "/config/config.ini",
                      zvtest::section("Network") + zvtest::text("LOCALIP", ip) + zvtest::dword("TCPPORT", port) +
                          zvtest::dword("UDPPORT", port) + zvtest::section("Dist") + zvtest::text("SHAREDIR", share) +
                          zvtest::text("SEEDDIR", seeds));
  }
  bool makeSeed(const std::string& name, const std::string& content, std::string& uuid, std::string& seed) {
    zvtest::writeFile(share + name, content);
    std::string out;
    const int rc = zvtest::runProgram(zvtest::helperPath("../tools/zvcore"),
                                      {"--workdir", dir.path(), "--ip", ip, "--make-seed", share + name}, &out);
    std::map<std::string, std::string> got = zvtest::outputFields(out);
    uuid = got["uuid"];
    seed = got["seed"];
    EXPECT_EQ(rc, 0) << out;
    return rc == 0 && uuid.size() == 40;
  }
  bool start(const std::vector<std::string>& commands) {
    std::vector<std::string> args = {"--workdir", dir.path(), "--ip", ip, "--rs", kRS, "--fine"};
    args.insert(args.end(), commands.begin(), commands.end());
    return process.start(args, dir.path() + "/stderr", "../tools/zvcore");
  }

  zvtest::TempDir dir;
  std::string ip, share, seeds;
  zvtest::HostProcess process;
};

TEST(DistDownloadHost, ServeAddSourceAndDownloadCommands) {
  Host a(1), b(2);
  std::string uuid, seed;
  ASSERT_TRUE(a.makeSeed("shared file.bin", std::string(200000, 'q'), uuid, seed));
  ASSERT_TRUE(a.start({"--serve", uuid}));
  EXPECT_NE(a.process.waitForText("serve " + uuid + ": ", 30000), std::string::npos) << a.process.output();
  EXPECT_NE(a.process.waitForText("serve " + uuid + ": 0/0", 1000), std::string::npos) << a.process.output();

  const std::string copy = b.dir.path() + "/from-a.seed";
  zvtest::writeFile(copy, zvtest::readFile(a.seeds + uuid + ".zvseed"));
  ASSERT_TRUE(b.start({"--add-source", copy, "--download", uuid, "--download", std::string(40, 'f')}));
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

}  // namespace
