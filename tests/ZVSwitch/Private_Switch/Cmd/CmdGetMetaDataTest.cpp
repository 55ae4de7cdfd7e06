#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Switch/Cmd/CmdGetMetaData.h"
#include "Private_System/ZVSystem.h"

#include "common/LogCapture.h"

using P2P::Switch::CmdGetMetaData;

namespace {

typedef std::vector<std::string> Names;

class CmdGetMetaDataTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

TEST_F(CmdGetMetaDataTest, NameListsExpand) {
  const std::string longBase(100, 'B');
  struct Case {
    std::string text;
    Names names;
  };
  const Case cases[] = {
      {"INDX#2_4;RAWMETA", {"INDX#2", "INDX#3", "INDX#4", "RAWMETA"}},
      {"NONE", {}},
      {"", {}},
      {"RAWMETA;;INDX", {"RAWMETA", "INDX"}},
      // Blanks separate only after the first item.
      {"A B;C D", {"A B", "C", "D"}},
      {"INDX#7", {"INDX#7"}},
      {"INDX1#1_1", {"INDX1#1"}},
      // A reversed range names nothing; a range that is not numeric stands for itself.
      {"A#3_1;B", {"B"}},
      {"A#x_2", {"A#x_2"}},
      {"A#1_2x", {"A#1_2x"}},
      // The base of a range is at most 99 characters long.
      {longBase.substr(0, 99) + "#1_2", {longBase.substr(0, 99) + "#1", longBase.substr(0, 99) + "#2"}},
      {longBase + "#1_2", {longBase + "#1_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Names out;
    CmdGetMetaData::expandMetaNames(c.text, out);
    EXPECT_EQ(out, c.names);
  }
}

// Item numbers are 16-bit: a range beyond that is cut instead of filling memory.
TEST_F(CmdGetMetaDataTest, AHugeRangeIsCut) {
  zvtest::LogCapture log;
  Names out = {"kept"};
  CmdGetMetaData::expandMetaNames("A#0_999999999;B", out);
  EXPECT_EQ(out.size(), 1 + CmdGetMetaData::MAX_EXPANDED_NAMES);
  EXPECT_EQ(out.front(), "kept");
  EXPECT_EQ(out.back(), "A#65535");
  EXPECT_NE(log.text().find("[CmdGetMetaData::getMetaNameList]name list cut at 65536 names"), std::string::npos);
}

TEST_F(CmdGetMetaDataTest, TheListGetterReadsTheField) {
  CmdGetMetaData* cmd = new CmdGetMetaData();
  Names out;
  EXPECT_EQ(cmd->getMetaNameList(out), -1);
  cmd->setMetaName("X#1_2");
  EXPECT_EQ(cmd->getMetaNameList(out), 0);
  EXPECT_EQ(out, (Names{"X#1", "X#2"}));
  cmd->release();
}
