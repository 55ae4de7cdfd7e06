#include <gtest/gtest.h>

#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/SwitchControl/SwitchController.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

std::vector<Proto_Addr> group() {
  Proto_Addr a;
  a.setAddr("127.0.0.9:6666:6666");
  return {a};
}

// A node seen by the group at outside, inside at inside with the UDP port,
// and the firewall byte (low nibble TCP, high nibble UDP).
void describe(NodeInformation& node, const char* uuid, const char* outside, const char* inside, unsigned udpPort,
              unsigned char firewall) {
  std::vector<Proto_Addr> rs = group();
  node.setUUID(uuid);
  Proto_Addr local;
  local.setAddr(inside);
  node.setLocalAddr(local);
  node.setUDPPort(udpPort);
  ACE_INET_Addr out;
  out.set(static_cast<u_short>(0), outside, 1, AF_INET);
  node.setRemoteIP(rs, out);
  node.setFirewallValue(rs, firewall);
}

}  // namespace

TEST(CheckOCValid, RulesInOrder) {
  std::vector<Proto_Addr> rs = group();
  struct Case {
    const char* what;
    uint32_t byteRate;
    uint8_t roleA;
    uint64_t indexA;
    uint8_t roleB, capacityB;
    uint64_t indexB;
    int result;
  } cases[] = {
      {"asker 4, 500 000 behind at 5 000 bytes/s", 5000, 4, 1000000, 1, 1, 500000, 10},
      {"asker 4, ahead", 5000, 4, 500000, 1, 1, 1000000, 10},
      {"far: capped", 1, 4, 0, 1, 1, 1000000, 255},
      {"roles 1 and 1 with capacity", 5000, 1, 1000, 1, 3, 500, -1},
      {"seed asker, seed peer", 5000, 5, 0, 6, 1, 0, 255},
      {"seed asker, other peer", 5000, 6, 0, 4, 1, 0, -3287},
      {"seed asker wins over no capacity", 5000, 5, 0, 4, 0, 0, -3287},
      {"two fixed portals", 5000, 3, 0, 3, 1, 0, -3288},
      {"no capacity at B", 5000, 4, 0, 1, 0, 99999999, 255},
      {"B 4 at or beyond A", 5000, 2, 1000, 4, 1, 1000, 255},
      {"B 4 behind A", 5000, 2, 1000000, 4, 1, 500000, 10},
      {"byte rate 0", 0, 4, 1000000, 1, 1, 500000, 255},
      {"byte rate 0, roles without order", 0, 1, 1000000, 1, 1, 500000, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sw::SwitchController::checkOCValid(rs, c.byteRate, c.roleA, c.indexA, c.roleB, c.capacityB, c.indexB,
                                                 nullptr, nullptr),
              c.result)
        << c.what;
}

TEST(CheckOCValid, NodeRecordRules) {
  std::vector<Proto_Addr> rs = group();
  struct Case {
    const char* what;
    const char *uuidB, *outsideB, *insideB;
    unsigned udpB;
    unsigned char firewallA, firewallB;
    int result;
  } cases[] = {
      {"same uuid", "node-a", "127.0.1.1", "127.0.2.2:5000:5000", 5001, 0, 0, -3291},
      {"same outside, inside and UDP port", "node-b", "127.0.1.1", "127.0.2.1:5000:5000", 5000, 0, 0, -3291},
      {"same outside, other UDP port", "node-b", "127.0.1.1", "127.0.2.1:5000:5000", 5002, 0x11, 0x11, 10},
      {"apart, one UDP firewall, both TCP", "node-b", "127.0.1.2", "127.0.2.1:5000:5000", 5002, 0x11, 0x01, -3292},
      {"apart, both TCP only", "node-b", "127.0.1.2", "127.0.2.1:5000:5000", 5002, 0x01, 0x01, 10},
      {"apart, one TCP only", "node-b", "127.0.1.2", "127.0.2.1:5000:5000", 5002, 0x11, 0x10, 10},
  };
  for (const Case& c : cases) {
    NodeInformation a, b;
    describe(a, "node-a", "127.0.1.1", "127.0.2.1:5000:5000", 5000, c.firewallA);
    describe(b, c.uuidB, c.outsideB, c.insideB, c.udpB, c.firewallB);
    EXPECT_EQ(sw::SwitchController::checkOCValid(rs, 5000, 4, 1000000, 1, 1, 500000, &a, &b), c.result) << c.what;
    // Without both records the node rules are skipped.
    EXPECT_EQ(sw::SwitchController::checkOCValid(rs, 5000, 4, 1000000, 1, 1, 500000, &a, nullptr), 10) << c.what;
  }
}
