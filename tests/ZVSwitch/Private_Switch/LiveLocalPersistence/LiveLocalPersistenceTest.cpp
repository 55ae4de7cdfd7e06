#include <gtest/gtest.h>

#include <string>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/LiveLocalPersistence/LiveLocalPersistence.h"
#include "Private_Switch/LiveLocalPersistence/SourceFile.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ConfigurationHeap.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/ServerRoles.h"
#include "common/TestUtil.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Source;
using zvtest::dword;
using zvtest::section;
using zvtest::text;

namespace {

const char kFirst[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kSecond[] = "1f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const uint32_t kLookupIP = (127u << 24) | (37u << 8) | 9u;

std::string sub(int n) { return "[Source\\" + std::to_string(n) + "]\n"; }

std::string fullSection(int n, const char* uuid, const std::string& mtn) {
  return sub(n) + text("UUID", uuid) + text("URL", "http://127.0.37.9/live" + std::to_string(n)) + mtn +
         dword("REGIONCODE", 44) + dword("DYNAMICPORTALNUMBER", 14) + text("NAME", "Channel" + std::to_string(n)) +
         dword("TYPE", 2) + dword("PISEC", 120) + dword("WRITEDISC", 0) + dword("ENCRYPT", 1);
}

// A node whose working folder holds config/source.ini; the server roles'
// address lookup knows 127.0.37.9.
class LiveLocalPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.reset(new zvtest::NodeDir(section("Switch") + dword("MODEOFSOURCE", 2)));
    zvtest::giveServerRoles();
    P2P::NetServer::testing::setIPInfo(kLookupIP, 31, "CNC");
  }
  void TearDown() override {
    P2P::NetServer::testing::clearWebTables();
    P2P::System::ZVSystem::fini();
  }
  std::string sourceIni() const { return dir_->dir.path() + "/config/source.ini"; }
  void writeSources(const std::string& body) { zvtest::writeFile(sourceIni(), body); }

  std::unique_ptr<zvtest::NodeDir> dir_;
};

}  // namespace

TEST_F(LiveLocalPersistenceTest, TwoSectionsLoadWithTheirFields) {
  writeSources(section("Source") + dword("TOTALSOURCE", 2) + fullSection(1, kFirst, text("MTNBY", "TEL")) +
               fullSection(2, kSecond, text("MTNBY", "UNI")));
  sw::LiveLocalPersistence store;
  EXPECT_EQ(store.ini(), 1);
  Source first;
  ASSERT_EQ(store.getSource(kFirst, first), 0);
  EXPECT_EQ(first.getConfigIndex(), 1);
  EXPECT_EQ(std::wstring(first.getURL()), L"http://127.0.37.9/live1");
  EXPECT_EQ(first.getMtnBy(), "TEL");
  EXPECT_EQ(first.getRegionCode(), 44u);
  EXPECT_EQ(first.getCfgNum(), 14);
  EXPECT_EQ(first.getName(), L"Channel1");
  EXPECT_EQ(first.getSourceType(), 2);
  EXPECT_EQ(first.getPISec(), 120);
  EXPECT_FALSE(first.getWriteDisc());
  EXPECT_TRUE(first.getBEncry());
  Source second;
  ASSERT_EQ(store.getSource(kSecond, second), 0);
  EXPECT_EQ(second.getConfigIndex(), 2);
  EXPECT_EQ(second.getMtnBy(), "UNI");
}

TEST_F(LiveLocalPersistenceTest, ZeroSourcesLoadNothingAndSucceed) {
  writeSources(section("Source") + dword("TOTALSOURCE", 0));
  sw::LiveLocalPersistence store;
  EXPECT_EQ(store.ini(), 1);
  EXPECT_FALSE(store.hasSource(kFirst));
}

TEST_F(LiveLocalPersistenceTest, AnUpperCaseUuidIsSkippedWithoutALogLine) {
  std::string upper = kFirst;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  writeSources(section("Source") + dword("TOTALSOURCE", 2) + fullSection(1, upper.c_str(), text("MTNBY", "TEL")) +
               fullSection(2, kSecond, text("MTNBY", "TEL")));
  sw::LiveLocalPersistence store;
  zvtest::LogCapture log;
  EXPECT_EQ(store.ini(), 1);
  EXPECT_FALSE(store.hasSource(kFirst));
  EXPECT_FALSE(store.hasSource(upper.c_str()));
  EXPECT_TRUE(store.hasSource(kSecond));
  EXPECT_EQ(log.text().find("section -- 1"), std::string::npos) << log.text();
}

TEST_F(LiveLocalPersistenceTest, AnUnknownMaintainerIsLookedUpIntoTheHeapNotTheFile) {
  const std::string body = section("Source") + dword("TOTALSOURCE", 1) + sub(1) + text("UUID", kFirst) +
                           text("URL", "http://127.0.37.9/live") + text("MTNBY", "UNK");
  writeSources(body);
  sw::LiveLocalPersistence store;
  EXPECT_EQ(store.ini(), 1);
  Source out;
  ASSERT_EQ(store.getSource(kFirst, out), 0);
  EXPECT_EQ(out.getMtnBy(), "CNC");
  EXPECT_EQ(out.getRegionCode(), 31u);
  // Optional keys missing: still loaded, with their notes.
  EXPECT_EQ(out.getBitRate(), 0u);

  P2P::System::ConfigurationHeap* heap = sw::SourceFile::instance()->getHeap();
  ASSERT_NE(heap, nullptr);
  ACE_Configuration_Section_Key sources, one;
  ASSERT_EQ(heap->open_section(heap->root_section(), "Source", 0, sources), 0);
  ASSERT_EQ(heap->open_section(sources, "1", 0, one), 0);
  ACE_TString mtn;
  ASSERT_EQ(heap->get_string_value(one, "MTNBY", mtn), 0);
  EXPECT_STREQ(mtn.c_str(), "CNC");
  u_int region = 0;
  ASSERT_EQ(heap->get_integer_value(one, "REGIONCODE", region), 0);
  EXPECT_EQ(region, 31u);
  EXPECT_EQ(zvtest::readFile(sourceIni()), body);
}

TEST_F(LiveLocalPersistenceTest, AnUnansweredLookupWritesUnknownValues) {
  writeSources(section("Source") + dword("TOTALSOURCE", 1) + sub(1) + text("UUID", kFirst) +
               text("URL", "http://127.0.37.10/live"));
  sw::LiveLocalPersistence store;
  EXPECT_EQ(store.ini(), 1);
  Source out;
  ASSERT_EQ(store.getSource(kFirst, out), 0);
  EXPECT_EQ(out.getMtnBy(), "UNK");
  EXPECT_EQ(out.getRegionCode(), 2000u);
}

TEST_F(LiveLocalPersistenceTest, BrokenSectionsAreLoggedAndSkipped) {
  struct Case {
    const char* name;
    std::string body;
    std::string log;
  } cases[] = {
      {"no Source section", section("Other") + dword("TOTALSOURCE", 1),
       "[LiveLocalPersistence::loadSource]Can't open source section"},
      {"no total", section("Source"), "Can't load the total source number"},
      {"missing sub-section", section("Source") + dword("TOTALSOURCE", 1),
       "[LiveLocalPersistence::loadSource]Can't open the source section -- 1"},
      {"no uuid", section("Source") + dword("TOTALSOURCE", 1) + sub(1) + text("URL", "http://127.0.37.9/"),
       "Can't load uuid for source section -- 1"},
      {"no url", section("Source") + dword("TOTALSOURCE", 1) + sub(1) + text("UUID", kFirst),
       "Can't load url for source section -- 1"},
      {"bad type", section("Source") + dword("TOTALSOURCE", 1) + sub(1) + text("UUID", kFirst) +
                       text("URL", "http://127.0.37.9/") + text("MTNBY", "TEL") + dword("REGIONCODE", 1) +
                       dword("TYPE", 9),
       std::string("Loading a error type: 9 for source ") + kFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeSources(c.body);
    sw::LiveLocalPersistence store;
    zvtest::LogCapture log;
    EXPECT_EQ(store.ini(), 1);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
  }
}

TEST_F(LiveLocalPersistenceTest, AHugeCountStopsAfterTheLastSubSection) {
  writeSources(section("Source") + dword("TOTALSOURCE", 0xFFFFFFFFu) + fullSection(1, kFirst, text("MTNBY", "TEL")));
  sw::LiveLocalPersistence store;
  zvtest::LogCapture log;
  EXPECT_EQ(store.ini(), 1);
  EXPECT_TRUE(store.hasSource(kFirst));
  const std::string logged = log.text();
  EXPECT_NE(logged.find("source section -- 2"), std::string::npos);
  EXPECT_EQ(logged.find("source section -- 3"), std::string::npos);
}

TEST_F(LiveLocalPersistenceTest, AMissingFileIsCreatedEmptyAndAnUnreadableOneKept) {
  sw::LiveLocalPersistence store;
  EXPECT_EQ(store.ini(), 1);
  EXPECT_TRUE(zvtest::fileExists(sourceIni()));
  EXPECT_EQ(zvtest::readFile(sourceIni()), "");

  // A file that does not parse is the operator's: it stays as it was.
  const std::string broken = "[Source\n\"TOTALSOURCE\"=dword:00000001\n";
  writeSources(broken);
  zvtest::LogCapture log;
  EXPECT_EQ(store.ini(), 1);
  EXPECT_NE(log.text().find("Failed to init source file"), std::string::npos);
  EXPECT_EQ(zvtest::readFile(sourceIni()), broken);
}

TEST_F(LiveLocalPersistenceTest, SaveWritesTheMaintainerOnlyIntoItsOwnSection) {
  writeSources(section("Source") + dword("TOTALSOURCE", 1) + fullSection(1, kFirst, text("MTNBY", "TEL")));
  sw::LiveLocalPersistence store;
  store.ini();
  Source mine;
  ASSERT_EQ(store.getSource(kFirst, mine), 0);
  mine.setMtnBy("NEW");
  store.saveSource(mine);
  P2P::System::ConfigurationHeap* heap = sw::SourceFile::instance()->getHeap();
  ACE_Configuration_Section_Key sources, one;
  ASSERT_EQ(heap->open_section(heap->root_section(), "Source", 0, sources), 0);
  ASSERT_EQ(heap->open_section(sources, "1", 0, one), 0);
  ACE_TString mtn;
  heap->get_string_value(one, "MTNBY", mtn);
  EXPECT_STREQ(mtn.c_str(), "NEW");

  // A descriptor whose index names another source's section changes nothing.
  Source other = zvtest::liveSource(kSecond);
  other.setConfigIndex(1);
  other.setMtnBy("OTHER");
  store.saveSource(other);
  heap->get_string_value(one, "MTNBY", mtn);
  EXPECT_STREQ(mtn.c_str(), "NEW");
  EXPECT_FALSE(store.hasSource(kSecond));
}

// The controller's choice of store: the source mode counts only on an RS.
TEST_F(LiveLocalPersistenceTest, TheSourceModeChoosesTheStoreOnlyOnARootServer) {
  writeSources(section("Source") + dword("TOTALSOURCE", 2) + fullSection(1, kFirst, text("MTNBY", "TEL")) +
               fullSection(2, kSecond, text("MTNBY", "TEL")));
  sw::SwitchController* controller = sw::SwitchController::instance();
  ASSERT_EQ(controller->initParameter(), 1);
  ASSERT_EQ(controller->getSourceMode(), 2);
  NodeInformation::instance()->setType(0);
  controller->initPersistence();
  EXPECT_EQ(controller->getPersistenceKind(), 1);
  EXPECT_FALSE(controller->isSourceInLocal(kFirst));

  NodeInformation::instance()->setType(NodeInformation::TYPE_RS);
  EXPECT_EQ(controller->initPersistence(), 1);
  EXPECT_EQ(controller->getPersistenceKind(), 3);
  EXPECT_TRUE(controller->isSourceInLocal(kFirst));
  EXPECT_TRUE(controller->isSourceInLocal(kSecond));
  EXPECT_EQ(controller->finiPersistence(), 1);
  EXPECT_FALSE(controller->isSourceInLocal(kFirst));
}
