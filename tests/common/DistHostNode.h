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

#include "common/TestProcess.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"

namespace zvtest {

struct DistHostNode {
  // ip is the node's address, port its TCP and UDP port, rs the root
  // servers it is given at start; network: more keys of section "Network",
  // more: further sections.
  DistHostNode(const std::string& address, unsigned port, const std::string& rootServers,
               const std::string& network = "", const std::string& more = "")
      : ip(address), rs(rootServers) {
    share = dir.path() + "/share/";
    seeds = dir.path() + "/seed/";
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    ::mkdir(share.c_str(), 0700);
    writeFile(dir.path() + "/config/config.ini",
              section("Network") + text("LOCALIP", ip) + dword("TCPPORT", port) + dword("UDPPORT", port) + network +
                  section("Dist") + text("SHAREDIR", share) + text("SEEDDIR", seeds) + more);
  }
  // The seed of a file of the share folder, made by the host's command
  // (with the test options in options).
  bool makeSeed(const std::string& name, const std::string& content, std::string& uuid, std::string& seed,
                const std::vector<std::string>& options = {}) {
    writeFile(share + name, content);
    std::string out;
    std::vector<std::string> args = {"--workdir", dir.path(), "--ip", ip, "--make-seed", share + name};
    args.insert(args.end(), options.begin(), options.end());
    const int rc = runProgram(helperPath("../tools/zvcore"), args, &out);
    std::map<std::string, std::string> got = outputFields(out);
    uuid = got["uuid"];
    seed = got["seed"];
    EXPECT_EQ(rc, 0) << out;
    return rc == 0 && uuid.size() == 40;
  }
  // Starts the host (fine: through the finer entry points, as a plain
  // relay) with more arguments after the shared ones; its keys and dumps
  // stay in its working folder.
  bool start(bool fine, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--workdir", dir.path(), "--ip", ip, "--rs", rs};
    if (fine) args.push_back("--fine");
    args.insert(args.end(), more.begin(), more.end());
    return process.start(args, dir.path() + "/stderr", "../tools/zvcore",
                         {"ZV_KEY_DIR=" + dir.path() + "/keys", "ZV_DUMP_DIR=" + dir.path()});
  }
  // The error log the core writes in its working folder.
  std::string errorLog() { return readFile(dir.path() + "/log/logfile_error0.log"); }

  TempDir dir;
  std::string ip, rs, share, seeds;
  TestProcess process;
};

}  // namespace zvtest

#endif
