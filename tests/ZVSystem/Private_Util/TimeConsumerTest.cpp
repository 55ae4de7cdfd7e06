#include <gtest/gtest.h>

#include "Private_Util/TimeConsumer.h"
#include "platform/Clock.h"

using P2P::Util::TimeConsumer;

TEST(TimeConsumer, FirstConstructorIsNotStartedUntilStart) {
  TimeConsumer probe(LM_INFO);
  EXPECT_EQ(probe.consume(), -1);
  probe.start(L"work");
  EXPECT_EQ(probe.label(), L"work");
  zv::platform::advanceClock(1500);
  long ms = probe.consume();
  EXPECT_GE(ms, 1500);
  EXPECT_LT(ms, 2500);
  probe.end();
  EXPECT_EQ(probe.consume(), -1);
}

TEST(TimeConsumer, LabelledProbeIsStarted) {
  TimeConsumer probe(L"load", LM_DEBUG);
  zv::platform::advanceClock(250);
  EXPECT_GE(probe.consume(), 250);
}

TEST(TimeConsumer, DisabledProbesReportMinusOne) {
  EXPECT_TRUE(TimeConsumer::enable());
  TimeConsumer::enable(false);
  EXPECT_FALSE(TimeConsumer::enable());
  TimeConsumer made(L"while off", LM_DEBUG);
  EXPECT_EQ(made.consume(), -1);
  made.start(L"ignored");
  EXPECT_EQ(made.label(), L"while off");
  TimeConsumer::enable(true);
  // Made while off, it has no start time: still nothing to report.
  EXPECT_EQ(made.consume(), -1);
  made.start(L"now");
  EXPECT_GE(made.consume(), 0);
}
