#ifndef ZV_TESTS_DISTNODE_H
#define ZV_TESTS_DISTNODE_H

// A node for the distribution controller's tests: "config.ini" holds the
// given "Dist" and "Test" sections, the node type starts empty, one root
// server (127.0.40.9) is known unless told otherwise and the machine has
// 2048 MB of memory.

#include <string>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistController.h"
#include "common/ConsoleCapture.h"
#include "common/NodeConfig.h"

namespace zvtest {

inline void knowDistRootServer() {
  std::vector<P2P::Network::Proto_Addr> rs(1);
  rs[0].setAddr("127.0.40.9:40009:40009");
  P2P::Network::NetworkController::instance()->getRsRdcManager()->setRS(rs);
}

struct DistNode {
  explicit DistNode(const std::string& dist, const std::string& test = "", bool knowRS = true)
      : dir(section("Dist") + dist + section("Test") + test) {
    P2P::Network::NodeInformation::instance()->setType(0);
    if (knowRS) knowDistRootServer();
    P2P::Switch::testing::setPhysicalMemoryMB(2048);
  }
  // The controller singleton's initParameter, its console lines held back.
  int readSettings() {
    ConsoleCapture console;
    return P2P::Switch::DistController::instance()->initParameter();
  }
  std::string path(const std::string& name) const { return dir.dir.path() + "/" + name; }

  NodeDir dir;
};

}  // namespace zvtest

#endif
