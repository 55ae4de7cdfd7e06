#ifndef ZV_TESTS_HELDPORTAL_H
#define ZV_TESTS_HELDPORTAL_H

// A portal node started as the host starts the core, in its own working
// folder (the process's current folder), whose two root servers (inside the
// process, SourceRootServers) hold their answer until the test lets it go.
// One per test process. Header only.

#include <gtest/gtest.h>

#include <string>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "common/NodeConfig.h"
#include "common/SourceRootServers.h"
#include "common/TestUtil.h"

namespace zvtest {

class HeldPortal {
 public:
  struct Site {
    std::string node, rs1, rs2;
    unsigned short nodePort, rs1Port, rs2Port;
    std::string rsList() const {
      return rs1 + ":" + std::to_string(rs1Port) + ":" + std::to_string(rs1Port) + ";" + rs2 + ":" +
             std::to_string(rs2Port) + ":" + std::to_string(rs2Port);
    }
  };

  // Starts the portal of site whose root servers answer with answer once
  // let go. Call with ASSERT_NO_FATAL_FAILURE.
  void start(const Site& site, const P2P::Network::Source& answer) {
    site_ = site;
    ASSERT_TRUE(enterWorkDir(dir_));
    P2P::Switch::testing::setTransportProbe(&transportsUp);
    writeFile("config/config.ini", section("Network") + text("LOCALIP", site.node) + dword("TCPPORT", site.nodePort) +
                                       dword("UDPPORT", site.nodePort) + text("SERVER", site.rsList()) +
                                       dword("ISPORTAL", 1));
    SourceRootServers::get().setSource(answer);
    SourceRootServers::get().registerResponder();
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, site.rsList().c_str(), media), 0);
    started_ = true;
    ASSERT_TRUE(SourceRootServers::get().start(site.rs1.c_str(), site.rs1Port, SourceRootServers::HOLD));
    ASSERT_TRUE(SourceRootServers::get().start(site.rs2.c_str(), site.rs2Port, SourceRootServers::HOLD));
    ASSERT_NE(P2P::Network::NodeInformation::instance()->getType() & P2P::Network::NodeInformation::TYPE_PORTAL, 0);
  }
  // The servers' threads first: the core's stop waits for every thread.
  void stop() {
    SourceRootServers::get().stop();
    if (started_) _finiP2PCore();
    started_ = false;
    P2P::Switch::testing::setTransportProbe(nullptr);
  }
  // Requests the two root servers received.
  int requests1() const { return SourceRootServers::get().requests(site_.rs1Port); }
  int requests2() const { return SourceRootServers::get().requests(site_.rs2Port); }

 private:
  static bool transportsUp() { return true; }

  TempDir dir_;
  Site site_;
  bool started_ = false;
};

}  // namespace zvtest

#endif
