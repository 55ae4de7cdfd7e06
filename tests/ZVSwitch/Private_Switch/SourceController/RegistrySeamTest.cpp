#include <gtest/gtest.h>

#include <string>

#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/ZVSystem.h"

namespace {

namespace sw = P2P::Switch;

// No source point exists here, so the default answers are "none".
bool factsFromTest(const std::string&, sw::FloodSourcePoint*, sw::RegistrySPFacts& out) {
  out.step = 4096;
  return true;
}

void rangesFromTest(const std::string&, sw::FloodSourcePoint*, sw::TandemSet& out) {
  out = {P2P::Network::IndexTandem(1, 8)};
}

class RegistrySeamTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override {
    sw::RegistrySeam::setHooks(sw::RegistrySeam::Hooks());
    P2P::System::ZVSystem::fini();
  }
  static bool facts() {
    sw::RegistrySPFacts out;
    return sw::RegistrySeam::spFacts("no-such-source", nullptr, out);
  }
  static size_t ranges() {
    sw::TandemSet out;
    sw::RegistrySeam::savedPI("no-such-source", nullptr, out);
    return out.size();
  }
};

TEST_F(RegistrySeamTest, ANullMemberGivesTheDefaultAnswerBack) {
  sw::RegistrySeam::Hooks both;
  both.spFacts = &factsFromTest;
  both.savedPI = &rangesFromTest;
  sw::RegistrySeam::setHooks(both);
  ASSERT_TRUE(facts());
  ASSERT_EQ(ranges(), 1u);

  // Hooks set again with only the ranges: the facts are the default's again.
  sw::RegistrySeam::Hooks rangesOnly;
  rangesOnly.savedPI = &rangesFromTest;
  sw::RegistrySeam::setHooks(rangesOnly);
  EXPECT_FALSE(facts());
  EXPECT_EQ(ranges(), 1u);

  // An empty set restores every default.
  sw::RegistrySeam::setHooks(sw::RegistrySeam::Hooks());
  EXPECT_FALSE(facts());
  EXPECT_EQ(ranges(), 0u);
}

}  // namespace
