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

// Each date's own daylight saving is taken off, so the text is the local
// standard time beside the standard offset and reads back to the same instant.
// (This test used to pin one fixed probe date deciding for every date: in a
// northern zone winter texts came out an hour early, in a southern zone summer
// texts an hour late.)
TEST(TimeText, DaylightSavingByEachDate) {
  const time_t kBerlinWinter = 1705320000;  // 2024-01-15T12:00:00 UTC
  struct Case {
    const char* zone;
    time_t when;
    const char* local;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", kSummer, "2009-07-01T13:00:00+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWinter, "2009-01-15T13:00:00+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kBerlinWinter, "2024-01-15T13:00:00+01:00"},
      {"EST5EDT,M3.2.0,M11.1.0", kSummer, "2009-07-01T07:00:00-05:00"},
      {"EST5EDT,M3.2.0,M11.1.0", kWinter, "2009-01-15T07:00:00-05:00"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kWinter, "2009-01-15T22:00:00+10:00"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kSummer, "2009-07-01T22:00:00+10:00"},
  };
  for (const Case& c : cases) {
    setZone(c.zone);
    EXPECT_EQ(local(c.when), c.local) << c.zone << " " << c.when;
    EXPECT_EQ(read(local(c.when)), c.when) << c.zone << " " << c.when;
    EXPECT_EQ(read(utc(c.when)), c.when) << c.zone << " " << c.when;
  }
  setZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(utc(kSummer), "2009-07-01T12:00:00+00:00");
  EXPECT_EQ(utc(kWinter), "2009-01-15T12:00:00+00:00");
  setZone("AEST-10AEDT,M10.1.0,M4.1.0/3");
  EXPECT_EQ(utc(kWinter), "2009-01-15T12:00:00+00:00");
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
