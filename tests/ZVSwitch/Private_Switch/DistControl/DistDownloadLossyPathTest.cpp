// A package downloaded from a peer across a delayed, lossy path, with the
// node host (tools/zvcore) as three processes: the root-server stand-in
// (RS+RDC) and seed A in one network namespace, downloader B in another,
// joined by tap devices on vde_switch with wirefilter adding 40 ms each way.
// nftables refuses TCP between A and B and drops 3 % of the UDP each
// namespace receives, so no link between the peers can be TCP: the command
// link is a UDP link and every data link a pseudo-TCP link. Needs root and
// the vde2 and nftables tools; skipped with a message otherwise. The
// namespaces, devices, rules and processes go again, also on failure.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "common/DistHostNode.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"
#include "common/VdePath.h"

namespace {

using zvtest::VdePath;

const unsigned kPort = 57100;

// Every "links UUID: CMD/T DATA/T ...; CMD/T ..." line of B's link dumps
// for uuid: the type each command and data link had when last seen
// (type 0: gone by then, not counted).
struct SeenLinks {
  std::map<unsigned, int> cmd, data;

  void read(const std::string& output, const std::string& uuid) {
    std::istringstream in(output);
    std::string line;
    const std::string head = "links " + uuid + ":";
    while (std::getline(in, line)) {
      if (line.compare(0, head.size(), head) != 0) continue;
      std::istringstream groups(line.substr(head.size()));
      std::string group;
      while (std::getline(groups, group, ';')) {
        std::istringstream ids(group);
        std::string item;
        bool first = true;
        while (ids >> item) {
          const size_t slash = item.find('/');
          if (slash == std::string::npos) continue;
          const unsigned id = static_cast<unsigned>(std::stoul(item.substr(0, slash)));
          const int type = std::stoi(item.substr(slash + 1));
          if (type != 0) (first ? cmd : data)[id] = type;
          first = false;
        }
      }
    }
  }
};

TEST(DistDownloadLossyPath, TwoMegabytePackageCrossesOverPseudoTcpDataLinksIntact) {
  const std::string missing = VdePath::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  VdePath path;
  VdePath::Plan plan;
  plan.net = "198.18.57";
  plan.hosts[0] = {1, 2};  // the stand-in, A
  plan.hosts[1] = {3};     // B
  const std::string rsIp = plan.net + ".1", aIp = plan.net + ".2", bIp = plan.net + ".3";
  plan.rules = "    meta l4proto tcp ip saddr . ip daddr { " + aIp + " . " + bIp + ", " + bIp + " . " + aIp +
               " } reject with tcp reset\n";
  std::string why;
  ASSERT_TRUE(path.up(40, 3, why, plan)) << why;

  const std::string rs = rsIp + ":" + std::to_string(kPort) + ":" + std::to_string(kPort);
  // Stopped before the path goes down.
  zvtest::DistHostNode r(rsIp, kPort, rs), a(aIp, kPort + 2, rs), b(bIp, kPort + 3, rs);
  zvtest::writeFile(r.dir.path() + "/config/config.ini",
                    zvtest::readFile(r.dir.path() + "/config/config.ini") + zvtest::section("Network") +
                        zvtest::dword("ISROOT", 1) + zvtest::dword("ISROOTDOMAIN", 1) + zvtest::section("Switch") +
                        zvtest::dword("MODEOFSOURCE", 2));

  std::string bytes(2 * 1000 * 1000, '\0');
  std::mt19937_64 random(5757);
  for (char& c : bytes) c = static_cast<char>(random());
  std::string uuid, seed;
  ASSERT_TRUE(a.makeSeed("file.bin", bytes, uuid, seed));

  r.process.inNamespace(path.ns(0));
  ASSERT_TRUE(r.start(false));
  ASSERT_NE(r.process.waitForText("Q: Quit", 60000), std::string::npos) << r.process.output();
  a.process.inNamespace(path.ns(0));
  ASSERT_TRUE(a.start(true, {"--serve", uuid}));
  ASSERT_NE(a.process.waitForText("serve " + uuid + ": 0/0", 60000), std::string::npos) << a.process.output();

  const std::string copy = b.dir.path() + "/from-a.seed";
  zvtest::writeFile(copy, zvtest::readFile(a.seeds + uuid + ".zvseed"));
  b.process.inNamespace(path.ns(1));
  ASSERT_TRUE(b.start(true, {"--add-source", copy, "--download", uuid}));
  ASSERT_NE(b.process.waitForText("download " + uuid + ": started", 60000), std::string::npos)
      << b.process.output();
  const auto began = std::chrono::steady_clock::now();
  // B's links while the download runs, seen through its console's link dump.
  bool done = false;
  while (!done && std::chrono::steady_clock::now() - began < std::chrono::seconds(240)) {
    b.process.send("K");
    done = b.process.waitForText("download OK", 250) != std::string::npos;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(done) << b.process.output() << zvtest::readFile(b.dir.path() + "/stderr");
  std::cout << "download of 2 MB across the path took " << seconds << " s" << std::endl;
  RecordProperty("download_seconds", std::to_string(seconds));
  EXPECT_NE(b.process.output().find(uuid + " download verified"), std::string::npos) << b.process.output();

  const std::string got = b.share + uuid + "/file.bin";
  EXPECT_EQ(zvtest::runProgram("/usr/bin/cmp", {a.share + "file.bin", got}), 0) << got;

  SeenLinks links;
  links.read(b.process.output(), uuid);
  std::cout << "B's links seen: " << links.cmd.size() << " command, " << links.data.size() << " data" << std::endl;
  EXPECT_FALSE(links.data.empty()) << b.process.output();
  for (const auto& d : links.data) EXPECT_EQ(d.second, 3) << "data link " << d.first;
  for (const auto& c : links.cmd) EXPECT_EQ(c.second, 2) << "command link " << c.first;

  EXPECT_EQ(b.process.terminate(), 0);
  EXPECT_EQ(a.process.terminate(), 0);
  EXPECT_EQ(r.process.terminate(), 0);
}

}  // namespace
