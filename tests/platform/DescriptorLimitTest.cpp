#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/DescriptorLimit.h"

TEST(DescriptorLimit, SoftLimitRisesToTheHardLimitBelowTheCeiling) {
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Start low so there is something to raise.
  struct rlimit low = before;
  low.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  const long expected = static_cast<long>(std::min<rlim_t>(before.rlim_max, zv::platform::kDescriptorLimitCeiling));
  EXPECT_EQ(zv::platform::raiseDescriptorLimit(), expected);
  struct rlimit after;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(static_cast<long>(after.rlim_cur), expected);
  EXPECT_EQ(after.rlim_max, before.rlim_max);

  // A soft limit above the ceiling is left alone.
  if (before.rlim_max > static_cast<rlim_t>(zv::platform::kDescriptorLimitCeiling)) {
    struct rlimit high = before;
    high.rlim_cur = zv::platform::kDescriptorLimitCeiling + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &high), 0);
    EXPECT_EQ(zv::platform::raiseDescriptorLimit(), zv::platform::kDescriptorLimitCeiling + 1);
  }
}
