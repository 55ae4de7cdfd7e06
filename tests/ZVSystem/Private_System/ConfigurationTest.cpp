/*
 * Tests the life of a Configuration: loading "Preferences" and "config.ini" from a folder,
 * changing values in memory, saving, and reloading. The heap from getConfigHeap() holds both files
 * merged, with "config.ini" on top, while the baseline and ini heaps hold the content of
 * "config.ini" alone. Saving preferences writes what differs from the baseline, so many tests
 * change the working heap, save, and then read the file or load it with a second Configuration.
 * Each test works in its own temporary folder.
 */
#include <ace/Configuration_Import_Export.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Private_System/Configuration.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::System::Configuration;
using P2P::System::ConfigurationHeap;
using P2P::System::ErrorCode;

namespace {

const char kMissing[] = "<missing>";

std::wstring wide(const std::string& s) { return zv::platform::fromUtf8(s); }

// Not from __FILE__: a compiler cache may give a path relative to the build
// folder, which the test, run from another folder, does not find.
std::string goldenPath(const std::string& name) {
  return std::string(ZV_TEST_SOURCE_DIR) + "/ZVSystem/Private_System/golden/" + name;
}

// Opens the section without creating it, so that a lookup leaves the heap as it was and a later
// save is not affected.
std::string getString(ACE_Configuration_Heap* heap, const char* section, const char* key) {
  ACE_Configuration_Section_Key s;
  ACE_TString value;
  if (heap->open_section(heap->root_section(), section, false, s) != 0) return kMissing;
  if (heap->get_string_value(s, key, value) != 0) return kMissing;
  return value.c_str();
}

// Gives -1 for a missing section or value; the numbers compared in these tests are small and
// positive.
long getInteger(ACE_Configuration_Heap* heap, const char* section, const char* key) {
  ACE_Configuration_Section_Key s;
  u_int value = 0;
  if (heap->open_section(heap->root_section(), section, false, s) != 0) return -1;
  if (heap->get_integer_value(s, key, value) != 0) return -1;
  return static_cast<long>(value);
}

// Creates the section if needed. A failed ASSERT here leaves this helper but not the calling test,
// which goes on with the failure recorded.
void setString(ACE_Configuration_Heap* heap, const char* section, const char* key, const std::string& value) {
  ACE_Configuration_Section_Key s;
  ASSERT_EQ(heap->open_section(heap->root_section(), section, true, s), 0);
  ASSERT_EQ(heap->set_string_value(s, key, ACE_TString(value.c_str())), 0);
}

void setInteger(ACE_Configuration_Heap* heap, const char* section, const char* key, u_int value) {
  ACE_Configuration_Section_Key s;
  ASSERT_EQ(heap->open_section(heap->root_section(), section, true, s), 0);
  ASSERT_EQ(heap->set_integer_value(s, key, value), 0);
}

using zvtest::fileMode;

// A working directory with its "config" folder and the given files in it.
struct WorkDir {
  // Removed with the WorkDir, so a Configuration under test should not be used after its WorkDir
  // has gone.
  zvtest::TempDir dir;
  std::string config() const { return dir.path() + "/config/"; }
  std::wstring configDir() const { return Configuration::getConfigDir(wide(dir.path())); }
  // The result of mkdir() is ignored because a second put() finds the folder already there. A test
  // that never calls put() starts without a "config" folder.
  void put(const std::string& name, const std::string& text) {
    ::mkdir(config().c_str(), 0700);
    zvtest::writeFile(config() + name, text);
  }
};

const char kShippedIni[] =
    "[Network]\n"
    "\"TCPPORT\"=dword:00001f90\n"
    "\"SERVERNAME\"=\"root.example\"\n"
    "[Dist]\n"
    "\"CDSMEMORYMB\"=dword:00000040\n";

}  // namespace

TEST(Configuration, ConfigDirIsWorkingDirPlusConfig) {
  struct Case {
    std::wstring workingDir;
    std::wstring expected;
  } cases[] = {
      {L"./", L"./config/"},
      {L"/srv/node", L"/srv/node/config/"},
      {L"/srv/node/", L"/srv/node/config/"},
      // A backslash is not a separator here.
      {L"C:\\node\\", L"C:\\node\\/config/"},
      {L"", L"config/"},
  };
  // A "/" is added unless the working directory is empty or already ends in one.
  for (const Case& c : cases) EXPECT_EQ(Configuration::getConfigDir(c.workingDir), c.expected);
}

TEST(Configuration, FirstStartCreatesConfigFolderAndEmptyPreferences) {
  // Nothing is put into the folder, so the "config" directory itself has to be created as well.
  WorkDir wd;
  Configuration config;
  ErrorCode rc = config.initConfigFile(wd.configDir());
  ASSERT_TRUE(rc()) << rc.getType() << "/" << rc.getErrorCode();
  EXPECT_NE(config.getConfigHeap(), nullptr);
  // Both getters hand out the same heap, so a change made through one is seen through the other.
  EXPECT_EQ(config.getConfigHeap(), config.getPerferenceHeap());
  EXPECT_TRUE(zvtest::fileExists(wd.config() + "Preferences"));
  EXPECT_EQ(zvtest::readFile(wd.config() + "Preferences"), "");
  EXPECT_EQ(fileMode(wd.config() + "Preferences"), 0600u);
  // The operator's file is optional and is not created by a load.
  EXPECT_FALSE(zvtest::fileExists(wd.config() + "config.ini"));
}

TEST(Configuration, ConfigIniWinsOverPreferences) {
  WorkDir wd;
  // BOTH and BOTHINT are in the two files with different values, which shows the order in which
  // they are applied.
  wd.put("Preferences", "[Network]\n\"ONLYPREF\"=\"pref\"\n\"BOTH\"=\"pref\"\n\"BOTHINT\"=dword:00000001\n");
  wd.put("config.ini", "[Network]\n\"ONLYINI\"=\"ini\"\n\"BOTH\"=\"ini\"\n\"BOTHINT\"=dword:00000002\n");
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());

  // The baseline column has no ONLYPREF: a value that comes from "Preferences" must not enter the
  // baseline, or it would count as unchanged and be left out of the next save.
  struct Case {
    const char* key;
    const char* working;
    const char* baseline;
  } cases[] = {
      {"ONLYPREF", "pref", kMissing},
      {"ONLYINI", "ini", "ini"},
      {"BOTH", "ini", "ini"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getString(config.getConfigHeap(), "Network", c.key), c.working) << c.key;
    EXPECT_EQ(getString(config.m_baselineHeap, "Network", c.key), c.baseline) << c.key;
    EXPECT_EQ(getString(config.m_iniHeap, "Network", c.key), c.baseline) << c.key;
  }
  EXPECT_EQ(getInteger(config.getConfigHeap(), "Network", "BOTHINT"), 2);
}

TEST(Configuration, SaveWritesOnlyChangedValuesAndNeverThePassword) {
  WorkDir wd;
  wd.put("config.ini", kShippedIni);
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());
  ConfigurationHeap* heap = config.getConfigHeap();

  // Shipped as 8080, so this counts as a change.
  setInteger(heap, "Network", "TCPPORT", 8081);
  setString(heap, "Network", "SERVERNAME", "root.example");  // unchanged: not written
  setInteger(heap, "Dist", "CDSMEMORYMB", 64);               // unchanged: not written
  setString(heap, "Dist", "PRIVATEDIR", "/data/私有");
  setString(heap, "Security", "USERNAME", "alice");
  setString(heap, "Security", "USERPASSWORD", "s3cret-Pa55");
  setInteger(heap, "Network", "ISROOT", 1);

  ASSERT_TRUE(config.saveToPerference()());
  // The expected file holds the changed values only, so it has to be updated if the values set
  // above or the output format change.
  EXPECT_EQ(zvtest::readFile(wd.config() + "Preferences"), zvtest::readFile(goldenPath("Preferences_changed")));
  EXPECT_EQ(fileMode(wd.config() + "Preferences"), 0600u);

  // The operator's "config.ini" keeps its mode when written back.
  ASSERT_EQ(::chmod((wd.config() + "config.ini").c_str(), 0644), 0);
  // Null means the "config.ini" that was loaded. Its mode was set to 0644 just before, which
  // differs from the 0600 of a newly created file, so losing the mode would show.
  ASSERT_TRUE(config.saveToConfigIni0(nullptr)());
  EXPECT_EQ(fileMode(wd.config() + "config.ini"), 0644u);
  for (const char* name : {"Preferences", "config.ini"})
    EXPECT_EQ(zvtest::readFile(wd.config() + name).find("s3cret"), std::string::npos) << name;
  // The password stays usable in memory for the run.
  EXPECT_EQ(getString(heap, "Security", "USERPASSWORD"), "s3cret-Pa55");
}

// A collection cut short (a failed allocation) writes nothing: the saved
// values stay in the file and the save reports the failure.
TEST(Configuration, FailedCollectionKeepsPreferencesAndFails) {
  WorkDir wd;
  wd.put("config.ini", kShippedIni);
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());
  ConfigurationHeap* heap = config.getConfigHeap();
  setInteger(heap, "Network", "TCPPORT", 8081);
  setString(heap, "Dist", "PRIVATEDIR", "/data/one");
  setString(heap, "Security", "USERNAME", "alice");
  setInteger(heap, "Network", "ISROOT", 1);
  ASSERT_TRUE(config.saveToPerference()());
  // The reference for the failed save below. It must contain the user name, or the comparison
  // would say little.
  const std::string saved = zvtest::readFile(wd.config() + "Preferences");
  ASSERT_NE(saved.find("alice"), std::string::npos);

  // Makes the next save differ from the file; otherwise an unwanted rewrite would leave the same
  // bytes and go unnoticed.
  setString(heap, "Dist", "PRIVATEDIR", "/data/two");
  // Lets some values be collected before the failure, so a partial result exists that must not
  // reach the file.
  P2P::System::testing::failCollectedSetAfter(2);
  zvtest::LogCapture log;
  ErrorCode rc = config.saveToPerference();
  // Switched off before any check, as the setting belongs to no Configuration object and would
  // carry over into later saves.
  P2P::System::testing::failCollectedSetAfter(-1);
  EXPECT_FALSE(rc());
  EXPECT_EQ(rc.getType(), ErrorCode::TYPE_ACE);
  EXPECT_EQ(zvtest::readFile(wd.config() + "Preferences"), saved);
  EXPECT_NE(log.text().find("[P2PInstance::save]Collecting the changed values failed"), std::string::npos)
      << log.text();
  // Nothing was lost in memory either: the next save writes everything.
  ASSERT_TRUE(config.saveToPerference()());
  const std::string again = zvtest::readFile(wd.config() + "Preferences");
  // The port 8081 is written as 00001f91.
  for (const char* text : {"alice", "/data/two", "00001f91", "ISROOT"})
    EXPECT_NE(again.find(text), std::string::npos) << text << "\n" << again;
}

// A reload fills the heaps already handed out: the same objects hold the new
// files' content exactly (changed, added and dropped values and sections);
// files that do not load leave the content in force.
TEST(Configuration, ReloadKeepsTheHeapsAndTakesTheNewContent) {
  WorkDir wd;
  wd.put("config.ini", "[Network]\n\"TCPPORT\"=dword:00000001\n\"GONE\"=\"x\"\n[Old]\n\"A\"=\"1\"\n");
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());
  // Kept to compare addresses after the reload: code that has stored one of these pointers must go
  // on working with it.
  ConfigurationHeap* heaps[] = {config.getConfigHeap(), config.m_baselineHeap, config.m_iniHeap};
  // Changes TCPPORT, drops GONE and the section Old, and adds NEW and the section Fresh.
  // "Preferences" holds no values here, so all three heaps must end up alike.
  wd.put("config.ini", "[Network]\n\"TCPPORT\"=dword:00000002\n\"NEW\"=\"y\"\n[Fresh]\n\"B\"=\"2\"\n");
  ASSERT_TRUE(config.reloadConfigFile(wd.configDir())());
  ConfigurationHeap* after[] = {config.getConfigHeap(), config.m_baselineHeap, config.m_iniHeap};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i], heaps[i]);
    EXPECT_EQ(getInteger(after[i], "Network", "TCPPORT"), 2);
    EXPECT_EQ(getString(after[i], "Network", "GONE"), kMissing);
    EXPECT_EQ(getString(after[i], "Network", "NEW"), "y");
    EXPECT_EQ(getString(after[i], "Old", "A"), kMissing);
    EXPECT_EQ(getString(after[i], "Fresh", "B"), "2");
    ACE_Configuration_Section_Key old;
    // getString() gives the same answer for an empty section as for an absent one, so the section
    // is opened directly to show that it is gone.
    EXPECT_NE(after[i]->open_section(after[i]->root_section(), "Old", false, old), 0);
  }
  // The header is not closed, so the reload is refused and the port must still be 2 afterwards.
  wd.put("config.ini", "[Network\n");
  {
    zvtest::LogCapture log;
    EXPECT_FALSE(config.reloadConfigFile(wd.configDir())());
  }
  EXPECT_EQ(config.getConfigHeap(), heaps[0]);
  EXPECT_EQ(getInteger(config.getConfigHeap(), "Network", "TCPPORT"), 2);
}

TEST(Configuration, ValueOnlyInPreferencesSurvivesLaterSaves) {
  WorkDir wd;
  wd.put("config.ini", kShippedIni);
  wd.put("Preferences", "[Network]\n\"REMOTEDETAIL\"=\"16777343-0,1,tag,7\"\n");
  // Each round stands for one run of the program: a new Configuration loads what the previous one
  // saved. REMOTEDETAIL is not in "config.ini", so it differs from the baseline every time and
  // must be written again.
  for (int run = 0; run < 2; ++run) {
    Configuration config;
    ASSERT_TRUE(config.initConfigFile(wd.configDir())());
    setInteger(config.getConfigHeap(), "Network", "TCPPORT", 9000 + run);
    ASSERT_TRUE(config.saveToPerference()());
  }
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());
  EXPECT_EQ(getString(config.getConfigHeap(), "Network", "REMOTEDETAIL"), "16777343-0,1,tag,7");
  // "config.ini" loads on top, so the saved port reads back as shipped.
  EXPECT_EQ(getInteger(config.getConfigHeap(), "Network", "TCPPORT"), 0x1f90);
  // Holds the state after the second round, in which the port was set to 9001. The load above has
  // not altered the file.
  EXPECT_EQ(zvtest::readFile(wd.config() + "Preferences"), zvtest::readFile(goldenPath("Preferences_survives")));
}

TEST(Configuration, Utf8TextWithQuotesEqualsAndSemicolonsRoundTrips) {
  // Covers characters with a meaning in the format, lone and doubled quotes, text that looks like
  // a section or a value line, an empty string, outer spaces, a tab and a backslash.
  const std::vector<std::string> values = {
      "say \"hi\"",
      "a=b;c=d",
      ";starts like a comment",
      "#hash",
      "\"",
      "\"\"",
      "trailing quote\"",
      "=",
      "[Not a section]",
      "\"K\"=\"V\"",
      "ünïcødé 日本語 🎉",
      "",
      "  spaced  ",
      "tab\there",
      "back\\slash",
  };
  WorkDir wd;
  {
    // The inner scope ends the first Configuration before the second one loads, so the values can
    // only come from the file.
    Configuration config;
    ASSERT_TRUE(config.initConfigFile(wd.configDir())());
    for (size_t i = 0; i < values.size(); ++i)
      setString(config.getConfigHeap(), "Text", ("K" + std::to_string(i)).c_str(), values[i]);
    ASSERT_TRUE(config.saveToPerference()());
  }
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());
  // The empty string is told from a lost value because getString() gives kMissing for the latter.
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(getString(config.getConfigHeap(), "Text", ("K" + std::to_string(i)).c_str()), values[i]) << i;
}

TEST(Configuration, LineBreakInValueIsNotSavedAndInjectsNothing) {
  WorkDir wd;
  {
    Configuration config;
    ASSERT_TRUE(config.initConfigFile(wd.configDir())());
    // Written as it stands, this value would close its quote, open a section of its own and set
    // INJECTED there. The save succeeds all the same and leaves this one value out, while GOOD is
    // kept.
    setString(config.getConfigHeap(), "Network", "EVIL", "x\"\n[Security]\n\"INJECTED\"=\"1");
    setString(config.getConfigHeap(), "Network", "GOOD", "kept");
    ASSERT_TRUE(config.saveToPerference()());
  }
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());
  EXPECT_EQ(getString(config.getConfigHeap(), "Security", "INJECTED"), kMissing);
  EXPECT_EQ(getString(config.getConfigHeap(), "Network", "EVIL"), kMissing);
  EXPECT_EQ(getString(config.getConfigHeap(), "Network", "GOOD"), "kept");
}

TEST(Configuration, BrokenPreferencesFailsTheLoadAndIsKept) {
  WorkDir wd;
  const std::string broken = "[Network]\n\"A\"=\"1\"\n[Unclosed\n";
  wd.put("Preferences", broken);
  Configuration config;
  ErrorCode rc = config.initConfigFile(wd.configDir());
  EXPECT_FALSE(rc());
  EXPECT_EQ(rc.getType(), ErrorCode::TYPE_ACE);
  EXPECT_EQ(config.getConfigHeap(), nullptr);
  EXPECT_EQ(config.m_baselineHeap, nullptr);
  EXPECT_EQ(config.m_iniHeap, nullptr);
  // The file is left for the user to repair and is not replaced with an empty one.
  EXPECT_EQ(zvtest::readFile(wd.config() + "Preferences"), broken);
}

TEST(Configuration, MissingConfigFolderThatCannotBeCreatedFails) {
  WorkDir wd;
  Configuration config;
  // The parents of the folder do not exist either, and they are not created, so the load ends with
  // ENOENT.
  ErrorCode rc = config.initConfigFile(wide(wd.dir.path() + "/no/such/place/config/"));
  EXPECT_FALSE(rc());
  EXPECT_EQ(rc.getType(), ErrorCode::TYPE_ACE);
  EXPECT_EQ(rc.getErrorCode(), ENOENT);
  EXPECT_EQ(config.getConfigHeap(), nullptr);
}

TEST(Configuration, NothingToSaveBeforeLoading) {
  Configuration config;
  ErrorCode none = config.saveToConfigIni0(nullptr);
  EXPECT_EQ(none.getType(), ErrorCode::TYPE_SYSTEM);
  EXPECT_EQ(none.getErrorCode(), 10);
  ErrorCode prefs = config.saveToPerference();
  EXPECT_EQ(prefs.getType(), ErrorCode::TYPE_SYSTEM);
  EXPECT_EQ(prefs.getErrorCode(), 10);
  // Unlike the member function above, the static one treats a null path as nothing to do and
  // reports success.
  EXPECT_TRUE(Configuration::saveToConfigIni(nullptr)());
}

TEST(Configuration, IniHeapIsLoadedOnceAndWrittenBackWhole) {
  WorkDir wd;
  wd.put("config.ini", kShippedIni);
  Configuration config;
  // Without a working directory and with nothing loaded yet there is no file to read.
  EXPECT_EQ(config.getIniConfigHeap0(nullptr), nullptr);
  std::wstring working = wide(wd.dir.path());
  ConfigurationHeap* ini = config.getIniConfigHeap0(working.c_str());
  ASSERT_NE(ini, nullptr);
  // The second call must return the heap already loaded, since a fresh one would lose the changes
  // made through the first.
  EXPECT_EQ(config.getIniConfigHeap0(working.c_str()), ini);
  EXPECT_EQ(getString(ini, "Network", "SERVERNAME"), "root.example");

  setString(ini, "Network", "UUID", "0a1b2c3d-0000-1000-8000-00aabbccddee");
  std::string copy = wd.config() + "copy.ini";
  // With a path given, the ini heap is written there instead of to its own "config.ini".
  ASSERT_TRUE(config.saveToConfigIni0(wide(copy).c_str())());
  EXPECT_EQ(fileMode(copy), 0600u);  // a file written anew is the user's only
  Configuration reread;
  ConfigurationHeap* again = reread.getIniConfigHeap0(wide(wd.dir.path() + "/x").c_str());
  ASSERT_NE(again, nullptr);  // no such "config.ini": an empty heap
  // The copy is read with ACE's importer, so the written file is checked by a reader other than
  // our own.
  ACE_Registry_ImpExp importer(*again);
  ASSERT_EQ(importer.import_config(copy.c_str()), 0);
  EXPECT_EQ(getString(again, "Network", "UUID"), "0a1b2c3d-0000-1000-8000-00aabbccddee");
  // This value was not touched after loading: the ini heap is written whole, not just its changes.
  EXPECT_EQ(getInteger(again, "Dist", "CDSMEMORYMB"), 0x40);
}

TEST(Configuration, BrokenConfigIniGivesNoIniHeap) {
  WorkDir wd;
  wd.put("config.ini", "[Unclosed\n");
  Configuration config;
  // A null result sets a broken file apart from an absent one, which gives an empty heap.
  EXPECT_EQ(config.getIniConfigHeap0(wide(wd.dir.path()).c_str()), nullptr);
}

TEST(Configuration, StaticIniAccessWorksBeforeTheCoreStarts) {
  WorkDir wd;
  wd.put("config.ini", kShippedIni);
  std::wstring working = wide(wd.dir.path());
  // The test needs a process in which the core is not running; fini() at the end puts it back into
  // that state.
  ASSERT_FALSE(P2P::System::ZVSystem::isInited());
  // Nothing is loaded yet, so there is nothing to write, and asking must not count as a load.
  ErrorCode early = Configuration::saveToConfigIni(working.c_str());
  EXPECT_EQ(early.getType(), ErrorCode::TYPE_SYSTEM);
  EXPECT_EQ(early.getErrorCode(), 10);

  // This call starts the core by itself and loads the file into the shared instance.
  ConfigurationHeap* ini = Configuration::getIniConfigHeap(working.c_str());
  ASSERT_NE(ini, nullptr);
  EXPECT_TRUE(P2P::System::ZVSystem::isInited());
  EXPECT_EQ(ini, Configuration::instance()->m_iniHeap);
  setInteger(ini, "Network", "TCPPORT", 7000);
  ASSERT_EQ(::chmod((wd.config() + "config.ini").c_str(), 0640), 0);
  ASSERT_TRUE(Configuration::saveToConfigIni(working.c_str())());
  // 7000 is 1b58 in hexadecimal, padded to eight digits.
  EXPECT_NE(zvtest::readFile(wd.config() + "config.ini").find("\"TCPPORT\"=dword:00001b58"), std::string::npos);
  EXPECT_EQ(fileMode(wd.config() + "config.ini"), 0640u);
  P2P::System::ZVSystem::fini();
}

// Malformed files never crash the load: each either loads (with the defaults
// of whatever it lacks) or fails it with a log line naming the file, and is
// left byte for byte as it was, with its mode; a refused "config.ini" is never
// written back.
TEST(Configuration, MalformedFilesFailTheLoadAndStayUntouched) {
  std::string crash;
  for (int i = 0; i < 20; ++i) crash += std::string("\0\n", 2);
  std::string junk;
  // Repeatable bytes without a random source. As 7919 is odd, every run of 256 steps yields each
  // byte value once, so NUL and line feed are both among them.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  std::string deep = "[L0";
  // L0 to L16 make 17 levels, one more than allowed.
  for (int i = 1; i < 17; ++i) deep += "\\L" + std::to_string(i);
  deep += "]\n\"K\"=\"v\"\n";
  // The value alone is 1 MiB, so with the text around it the file exceeds the size limit. That is
  // why the expected message names no line.
  const std::string longLine = "[Network]\n\"SERVER\"=\"" + std::string(1024 * 1024, 'x') + "\"\n";
  // Passes the same limit with short lines. The current length serves as the key, which makes each
  // key different.
  std::string big = "[Network]\n";
  while (big.size() <= 1024 * 1024) big += "\"K" + std::to_string(big.size()) + "\"=dword:00000001\n";
  struct Case {
    const char* what;
    std::string text;
    const char* logged;  // null: the file loads
  } cases[] = {
      {"NUL and line-feed pairs", crash, "refused at line 1: a NUL byte"},
      {"binary junk", junk, "refused at line "},
      {"header without ]", std::string(kShippedIni) + "[Typo\n[Portal]\n\"TOTALPORTAL\"=dword:00000001\n",
       "refused at line 6: a section header without \"]\""},
      {"line over 1 MiB", longLine, "refused: larger than 1 MiB"},
      {"nested 17 deep", deep, "refused at line 1: sections nested deeper than 16"},
      {"file over 1 MiB", big, "refused: larger than 1 MiB"},
      {"text without values", "just some words\n\n", nullptr},
  };
  for (const char* name : {"config.ini", "Preferences"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      // A new folder for each case keeps the files of one from reaching another.
      WorkDir wd;
      wd.put(name, c.text);
      const std::string path = wd.config() + name;
      // Differs from the 0600 given to new files, so replacing the file would show in its mode.
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
      Configuration config;
      zvtest::LogCapture log;
      ErrorCode rc = config.initConfigFile(wd.configDir());
      if (c.logged == nullptr) {
        EXPECT_TRUE(rc());
        EXPECT_EQ(getString(config.getConfigHeap(), "Network", "SERVERNAME"), kMissing);
      } else {
        EXPECT_FALSE(rc());
        EXPECT_EQ(rc.getType(), ErrorCode::TYPE_ACE);
        EXPECT_NE(log.text().find("Configuration file " + path + " " + c.logged), std::string::npos) << log.text();
        EXPECT_EQ(config.getConfigHeap(), nullptr);
        // A broken "config.ini" gives no ini heap. A broken "Preferences" has no bearing on it:
        // "config.ini" is then simply absent, and an empty heap comes back.
        EXPECT_EQ(config.getIniConfigHeap0(wide(wd.dir.path()).c_str()) == nullptr, std::string(name) == "config.ini");
        if (std::string(name) == "config.ini") {
          // With no ini heap there is nothing to write, so the operator's broken file cannot be
          // overwritten.
          EXPECT_FALSE(config.saveToConfigIni0(nullptr)());
        }
      }
      // Compared inside EXPECT_TRUE, so a failure does not print a file of up to a megabyte or
      // more.
      EXPECT_TRUE(zvtest::readFile(path) == c.text);
      EXPECT_EQ(fileMode(path), 0644u);
    }
  }
}

TEST(Configuration, StartRemovesTemporariesOfAnInterruptedSave) {
  WorkDir wd;
  wd.put("config.ini", kShippedIni);
  // Cut off in the middle of a value, as a save stopped halfway would leave it. It must be removed
  // without being read.
  wd.put("Preferences.tmp", "[Network]\n\"HALF\"=\"");
  wd.put("config.ini.tmp", kShippedIni);
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(wd.configDir())());
  EXPECT_FALSE(zvtest::fileExists(wd.config() + "Preferences.tmp"));
  EXPECT_FALSE(zvtest::fileExists(wd.config() + "config.ini.tmp"));
  EXPECT_EQ(getString(config.getConfigHeap(), "Network", "HALF"), kMissing);
  // Saving both files again must leave no temporary files behind either.
  ASSERT_TRUE(config.saveToPerference()());
  ASSERT_TRUE(config.saveToConfigIni0(nullptr)());
  EXPECT_FALSE(zvtest::fileExists(wd.config() + "Preferences.tmp"));
  EXPECT_FALSE(zvtest::fileExists(wd.config() + "config.ini.tmp"));
}
