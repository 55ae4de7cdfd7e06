#include <gtest/gtest.h>

#include "Private_Switch/MNInterface/PortalInterfaceImp.h"
#include "common/FakeSourcePoints.h"

namespace sw = P2P::Switch;

TEST(PortalInterfaceImp, RoleStateOfTheSourcePoint) {
  zvtest::FakeSourcePoints points;
  sw::PortalInterfaceImp portal;
  const char* id = "0123456789012345678901234567890123456789";
  EXPECT_EQ(portal.getSPRoleState(id), -3102);
  sw::SourcePointAccess::Facts facts;
  EXPECT_EQ(points.add(id, facts).facts.roleState, -1);
  EXPECT_EQ(portal.getSPRoleState(id), -1);
  points.find(id)->facts.roleState = 3;
  EXPECT_EQ(portal.getSPRoleState(id), 3);
}
