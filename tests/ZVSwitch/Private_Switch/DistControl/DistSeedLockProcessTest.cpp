// Two or three CDS nodes, each a process of its own (helpers/seed_lock_node)
// on its own 127.0.44.x address, sharing one seed folder. Each case has
// addresses of its own: cases run side by side in one network namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace {

const char kUuid[] = "0123456789abcdef0123456789abcdef01234567";
const unsigned kTcpPort = 6440;
const unsigned kUdpPort = 6441;

// One node process with its own working directory.
struct SeedNode {
  zvtest::TempDir work;
  zvtest::TestProcess process;
  std::string pid;
  std::string ip;
  std::string tcpPort;  // the TCP listener may move to another port

  bool start(const char* ip, const std::string& seed) {
    ::mkdir((work.path() + "/config").c_str(), 0700);
    zvtest::writeFile(work.path() + "/config/config.ini",
                      zvtest::section("Network") + zvtest::text("LOCALIP", ip) + zvtest::dword("TCPPORT", kTcpPort) +
                          zvtest::dword("UDPPORT", kUdpPort));
    if (!process.start({zvtest::helperPath("seed_lock_node"), "--workdir", work.path(), "--seed", seed, "--rs",
                        "127.0.44.250:6440:6441"}))
      return false;
    // "PID IP:TCP:UDP"
    const std::string ready = reply("ready", 20000, 0);
    const size_t blank = ready.find(' ');
    const size_t colon = ready.find(':');
    const size_t last = ready.rfind(':');
    if (blank == std::string::npos || colon == std::string::npos || last == colon) return false;
    pid = ready.substr(0, blank);
    this->ip = ready.substr(blank + 1, colon - blank - 1);
    tcpPort = ready.substr(colon + 1, last - colon - 1);
    return this->ip == ip && ready.substr(last + 1) == "6441";
  }

  // The first "@word ..." line from position from on: what follows the word.
  std::string reply(const std::string& word, int ms, size_t from) {
    const std::string mark = "@" + word + " ";
    std::string found;
    zvtest::waitFor(
        [&] {
          const std::string out = process.output();
          size_t at = out.size() > from ? out.find(mark, from) : std::string::npos;
          if (at == std::string::npos) return false;
          at += mark.size();
          const size_t end = out.find('\n', at);
          if (end == std::string::npos) return false;
          found = out.substr(at, end - at);
          return true;
        },
        ms);
    return found;
  }

  // Sends "word args" and answers the reply.
  std::string ask(const std::string& word, const std::string& args = std::string()) {
    const size_t from = process.output().size();
    if (!process.send(word + (args.empty() ? "" : " " + args))) return "(not running)";
    return reply(word, 15000, from);
  }
};

class DistSeedLockProcessTest : public ::testing::Test {
 protected:
  std::string seedFile() const { return seed.path() + "/" + kUuid + ".zvseed"; }
  std::string processInfo() const { return seed.file("processinfo"); }
  // util-linux flock as a third holder: 0 when it got the lock at once.
  int outsideFlock(bool shared) {
    std::vector<std::string> args = {"-n"};
    if (shared) args.push_back("-s");
    args.push_back(seedFile());
    args.push_back("true");
    return zvtest::runProgram("/usr/bin/flock", args);
  }
  // The node's processinfo line.
  static std::string line(const SeedNode& node) { return node.pid + " " + node.ip + " " + node.tcpPort + " 6441\n"; }

  zvtest::TempDir seed;
  SeedNode a;
  SeedNode b;
};

}  // namespace

TEST_F(DistSeedLockProcessTest, LocksHoldAcrossProcessesAndDieWithTheHolder) {
  ASSERT_TRUE(a.start("127.0.44.1", seed.path())) << a.process.output();
  ASSERT_TRUE(b.start("127.0.44.2", seed.path())) << b.process.output();

  // A write lock keeps every other holder out.
  EXPECT_EQ(a.ask("write", kUuid), "0");
  EXPECT_EQ(b.ask("write", kUuid), "-1");
  EXPECT_EQ(b.ask("read", kUuid), "-1");
  EXPECT_NE(outsideFlock(false), 0);
  EXPECT_NE(outsideFlock(true), 0);
  EXPECT_EQ(a.ask("unwrite", kUuid), "0");
  EXPECT_EQ(b.ask("write", kUuid), "0");
  EXPECT_EQ(b.ask("unwrite", kUuid), "0");
  EXPECT_EQ(outsideFlock(false), 0);

  // Readers share, and keep writers out.
  EXPECT_EQ(a.ask("read", kUuid), "0");
  EXPECT_EQ(b.ask("read", kUuid), "0");
  EXPECT_EQ(b.ask("write", kUuid), "-1");
  EXPECT_EQ(outsideFlock(true), 0);
  EXPECT_NE(outsideFlock(false), 0);
  EXPECT_EQ(a.ask("unread", kUuid), "0");
  EXPECT_EQ(b.ask("unread", kUuid), "0");

  // The kernel drops the lock of a killed holder.
  EXPECT_EQ(a.ask("write", kUuid), "0");
  EXPECT_EQ(b.ask("write", kUuid), "-1");
  a.process.signal(SIGKILL);
  a.process.stop();
  EXPECT_EQ(b.ask("write", kUuid), "0");
  EXPECT_EQ(b.ask("unwrite", kUuid), "0");
}

TEST_F(DistSeedLockProcessTest, EachListsTheOtherAndTheLinkGoesToItsOwnAddress) {
  ASSERT_TRUE(a.start("127.0.44.11", seed.path())) << a.process.output();
  // Alone, a process has nobody to link to.
  EXPECT_EQ(a.ask("others", kUuid), "0");
  EXPECT_EQ(a.ask("sl2"), "none");
  EXPECT_EQ(a.ask("links"), "0");

  ASSERT_TRUE(b.start("127.0.44.12", seed.path())) << b.process.output();
  EXPECT_EQ(zvtest::readFile(processInfo()), line(a) + line(b));
  EXPECT_EQ(zvtest::fileMode(processInfo()), 0600u);
  EXPECT_EQ(a.ask("others", kUuid), "1 " + b.pid + " 127.0.44.12 6441;");
  EXPECT_EQ(b.ask("others", kUuid), "1 " + a.pid + " 127.0.44.11 6441;");

  // One command link to the other's own address and UDP port; the second
  // call finds the same link.
  const std::string first = a.ask("sl2");
  ASSERT_NE(first, "none");
  EXPECT_EQ(first.substr(first.find(' ') + 1), "127.0.44.12:6441");
  EXPECT_EQ(a.ask("sl2"), first);
  EXPECT_EQ(a.ask("links"), "1");
  // The other side accepted it as a link of its own.
  EXPECT_TRUE(zvtest::waitFor([&] { return b.ask("links") == "1"; }, 10000));
  EXPECT_EQ(a.ask("sl2"), first);
}

TEST_F(DistSeedLockProcessTest, AKilledProcessLineIsPrunedAtTheNextInitAndFiniRemovesItsOwn) {
  ASSERT_TRUE(a.start("127.0.44.21", seed.path())) << a.process.output();
  ASSERT_TRUE(b.start("127.0.44.22", seed.path())) << b.process.output();
  const std::string lineA = line(a);
  const std::string lineB = line(b);
  a.process.signal(SIGKILL);
  a.process.stop();
  EXPECT_EQ(zvtest::readFile(processInfo()), lineA + lineB) << "nobody pruned yet";
  EXPECT_EQ(b.ask("others", kUuid), "0") << "a gone process is no other";
  EXPECT_EQ(b.ask("sl2"), "none");

  SeedNode c;
  ASSERT_TRUE(c.start("127.0.44.23", seed.path())) << c.process.output();
  EXPECT_EQ(zvtest::readFile(processInfo()), lineB + line(c));
  EXPECT_EQ(c.ask("fini"), "done");
  EXPECT_EQ(zvtest::readFile(processInfo()), lineB);
  EXPECT_EQ(zvtest::fileMode(processInfo()), 0600u);
  c.process.stop();
  EXPECT_EQ(b.ask("fini"), "done");
  EXPECT_EQ(zvtest::readFile(processInfo()), "");
}
