#ifndef ZV_TESTS_CONNNODEPAIR_H
#define ZV_TESTS_CONNNODEPAIR_H

// The connection part's two node processes (tests/helpers/conn_node): a
// seed and a client, each on its own address. Header only.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

// Starts seed and client under dir with the root servers rs (IP:TCP:UDP) and
// reads the seed's uuid and address from its "node UUID on ADDRESS" line.
// Fails fatally (wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void startConnNodes(const TempDir& dir, const char* seedIp, const char* clientIp, const std::string& rs,
                           TestProcess& seed, TestProcess& client, std::string& seedUuid, std::string& seedAddr) {
  const std::string host = helperPath("conn_node");
  ASSERT_TRUE(seed.start({host, "--workdir", dir.file("seed"), "--ip", seedIp, "--rs", rs}));
  ASSERT_TRUE(seed.waitForOutput("node ", 30000)) << seed.output();
  ASSERT_TRUE(client.start({host, "--workdir", dir.file("client"), "--ip", clientIp, "--rs", rs}));
  ASSERT_TRUE(client.waitForOutput("node ", 30000)) << client.output();
  std::istringstream line(seed.lineAfter("node "));
  std::string on, rest;
  ASSERT_TRUE(line >> seedUuid >> on >> seedAddr && on == "on" && !(line >> rest)) << seed.output();
}

}  // namespace zvtest

#endif
