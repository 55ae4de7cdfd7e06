#ifndef ZV_TESTS_DISTHOSTNODE_H
#define ZV_TESTS_DISTHOSTNODE_H

// The node host (tools/zvcore) as a second process with its share and seed
// folders under its working folder, its own address and ports, and the
// seed of a share-folder file made by the host's own command. Header only;
// the test's thread. Needs gtest.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "common/HostProcess.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"

namespace zvtest {

struct DistHostNode {
  // ip is the node's address, port its TCP and UDP port, rs the root
  // servers it is given at start.
  DistHostNode(const std::string& address, unsigned port, const std::string& rootServers)
      : ip(address), rs(rootServers) {
    share = dir.path() + "/share/";
    seeds = dir.path() + "/seed/";
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    ::mkdir(share.c_str(), 0700);
    writeFile(dir.path() + "/config/config.ini",
              section("Network") + text("LOCALIP", ip) + dword("TCPPORT", port) + dword("UDPPORT", port) +
                  section("Dist") + text("SHAREDIR", share) + text("SEEDDIR", seeds));
  }
  // The seed of a file of the share folder, made by the host's command.
  bool makeSeed(const std::string& name, const std::string& content, std::string& uuid, std::string& seed) {
    writeFile(share + name, content);
    std::string out;
    const int rc = runProgram(helperPath("../tools/zvcore"),
                              {"--workdir", dir.path(), "--ip", ip, "--make-seed", share + name}, &out);
    std::map<std::string, std::string> got = outputFields(out);
    uuid = got["uuid"];
    seed = got["seed"];
    EXPECT_EQ(rc, 0) << out;
    return rc == 0 && uuid.size() == 40;
  }
  // Starts the host (fine: through the finer entry points, as a plain
  // relay) with more arguments after the shared ones.
  bool start(bool fine, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--workdir", dir.path(), "--ip", ip, "--rs", rs};
    if (fine) args.push_back("--fine");
    args.insert(args.end(), more.begin(), more.end());
    return process.start(args, dir.path() + "/stderr", "../tools/zvcore");
  }

  TempDir dir;
  std::string ip, rs, share, seeds;
  HostProcess process;
};

}  // namespace zvtest

#endif
