#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Private_Util/TimeText.h"

namespace {

void setZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

std::string local(time_t t) {
  char buf[32];
  int size = sizeof buf;
  if (timeToString(ACE_Time_Value(t), buf, size) != 1) return "failed";
  EXPECT_EQ(size, 25);
  return buf;
}

std::string utc(time_t t) {
  char buf[32];
  int size = sizeof buf;
  if (timeToString_GL(ACE_Time_Value(t), buf, size) != 1) return "failed";
  EXPECT_EQ(size, 25);
  return buf;
}

long read(const std::string& text) {
  ACE_Time_Value out(-7);
  if (toTime(text, out) != 1) return -999999;
  EXPECT_EQ(out.usec(), 0);
  return static_cast<long>(out.sec());
}

const time_t kSummer = 1246449600;  // 2009-07-01T12:00:00 UTC
const time_t kWinter = 1232020800;  // 2009-01-15T12:00:00 UTC

}  // namespace

TEST(TimeText, SizeQueryAndShortBuffer) {
  setZone("CST-8");
  int size = 0;
  EXPECT_EQ(timeToString(ACE_Time_Value(0), nullptr, size), 1);
  EXPECT_EQ(size, 26);
  size = 0;
  EXPECT_EQ(timeToString_GL(ACE_Time_Value(0), nullptr, size), 1);
  EXPECT_EQ(size, 26);
  char buf[26];
  size = 24;
  EXPECT_EQ(timeToString_GL(ACE_Time_Value(0), buf, size), -1);
  size = 25;
  EXPECT_EQ(timeToString(ACE_Time_Value(0), buf, size), -1);
  size = 26;
  EXPECT_EQ(timeToString_GL(ACE_Time_Value(0), buf, size), 1);
  EXPECT_EQ(size, 25);
  EXPECT_EQ(std::string(buf), "1970-01-01T00:00:00+00:00");
}

TEST(TimeText, ZoneWithoutDaylightSaving) {
  setZone("CST-8");  // bias -28800
  EXPECT_EQ(local(0), "1970-01-01T08:00:00+08:00");
  EXPECT_EQ(utc(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(read("1970-01-01T08:00:00+08:00"), 0);
  EXPECT_EQ(read("1970-01-01T00:00:00+00:00"), 0);
  EXPECT_EQ(local(1239347109), "2009-04-10T15:05:09+08:00");
  EXPECT_EQ(read("2009-04-10T15:05:09+08:00"), 1239347109);
  EXPECT_EQ(read(utc(kWinter)), kWinter);
  EXPECT_EQ(read(local(kSummer)), kSummer);
  setZone("IST-5:30");
  EXPECT_EQ(local(0), "1970-01-01T05:30:00+05:30");
}

// One fixed probe date (2008-05-09) decides daylight saving for every date:
// in a northern zone the summer is written right, the winter an hour early.
TEST(TimeText, DaylightSavingByTheFixedProbeDate) {
  setZone("CET-1CEST,M3.5.0,M10.5.0/3");  // probe date in summer time
  EXPECT_EQ(local(kSummer), "2009-07-01T13:00:00+01:00");
  EXPECT_EQ(utc(kSummer), "2009-07-01T12:00:00+00:00");
  EXPECT_EQ(read(local(kSummer)), kSummer);
  EXPECT_EQ(read(utc(kSummer)), kSummer);
  // Winter date: the hour is taken off as well, so the texts are an hour early.
  EXPECT_EQ(local(kWinter), "2009-01-15T12:00:00+01:00");
  EXPECT_EQ(utc(kWinter), "2009-01-15T11:00:00+00:00");
  EXPECT_EQ(read(local(kWinter)), kWinter - 3600);

  setZone("EST5EDT,M3.2.0,M11.1.0");  // west of Greenwich: '-' and the standard offset
  EXPECT_EQ(local(kSummer), "2009-07-01T07:00:00-05:00");
  EXPECT_EQ(utc(kSummer), "2009-07-01T12:00:00+00:00");

  // Southern zone: no daylight saving at the probe date, so its summer is written
  // with daylight time but the standard offset, an hour late.
  setZone("AEST-10AEDT,M10.1.0,M4.1.0/3");
  EXPECT_EQ(local(kWinter), "2009-01-15T23:00:00+10:00");
  EXPECT_EQ(local(kSummer), "2009-07-01T22:00:00+10:00");
}

TEST(TimeText, ReaderTable) {
  setZone("CST-8");
  struct Case {
    const char* text;
    long expected;  // -999999: refused
  } cases[] = {
      {"2009-04-10T07:05:09", 1239347109},
      {"2009-04-10T07:05:09+00:00", 1239347109},
      {"2009-04-10T15:05:09+08:00", 1239347109},
      {"2009-04-10T02:05:09-05:00", 1239347109},
      {"2009-04-10T12:35:09+05:30", 1239347109},
      {"2009-04-10T07:05:09Z", -999999},
      {"2009-04-10T07:05:09+0000", -999999},
      {"2009-04-10T07:05:09+00:00 ", -999999},
      {"2009-04-10T07:05:09x00:00", -999999},
      {"2009-04-10T07:05:09+0a:00", -999999},
      {"2009-04-10T07:05", -999999},
      {"2009-04-10", -999999},
      {"", -999999},
      {"garbage", -999999},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
  EXPECT_EQ(read(std::string("2009-04-10T07:05:09\0+00:00", 26)), -999999);
}

TEST(TimeText, TimeOfDayAndDateTexts) {
  setZone("CST-8");
  EXPECT_EQ(timeToText(0, true), "08:00:00");
  EXPECT_EQ(timeToText(0, false), "1970/01/01 08:00:00");
  EXPECT_EQ(timeToText(kWinter + 3 * 60 + 7, true), "20:03:07");
  EXPECT_EQ(timeToText(kWinter, false), "2009/01/15 20:00:00");
}
