// The switch layer's node source as the probing relies on it (the test
// double of tests/common), and the controller forwarding to it.
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/ZVSystem.h"
#include "common/TestNodeSource.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using zvtest::TestNodeSource;

namespace {

std::vector<Proto_Addr> list(const char* text) {
  std::vector<Proto_Addr> rs(1);
  rs[0].setAddr(text);
  return rs;
}

std::list<std::string> ids(const std::list<NodeInformation>& nodes) {
  std::list<std::string> out;
  for (const NodeInformation& n : nodes) out.push_back(n.getUUID());
  return out;
}

}  // namespace

TEST(TestNodeSourceTest, WorksOnceEveryTenSecondsOfTheCoreClock) {
  std::vector<Proto_Addr> rs = list("127.0.24.1:6666:6667");
  TestNodeSource source;
  source.feed(rs, TestNodeSource::node(rs, "a", "127.0.24.2:1:2"));
  source.feed(rs, TestNodeSource::node(rs, "b", "127.0.24.3:1:2"));
  std::list<NodeInformation> nodes;
  source.getFirewallTestingNode(rs, nodes);
  EXPECT_EQ(ids(nodes), (std::list<std::string>{"a", "b"}));
  struct Step {
    uint64_t advanceMs;
    size_t appended;
  };
  // From the last working call: 9 s nothing, 10 s works (real time runs
  // under the advanced clock too, so the quiet cases keep a margin).
  const Step steps[] = {{0, 0}, {9000, 0}, {1000, 2}, {5000, 0}, {5000, 2}};
  for (const Step& s : steps) {
    zv::platform::advanceClock(s.advanceMs);
    std::list<NodeInformation> more;
    source.getFirewallTestingNode(rs, more);
    EXPECT_EQ(more.size(), s.appended) << s.advanceMs;
  }
  EXPECT_EQ(source.workingCalls(), 3);
  EXPECT_EQ(source.calls(), 6);
}

TEST(TestNodeSourceTest, StopsAtThreeNodesAndOnlyForTheSameServers) {
  std::vector<Proto_Addr> rs = list("127.0.24.1:6666:6667");
  std::vector<Proto_Addr> other = list("127.0.24.9:6666:6667");
  TestNodeSource source;
  source.feed(other, TestNodeSource::node(other, "elsewhere", "127.0.24.2:1:2"));
  // Fed for the list, but without an outside address for it.
  source.feed(rs, TestNodeSource::node(other, "no-address", "127.0.24.3:1:2"));
  const char* names[] = {"a", "b", "c", "d"};
  for (const char* n : names) source.feed(rs, TestNodeSource::node(rs, n, "127.0.24.4:1:2"));
  std::list<NodeInformation> nodes;
  source.getFirewallTestingNode(rs, nodes);
  EXPECT_EQ(ids(nodes), (std::list<std::string>{"a", "b", "c"}));
  for (const NodeInformation& n : nodes) EXPECT_TRUE(n.isRemoteAddrSaved(rs));

  // A list that holds three already gets nothing more.
  zv::platform::advanceClock(TestNodeSource::THROTTLE_MS);
  source.getFirewallTestingNode(rs, nodes);
  EXPECT_EQ(nodes.size(), 3u);
}

TEST(TestNodeSourceTest, ControllerForwardsToTheRegisteredSource) {
  P2P::System::ZVSystem::init();
  NetworkController* controller = NetworkController::instance();
  std::vector<Proto_Addr> rs = list("127.0.24.1:6666:6667");
  std::list<NodeInformation> nodes;
  controller->getFirewallTestingNode(rs, nodes);
  EXPECT_TRUE(nodes.empty());
  TestNodeSource source;
  source.feed(rs, TestNodeSource::node(rs, "a", "127.0.24.2:1:2"));
  controller->saveNSI(&source);
  controller->getFirewallTestingNode(rs, nodes);
  EXPECT_EQ(ids(nodes), (std::list<std::string>{"a"}));
  controller->removeNSI();
  P2P::System::ZVSystem::fini();
}
