// Two node processes, each with the link relation and one running source
// point whose parts print what reaches them: the second node opens a TCP
// command link and two pseudo-TCP data links to the first, both bind them,
// and data-link messages cross in both directions.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/BoundNodePair.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "common/VdePath.h"

namespace {

using zvtest::ask;
using zvtest::BoundPair;
using zvtest::TestProcess;
using zvtest::occurrences;

TEST(FloodLinkRelationNodes, MessagesReachTheRightPartsAndACommandLinkClosesOnBothSides) {
  zvtest::TempDir dir;
  BoundPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.up({}, {}, "127.0.35.11", "127.0.35.12", dir));
  TestProcess& a = pair.a;
  TestProcess& b = pair.b;

  struct Case {
    const char* name;
    const char* bytes;
    char kind;
  } cases[] = {{"PP", "16", 'P'}, {"LI", "16", 'L'}, {"DR", "16", 'D'}, {"SD", "2048", 'S'}, {"MD", "100", 'M'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(b, "send " + pair.bData1 + " " + c.name + " " + c.bytes, "send "), "1");
    const std::string got = std::string("part message ") + c.kind + " link " + pair.aData1 + " nodes 1";
    EXPECT_TRUE(a.waitForOutput(got, 10000)) << a.output();
  }
  // The other way, on the second data link, a piece of 4096 bytes.
  EXPECT_EQ(ask(a, "send " + pair.aData2 + " SD 4096", "send "), "1");
  EXPECT_TRUE(b.waitForOutput("part message S link " + pair.bData2 + " nodes 1", 10000)) << b.output();

  // A source point that is not running gets nothing; the stream keeps its
  // order, so once the "LI" after them has come, every "PP" before it was dropped.
  const std::string pp = "part message P link " + pair.aData1;
  const int ppBefore = occurrences(a, pp);
  for (const char* state : {"1", "2", "4", "5"}) {
    ASSERT_EQ(ask(a, std::string("state ") + state, "state "), state);
    EXPECT_EQ(ask(b, "send " + pair.bData1 + " PP 16", "send "), "1");
  }
  // The last "PP" may still be on its way when the state changes back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(ask(a, "state 3", "state "), "3");
  const int liBefore = occurrences(a, "part message L link " + pair.aData1);
  EXPECT_EQ(ask(b, "send " + pair.bData1 + " LI 16", "send "), "1");
  EXPECT_TRUE(zvtest::waitFor([&] { return occurrences(a, "part message L link " + pair.aData1) > liBefore; }, 10000));
  EXPECT_EQ(occurrences(a, pp), ppBefore) << a.output();

  // A "UU" list from a process of this machine reaches the seed erasing.
  EXPECT_EQ(ask(b, "send " + pair.bData1 + " UU", "send "), "1");
  EXPECT_TRUE(a.waitForOutput("erase 0", 10000)) << a.output();

  // The command link closes on b: a's tables lose all three links, and a's
  // connection part hears of the command link once.
  EXPECT_EQ(ask(b, "close " + pair.bCmd, "close "), pair.bCmd);
  EXPECT_TRUE(a.waitForOutput("part cmdLinkLost " + pair.bUuid, 20000)) << a.output();
  EXPECT_EQ(ask(a, "bound " + pair.aCmd + " " + pair.aData1 + " " + pair.aData2, "bound "),
            pair.aCmd + ":0 " + pair.aData1 + ":0 " + pair.aData2 + ":0");
  EXPECT_TRUE(a.waitForOutput("part upload cmdLinkRemoved " + pair.aCmd, 1000)) << a.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(occurrences(a, "part cmdLinkLost "), 1) << a.output();
  EXPECT_EQ(ask(b, "bound " + pair.bCmd + " " + pair.bData1 + " " + pair.bData2, "bound "),
            pair.bCmd + ":0 " + pair.bData1 + ":0 " + pair.bData2 + ":0");

  EXPECT_EQ(b.stop(), 0) << b.output();
  EXPECT_EQ(a.stop(), 0) << a.output();
}

// The peer sits in a network namespace of its own, on an address that is not
// one of the receiving node's: its "UU" list is refused and logged.
TEST(FloodLinkRelationNodes, AUuListFromAnotherMachineIsRefused) {
  const std::string missing = zvtest::VdePath::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  zvtest::VdePath path;
  std::string why;
  ASSERT_TRUE(path.up(1, 0, why)) << why;
  zvtest::TempDir dir;
  {
    BoundPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.up(path.inside(0, {}), path.inside(1, {}), zvtest::VdePath::address(0),
                                    zvtest::VdePath::address(1), dir));
    EXPECT_EQ(ask(pair.b, "send " + pair.bData1 + " UU", "send "), "1");
    // The stream keeps its order: once the "PP" behind it has come, the "UU" was handled.
    EXPECT_EQ(ask(pair.b, "send " + pair.bData1 + " PP 16", "send "), "1");
    EXPECT_TRUE(pair.a.waitForOutput("part message P link " + pair.aData1, 10000)) << pair.a.output();
    EXPECT_EQ(occurrences(pair.a, "erase "), 0) << pair.a.output();
    EXPECT_EQ(pair.b.stop(), 0) << pair.b.output();
    EXPECT_EQ(pair.a.stop(), 0) << pair.a.output();
  }
  std::string logs;
  for (const std::string& f : zvtest::listDir(dir.file("a/log"))) logs += zvtest::readFile(dir.file("a/log/" + f));
  EXPECT_NE(logs.find("[FloodLinkRelation::handle_data]UU with 0 uuids on link "), std::string::npos) << logs;
  EXPECT_NE(logs.find("from " + zvtest::VdePath::address(1) + ":"), std::string::npos) << logs;
  EXPECT_NE(logs.find("refused: not an address of this machine"), std::string::npos) << logs;
}

}  // namespace
