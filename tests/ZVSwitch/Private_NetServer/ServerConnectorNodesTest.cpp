// The stop of a root server that is also an RDC (the console host zvcore on
// 127.0.57.1) once a client (dc_client_node) was given its DC there: the
// server roles end their threads with their own stop, so the host's wait
// for every thread finds none left.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"

using zvtest::dword;

namespace {

const char kRS[] = "127.0.57.1:57001:57001";

// The value of key in the client's last "state" line.
std::string lastState(zvtest::TestProcess& node, const std::string& key) {
  const std::string all = node.output();
  const size_t at = all.rfind("state ");
  if (at == std::string::npos) return "";
  std::istringstream words(all.substr(at + 6, all.find('\n', at) - at - 6));
  std::string word;
  while (words >> word)
    if (word.compare(0, key.size() + 1, key + "=") == 0) return word.substr(key.size() + 1);
  return "";
}

}  // namespace

TEST(ServerConnectorNodes, ARootServerAndRDCStopsWithinFourSecondsOfSIGTERM) {
  zvtest::TempDir dir;
  const std::string rsDir = dir.file("rs");
  zvtest::writeNodeConfig(rsDir, "127.0.57.1", 57001,
                          dword("ISROOT", 1) + dword("ISROOTDOMAIN", 1) + "[Switch]\n" + dword("MODEOFSOURCE", 2));
  zvtest::TestProcess rs;
  ASSERT_TRUE(rs.start({"/usr/bin/env", "ZV_KEY_DIR=" + rsDir + "/keys", "ZV_DUMP_DIR=" + rsDir,
                        zvtest::helperPath("../tools/zvcore"), "--workdir", rsDir, "--rs", kRS}));
  ASSERT_TRUE(rs.waitForOutput("Root or Index Server init successfully!", 60000)) << rs.output();
  const auto up = std::chrono::steady_clock::now();

  // A seed whose source point asks the RDC for its DC: the RDC's answering
  // thread starts with that first source.
  zvtest::writeFile(dir.file("package.bin"), std::string(100000, 'p'));
  zvtest::TestProcess client;
  ASSERT_TRUE(client.start({zvtest::helperPath("dc_client_node"), "--workdir", dir.file("a"), "--ip", "127.0.57.2",
                            "--port", "57002", "--rs", kRS, "--seed-of", dir.file("package.bin")}));
  ASSERT_TRUE(client.waitForOutput("running", 60000)) << client.output();
  bool hasDC = false;
  for (int i = 0; i < 400 && !hasDC; ++i) {
    client.send("advance 250");
    client.send("state");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hasDC = lastState(client, "dc") == kRS;
  }
  ASSERT_TRUE(hasDC) << client.output();

  std::this_thread::sleep_until(up + std::chrono::seconds(5));
  const auto start = std::chrono::steady_clock::now();
  rs.terminate();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(tookMs, 4000) << rs.output();
  const std::string log = zvtest::readFile(rsDir + "/log/logfile_error0.log");
  EXPECT_EQ(log.find("wait thread exist error"), std::string::npos) << log;
  EXPECT_EQ(rs.output().find("wait thread exist error"), std::string::npos) << rs.output();
  client.stop();
}
