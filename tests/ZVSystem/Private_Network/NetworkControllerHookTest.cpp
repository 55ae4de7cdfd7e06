// The node-source hook of the network controller: every operation forwards
// to the hook, and answers its own value without one.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSrcInterface.h"
#include "Private_Network/Source.h"

using namespace P2P::Network;

namespace {

// Appends one token per call to a single string, so one comparison checks which operations
// arrived, in what order and with what arguments. Its answers 7, 3 and true differ from the -1 and
// false the controller gives on its own, so a forwarded answer cannot be mistaken for the
// controller's.
class RecordingHook : public NodeSrcInterface {
 public:
  void getFirewallTestingNode(std::vector<Proto_Addr>& rsList, std::list<NodeInformation>& nodes) override {
    calls += "nodes:" + std::to_string(rsList.size()) + ";";
    nodes.emplace_back();
  }
  int addSource(Source*) override {
    calls += "add;";
    return 7;
  }
  void saveSource(Source&) override { calls += "save;"; }
  void removeSource(const char* id) override { calls += std::string("remove:") + id + ";"; }
  int findSourceInformation(const char* id, bool flag, Source&) override {
    calls += std::string("find:") + id + (flag ? ":1;" : ":0;");
    return 3;
  }
  bool isSourceInLocal(const char* id) override {
    calls += std::string("local:") + id + ";";
    return true;
  }
  std::string calls;
};

}  // namespace

TEST(NetworkControllerHook, ForwardsToTheHookAndAnswersAloneWithout) {
  NetworkController ctl;
  // One element, so that the hook's first token must read "nodes:1".
  std::vector<Proto_Addr> rs(1);
  std::list<NodeInformation> nodes;
  Source source;

  ctl.getFirewallTestingNode(rs, nodes);
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(ctl.addSource(&source), -1);
  ctl.saveSource(source);
  ctl.removeSource("s");
  EXPECT_EQ(ctl.findSourceInformation("s", true, source), -1);
  EXPECT_FALSE(ctl.isSourceInLocal("s"));

  RecordingHook hook;
  // The hook is declared after the controller and is therefore destroyed before it. The removal
  // further down takes the pointer out while the hook still exists.
  ctl.saveNSI(&hook);
  ctl.getFirewallTestingNode(rs, nodes);
  EXPECT_EQ(nodes.size(), 1u);
  EXPECT_EQ(ctl.addSource(&source), 7);
  ctl.saveSource(source);
  ctl.removeSource("s");
  EXPECT_EQ(ctl.findSourceInformation("s", true, source), 3);
  EXPECT_TRUE(ctl.isSourceInLocal("s"));
  EXPECT_EQ(hook.calls, "nodes:1;add;save;remove:s;find:s:1;local:s;");

  ctl.removeNSI();
  EXPECT_EQ(ctl.addSource(&source), -1);
  EXPECT_FALSE(ctl.isSourceInLocal("s"));
  // The same text as before the removal: the last two calls did not reach the hook.
  EXPECT_EQ(hook.calls, "nodes:1;add;save;remove:s;find:s:1;local:s;");
}
