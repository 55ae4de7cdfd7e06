// The MAC file in a folder of the test's own: created when missing, read as
// another writer of the registry format wrote it, refused when malformed.
#include <ace/Configuration_Import_Export.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "Private_NetServer/MacFile.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace {

using P2P::NetServer::MacFile;

std::wstring wide(const std::string& s) { return zv::platform::fromUtf8(s); }

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MacFile, AMissingFileIsCreatedEmptyWithItsFolderAndRead) {
  zvtest::TempDir dir;
  const std::string folder = dir.file("config/");
  MacFile mac;
  P2P::System::ErrorCode result = mac.initMacFile(wide(folder));
  EXPECT_EQ(result.getType(), 0);
  EXPECT_EQ(result.getErrorCode(), 0);
  EXPECT_TRUE(isFolder(folder));
  EXPECT_TRUE(zvtest::fileExists(folder + "mac.ini"));
  EXPECT_EQ(zvtest::readFile(folder + "mac.ini"), "");
  ASSERT_NE(mac.getHeap(), nullptr);
  ACE_TString name;
  EXPECT_NE(mac.getHeap()->enumerate_sections(mac.getHeap()->root_section(), 0, name), 0);
  mac.close();
  EXPECT_EQ(mac.getHeap(), nullptr);
}

TEST(MacFile, SectionsWrittenByACEsExporterAreRead) {
  zvtest::TempDir dir;
  const std::string folder = dir.file("config/");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  {
    ACE_Configuration_Heap theirs;
    ASSERT_EQ(theirs.open(), 0);
    ACE_Configuration_Section_Key rdc, portal;
    ASSERT_EQ(theirs.open_section(theirs.root_section(), "RDC", 1, rdc), 0);
    ASSERT_EQ(theirs.open_section(theirs.root_section(), "Portal", 1, portal), 0);
    theirs.set_string_value(rdc, "00-1A-2B-3C-4D-5E", "127.0.188.20");
    theirs.set_integer_value(portal, "count", 3);
    ACE_Registry_ImpExp exporter(theirs);
    ASSERT_EQ(exporter.export_config((folder + "mac.ini").c_str()), 0);
  }
  MacFile mac;
  EXPECT_EQ(mac.initMacFile(wide(folder)).getType(), 0);
  ASSERT_NE(mac.getHeap(), nullptr);
  ACE_Configuration_Section_Key rdc, portal;
  ASSERT_EQ(mac.getHeap()->open_section(mac.getHeap()->root_section(), "RDC", 0, rdc), 0);
  ASSERT_EQ(mac.getHeap()->open_section(mac.getHeap()->root_section(), "Portal", 0, portal), 0);
  ACE_TString text;
  EXPECT_EQ(mac.getHeap()->get_string_value(rdc, "00-1A-2B-3C-4D-5E", text), 0);
  EXPECT_STREQ(text.c_str(), "127.0.188.20");
  u_int count = 0;
  EXPECT_EQ(mac.getHeap()->get_integer_value(portal, "count", count), 0);
  EXPECT_EQ(count, 3u);
}

TEST(MacFile, AMalformedFileIsRefusedWithItsLineAndKept) {
  zvtest::TempDir dir;
  const std::string folder = dir.file("config/");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string bad = std::string("[RDC]\n\"a\"=\"b\"\n\"c\"=\"d\0e\"\n", 21);
  zvtest::writeFile(folder + "mac.ini", bad);
  MacFile mac;
  zvtest::LogCapture log;
  P2P::System::ErrorCode result = mac.initMacFile(wide(folder));
  EXPECT_EQ(result.getType(), 10);
  EXPECT_EQ(result.getErrorCode(), EINVAL);
  EXPECT_NE(log.text().find("[MacFile::initMacFile]Configuration file " + folder + "mac.ini refused at line 3"),
            std::string::npos)
      << log.text();
  // The operator's file is not replaced by an empty one.
  EXPECT_EQ(zvtest::readFile(folder + "mac.ini"), bad);
}

TEST(MacFile, AConfigFolderThatIsAPlainFileGivesNotADirectory) {
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("config"), "x");
  MacFile mac;
  zvtest::LogCapture log;
  P2P::System::ErrorCode result = mac.initMacFile(wide(dir.file("config/")));
  EXPECT_EQ(result.getType(), 10);
  EXPECT_EQ(result.getErrorCode(), ENOTDIR);
  EXPECT_NE(log.text().find("[MacFile::initMacFile]Creating mac dir"), std::string::npos) << log.text();
}

}  // namespace
