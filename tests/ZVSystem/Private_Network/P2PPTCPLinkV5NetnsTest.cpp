// A pseudo-TCP link over a path with delay and loss: two network namespaces
// made here, each with a tap device on its own vde_switch, the switches
// joined by wirefilter adding 40 ms each way, and nftables dropping 3 % of
// the UDP datagrams each namespace receives. Needs root and the vde2 and
// nftables tools; skipped with a message otherwise. Everything made here is
// taken down again, also when the test fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/NodeProcess.h"
#include "common/Sha256.h"
#include "common/TestUtil.h"

namespace {

using zvtest::NodeProcess;

// The full path of a program on PATH, or "".
std::string which(const std::string& name) {
  std::string out;
  if (zvtest::runProgram("/bin/sh", {"-c", "command -v " + name}, &out) != 0) return std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

int pidIn(const std::string& file) {
  std::ifstream in(file);
  int pid = 0;
  in >> pid;
  return pid;
}

// What the test made, in the order it is taken down.
class Path {
 public:
  ~Path() {
    a.stop();
    b.stop();
    for (const std::string& f : pidFiles) {
      int pid = pidIn(f);
      if (pid > 0) ::kill(pid, SIGTERM);
    }
    for (const std::string& ns : namespaces) zvtest::runProgram(ip, {"netns", "del", ns});
    if (!sockets.empty()) zvtest::runProgram("/bin/rm", {"-rf", sockets});
  }

  // Runs a command, failing the test with its output when it fails.
  bool run(const std::string& program, const std::vector<std::string>& args) {
    std::string out;
    int rc = zvtest::runProgram(program, args, &out);
    EXPECT_EQ(rc, 0) << program << " " << (args.empty() ? "" : args[0]) << ": " << out;
    return rc == 0;
  }

  std::string ip;
  std::vector<std::string> namespaces;
  std::vector<std::string> pidFiles;
  std::string sockets;
  NodeProcess a;
  NodeProcess b;
};

TEST(P2PPTCPLinkV5Netns, TwoMegabytesCrossADelayedLossyPathByteExact) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
  Path path;
  path.ip = which("ip");
  const std::string nft = which("nft");
  const std::string vdeSwitch = which("vde_switch");
  const std::string wirefilter = which("wirefilter");
  if (path.ip.empty() || nft.empty() || vdeSwitch.empty() || wirefilter.empty())
    GTEST_SKIP() << "needs ip, nft, vde_switch and wirefilter (./test.sh installs them)";

  zvtest::TempDir dir;
  // The switches' control sockets need a short path.
  char sockets[] = "/tmp/zvns-XXXXXX";
  ASSERT_NE(::mkdtemp(sockets), nullptr);
  path.sockets = sockets;
  const std::string tag = std::to_string(::getpid());
  const std::string nsA = "zvptA" + tag;
  const std::string nsB = "zvptB" + tag;
  const std::string rules = dir.file("loss.nft");
  zvtest::writeFile(rules,
                    "table inet zvloss {\n"
                    "  chain in {\n"
                    "    type filter hook input priority 0; policy accept;\n"
                    "    meta l4proto udp numgen random mod 100 < 3 drop\n"
                    "  }\n"
                    "}\n");

  struct Side {
    std::string ns, address;
  } sides[] = {{nsA, "198.18.22.1"}, {nsB, "198.18.22.2"}};
  for (const Side& s : sides) {
    ASSERT_TRUE(path.run(path.ip, {"netns", "add", s.ns}));
    path.namespaces.push_back(s.ns);
  }
  for (const Side& s : sides) {
    const std::string sw = path.sockets + "/" + s.ns;
    path.pidFiles.push_back(sw + ".pid");
    ASSERT_TRUE(path.run(path.ip, {"netns", "exec", s.ns, vdeSwitch, "-t", "zvtap", "-s", sw, "-d", "-p", sw + ".pid"}));
    ASSERT_TRUE(path.run(path.ip, {"-n", s.ns, "link", "set", "lo", "up"}));
    ASSERT_TRUE(path.run(path.ip, {"-n", s.ns, "addr", "add", s.address + "/24", "dev", "zvtap"}));
    ASSERT_TRUE(path.run(path.ip, {"-n", s.ns, "link", "set", "zvtap", "up"}));
    ASSERT_TRUE(path.run(path.ip, {"netns", "exec", s.ns, nft, "-f", rules}));
  }
  path.pidFiles.push_back(path.sockets + "/wirefilter.pid");
  ASSERT_TRUE(path.run(wirefilter, {"-v", path.sockets + "/" + nsA + ":" + path.sockets + "/" + nsB, "-d", "40",
                                    "--daemon", "--pidfile", path.sockets + "/wirefilter.pid"}));

  std::string bytes(2 * 1000 * 1000, '\0');
  std::mt19937_64 random(2214);
  for (char& c : bytes) c = static_cast<char>(random());
  zvtest::writeFile(dir.file("payload"), bytes);
  const std::string expected = zvtest::sha256Hex(bytes);
  const std::string host = zvtest::helperPath("../tools/zvnode");

  ASSERT_TRUE(path.a.start({path.ip, "netns", "exec", nsA, host, "--workdir", dir.file("a"), "--ip", "198.18.22.1",
                            "--rs", "198.18.22.1:80:80"}));
  ASSERT_TRUE(path.a.waitForOutput("node ", 30000)) << path.a.output();
  ASSERT_TRUE(path.b.start({path.ip, "netns", "exec", nsB, host, "--workdir", dir.file("b"), "--ip", "198.18.22.2",
                            "--rs", "198.18.22.1:80:80", "--link", "198.18.22.1:80:80", "--link-type", "3", "--send",
                            dir.file("payload")}));
  ASSERT_TRUE(path.a.waitForOutput("received ", 240000)) << path.a.output() << path.b.output();
  EXPECT_EQ(path.a.lineAfter("received "), "2000000 bytes sha256 " + expected);
  ASSERT_TRUE(path.b.waitForOutput("sent ", 10000)) << path.b.output();
  EXPECT_EQ(path.b.lineAfter("sent "), "2000000 bytes sha256 " + expected);
  EXPECT_EQ(path.b.stop(), 0) << path.b.output();
  EXPECT_EQ(path.a.stop(), 0) << path.a.output();
}

}  // namespace
