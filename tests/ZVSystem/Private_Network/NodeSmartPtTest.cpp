#include <gtest/gtest.h>

#include <vector>

#include "Private_Network/NodeSmartPt.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;

namespace {

unsigned short countOf(NodeInformation* node) {
  node->addref();
  return node->release_ref();
}

}  // namespace

// Leaks and uses after free are reported by the sanitizers.
TEST(NodeSmartPt, HoldsOneReferenceEach) {
  NodeInformation* node = new NodeInformation;
  {
    NodeSmartPt first(node);
    EXPECT_EQ(countOf(node), 2);
    NodeSmartPt copy(first);
    NodeSmartPt assigned;
    assigned = copy;
    EXPECT_EQ(countOf(node), 4);
    EXPECT_EQ(assigned.node(), node);
  }
  EXPECT_EQ(countOf(node), 1);
  EXPECT_EQ(node->release_ref(), 0);

  NodeSmartPt empty, null(nullptr);
  EXPECT_EQ(empty.node(), nullptr);
  empty = null;
  EXPECT_EQ(empty.node(), nullptr);
}

TEST(NodeSmartPt, SetNodeHandsOverOrAdds) {
  NodeInformation* a = new NodeInformation;
  NodeInformation* b = new NodeInformation;
  NodeSmartPt holder;
  holder.setNode(a, false);  // takes over a's only reference
  EXPECT_EQ(countOf(a), 1);
  b->addref();
  holder.setNode(b, true);  // releases a, which goes
  EXPECT_EQ(countOf(b), 3);
  b->release_ref();
  holder.setNode(nullptr, true);
  EXPECT_EQ(countOf(b), 1);
  b->release_ref();
}

TEST(NodeSmartPt, SelfAssignmentKeepsTheNode) {
  NodeSmartPt holder;
  holder.setNode(new NodeInformation, false);
  NodeSmartPt& alias = holder;
  holder = alias;
  ASSERT_NE(holder.node(), nullptr);
  EXPECT_EQ(countOf(holder.node()), 1);
  // The same node again, on its last reference.
  holder.setNode(holder.node(), true);
  ASSERT_NE(holder.node(), nullptr);
  EXPECT_EQ(countOf(holder.node()), 1);
}

TEST(NodeSmartPt, InAVector) {
  NodeInformation* node = new NodeInformation;
  std::vector<NodeSmartPt> nodes;
  NodeSmartPt first;
  first.setNode(node, false);
  for (int i = 0; i < 10; ++i) nodes.push_back(first);
  EXPECT_EQ(countOf(node), 11);
  nodes.clear();
  EXPECT_EQ(countOf(node), 1);
}
