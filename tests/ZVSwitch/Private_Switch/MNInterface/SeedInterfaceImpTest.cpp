#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/MNInterface/SeedInterfaceImp.h"
#include "common/FakeSourcePoints.h"

namespace sw = P2P::Switch;

namespace {
const char* const kId = "0123456789012345678901234567890123456789";
}

TEST(SeedInterfaceImp, WithoutASeedingSide) {
  sw::SeedInterfaceImp seed;
  EXPECT_EQ(seed.startSeed(kId), -4003);
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
}

TEST(SeedInterfaceImp, StartSeedReachesTheSeedingSideWithKindZero) {
  zvtest::FakeSourcePoints points;
  sw::DistSeed distSeed;
  sw::DistController::instance()->setDistSeed(&distSeed);
  sw::SeedInterfaceImp seed;
  EXPECT_EQ(seed.startSeed(kId), 0);
  EXPECT_EQ(distSeed.getStartTaskType(kId), 0);
  EXPECT_EQ(points.calls, (std::vector<std::string>{std::string("startSP ") + kId + " 2 0 0"}));
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
  sw::DistController::instance()->setDistSeed(nullptr);
}

TEST(SeedInterfaceImp, HasSourcePoint) {
  zvtest::FakeSourcePoints points;
  sw::SeedInterfaceImp seed;
  EXPECT_FALSE(seed.hasSourcePoint(kId));
  points.add(kId, sw::SourcePointAccess::Facts());
  EXPECT_TRUE(seed.hasSourcePoint(kId));
  EXPECT_FALSE(seed.hasSourcePoint(nullptr));
}
