// The whole core started and stopped through the core instance by the node
// host (zvcore --instance) beside a root server (zvcore --role 1), on
// 127.0.211.x: the start lines in order among the switch's own, the results
// the host prints, the stop lines on Q, at the end of the input or on
// SIGTERM, and the host's exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CoreOutput.h"
#include "common/NodeConfig.h"
#include "common/NodeProcess.h"
#include "common/TestUtil.h"

namespace {

enum Stop { KEY_Q, END_OF_INPUT, SIGTERM_SIGNAL };

struct HostCase {
  const char* name;
  const char* rsIp;
  int rsPort;
  const char* nodeIp;
  int nodePort;
  bool relayOnly;
  Stop stop;
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class InstanceHost : public ::testing::TestWithParam<HostCase> {
 protected:
  void TearDown() override {
    node_.stop();
    rs_.stop();
  }
  // Starts zvcore with args in dir, keys and dumps kept there.
  bool startHost(zvtest::NodeProcess& host, const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "ZV_KEY_DIR=" + dir + "/keys", "ZV_DUMP_DIR=" + dir,
                                     zvtest::helperPath("../tools/zvcore"), "--workdir", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    return host.start(argv);
  }
  zvtest::TempDir dir_;
  zvtest::NodeProcess rs_, node_;
};

TEST_P(InstanceHost, StartLinesResultsAndStopLines) {
  const HostCase& c = GetParam();
  const std::string rsAddr = std::string(c.rsIp) + ":" + std::to_string(c.rsPort) + ":" + std::to_string(c.rsPort);
  const std::string rsDir = dir_.file("rs");
  // Its sources from its local source file, so it needs no web server.
  zvtest::writeNodeConfig(rsDir, c.rsIp, c.rsPort, zvtest::section("Switch") + zvtest::dword("MODEOFSOURCE", 2));
  ASSERT_TRUE(startHost(rs_, rsDir, {"--ip", c.rsIp, "--role", "1", "--rs", rsAddr}));
  ASSERT_TRUE(rs_.waitForOutput("Root or Index Server init successfully!", 60000)) << rs_.output();

  const std::string nodeDir = dir_.file("node");
  zvtest::writeNodeConfig(nodeDir, c.nodeIp, c.nodePort, "");
  std::vector<std::string> args = {"--instance", "--ip", c.nodeIp, "--rs", rsAddr};
  if (c.relayOnly) args.push_back("--relay-only");
  // The account stays in memory: no file of the node may hold its password.
  const std::string password = "Pw-h5Tq2-" + std::string(c.name);
  for (const std::string& a : {std::string("--user"), std::string("alice"), std::string("--password"), password})
    args.push_back(a);
  ASSERT_TRUE(startHost(node_, nodeDir, args));
  ASSERT_TRUE(node_.waitForOutput("plain relay:", 90000)) << node_.output();
  const std::string started = node_.output();
  std::vector<std::string> lines = {"Begin to start ZV app...", "Begin to init network module...",
                                    "Begin to init SCClient module...", "Begin to init switch module...",
                                    "Begin to init netserver module..."};
  if (!c.relayOnly) lines.push_back("Begin to init stream module...");
  for (const char* line : {"Init finished, begin to start PoS or Relay...", "P2P instance init finished successfully",
                           "init result: 0", "plain relay: true"})
    lines.push_back(line);
  EXPECT_TRUE(zvtest::linesInOrder(started, lines));
  EXPECT_EQ(started.find("Begin to init stream module...") != std::string::npos, !c.relayOnly) << started;
  EXPECT_EQ(started.find("Failed"), std::string::npos) << started;

  int status = -1;
  switch (c.stop) {
    case KEY_Q:
      ASSERT_TRUE(node_.send("Q"));
      ASSERT_TRUE(node_.waitForOutput("ZV App finished successfully!", 60000)) << node_.output();
      status = node_.stop();
      break;
    case END_OF_INPUT:
      status = node_.stop(60000);
      break;
    case SIGTERM_SIGNAL:
      status = node_.terminate();
      break;
  }
  EXPECT_EQ(status, 0);
  const std::string stopped = node_.output().substr(started.size());
  EXPECT_FALSE(zvtest::filesHolding(nodeDir, "alice").empty()) << "the scan sees the saved settings";
  EXPECT_EQ(zvtest::filesHolding(nodeDir, password), std::vector<std::string>());
  EXPECT_TRUE(zvtest::linesInOrder(stopped, {"CDS stopped!", "stream stopped!", "Netserver stopped!",
                                             "Switch stopped!", "Network stopped!", "ZV App finished successfully!"}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, InstanceHost,
                         ::testing::Values(HostCase{"Player", "127.0.211.1", 42111, "127.0.211.2", 42112, false, KEY_Q},
                                           HostCase{"RelayOnly", "127.0.211.11", 42121, "127.0.211.12", 42122, true,
                                                    SIGTERM_SIGNAL},
                                           HostCase{"EndOfInput", "127.0.211.21", 42131, "127.0.211.22", 42132,
                                                    false, END_OF_INPUT}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
