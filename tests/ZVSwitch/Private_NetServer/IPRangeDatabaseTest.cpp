#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Private_NetServer/IPRangeDatabase.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleCapture.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::NetServer::IPRangeDatabase;

namespace {

const char kOld[] = "1.0.0.0 1.0.0.255 86 x ABCD\n";
const char kNew[] = "2.0.0.0 2.0.0.255 31 x CNC\n3.0.0.0 3.0.0.9 5 x TEL\n";

// A core working folder with an empty "config/" folder; each start of the
// RS is a database of its own over the files left there.
class IPRangeDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(config_.c_str(), 0700);
    P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(work_.path()).c_str());
  }
  void TearDown() override { P2P::Util::ZVApp::setWorkingDirectory(L""); }

  std::string file(const char* name) const { return config_ + name; }
  void dropTable(const std::string& text) { zvtest::writeFile(file("iprange.txt"), text); }
  // A fresh start's database, loaded; ok tells whether the load worked.
  std::unique_ptr<IPRangeDatabase> start(bool& ok) {
    std::unique_ptr<IPRangeDatabase> db(new IPRangeDatabase(lock_));
    ok = db->loadIPInfo();
    return db;
  }
  std::unique_ptr<IPRangeDatabase> started() {
    bool ok = false;
    auto db = start(ok);
    EXPECT_TRUE(ok);
    return db;
  }
  static std::string lookup(IPRangeDatabase& db, uint32_t ip) {
    uint32_t region = 0;
    std::string mtnBy;
    EXPECT_EQ(db.getIPInfo(ip, region, mtnBy), 0);
    return std::to_string(region) + "/" + mtnBy;
  }
  std::set<std::string> configFiles() const { return zvtest::listDir(config_); }

  zvtest::TempDir work_;
  std::string config_ = work_.path() + "/config/";
  ACE_RW_Thread_Mutex lock_;
};

const uint32_t k1007 = 0x01000007;
const uint32_t k2001 = 0x02000001;

TEST_F(IPRangeDatabaseTest, OnlyTheTextFileLoadsAndIsPackedAway) {
  dropTable(kOld);
  zvtest::ConsoleCapture console;
  auto db = started();
  EXPECT_NE(console.text().find("IP Items:1\n"), std::string::npos) << console.text();
  EXPECT_EQ(lookup(*db, k1007), "86/ABC");
  EXPECT_EQ(configFiles(), (std::set<std::string>{"mtnby.dat"}));

  auto second = started();
  EXPECT_EQ(lookup(*second, k1007), "86/ABC");
  EXPECT_EQ(configFiles(), (std::set<std::string>{"mtnby.dat"}));
}

// A new table replaces the archive, so the start after it, without a text
// file, loads the new table again rather than the one before it.
TEST_F(IPRangeDatabaseTest, NewTextFileReplacesTheArchive) {
  dropTable(kOld);
  started();
  dropTable(kNew);
  auto db = started();
  EXPECT_EQ(lookup(*db, k2001), "31/CNC");
  EXPECT_EQ(lookup(*db, k1007), "2000/UNK");
  EXPECT_EQ(configFiles(), (std::set<std::string>{"mtnby.dat", "unknownIP.txt"}));

  auto third = started();
  EXPECT_EQ(lookup(*third, k2001), "31/CNC");
  EXPECT_EQ(lookup(*third, 0x03000009), "5/TEL");
  EXPECT_EQ(lookup(*third, k1007), "2000/UNK");
}

// The archive is a gzip stream whose file-list header precedes the table.
TEST_F(IPRangeDatabaseTest, ArchiveOpensAsGzipAndEndsWithTheTable) {
  dropTable(kOld);
  started();
  dropTable(kNew);
  started();
  const std::string table = work_.file("table");
  zvtest::writeFile(table, kNew);
  std::string out;
  EXPECT_EQ(zvtest::runProgram("/usr/bin/python3",
                               {"-c",
                                "import gzip,sys\n"
                                "d=gzip.open(sys.argv[1]).read()\n"
                                "t=open(sys.argv[2],'rb').read()\n"
                                "sys.exit(0 if len(d)>len(t) and d.endswith(t) else 1)\n",
                                file("mtnby.dat"), table},
                               &out),
            0)
      << out;
}

TEST_F(IPRangeDatabaseTest, NeitherFileFailsTheLoad) {
  zvtest::LogCapture log;
  bool ok = true;
  start(ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(log.text().find("[LightRS::loadIPInfo]file:mtnby.dat not exist"), std::string::npos) << log.text();
}

// A table that does not load keeps the ranges, the archive and the table.
TEST_F(IPRangeDatabaseTest, FailedLoadKeepsWhatWasLoaded) {
  const std::string head = "2.0.0.0 2.0.0.255 31 x CNC ";
  struct {
    const char* name;
    std::string table;
    const char* logged;
  } cases[] = {
      {"line of 1000", std::string(kNew) + head + std::string(1000 - head.size(), 'y') + "\n",
       "[LightRS::loadIPInfo]Failed to load iprange.txt\n"},
      {"no entry", "\n1.0.0.0\n\n", "[LightRS::loadIPInfo]Load none from iprange.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : configFiles()) ::unlink(file(name.c_str()).c_str());
    dropTable(kOld);
    auto db = started();
    const std::string archive = zvtest::readFile(file("mtnby.dat"));
    dropTable(c.table);
    zvtest::LogCapture log;
    EXPECT_FALSE(db->loadIPInfo());
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    EXPECT_EQ(lookup(*db, k1007), "86/ABC");
    EXPECT_EQ(zvtest::readFile(file("mtnby.dat")), archive);
    EXPECT_EQ(zvtest::readFile(file("mtnby.dat.iptmp")), c.table);
  }
}

TEST_F(IPRangeDatabaseTest, Lookups) {
  dropTable(
      "1.0.0.0 1.0.0.255 86 x ABCD\n"
      "1.0.2.0 1.0.2.255 7 x AB\n"
      "1.0.3.0 1.0.3.255\n"
      "1.0.4.0   1.0.4.255  9   x    LONG\n"
      "1.0.5.0 1.0.5.255 4 x T\tAB\n");
  auto db = started();
  struct {
    uint32_t ip;
    const char* answer;
    bool appended;
  } cases[] = {
      {0x01000007, "86/ABC", false},     // 1.0.0.7
      {0x01000000, "86/ABC", false},     // first address
      {0x010000FF, "86/ABC", false},     // last address
      {0x01000100, "2000/UNK", true},    // 1.0.1.0, between two ranges
      {0x00FFFFFF, "2000/UNK", true},    // below every range
      {0, "2000/UNK", false},
      {0x01000280, "7/AB", false},       // maintainer of two stays two
      {0x01000301, "0/", false},         // two fields: empty maintainer
      {0x01000401, "9/LON", false},      // runs of blanks
      {0x01000501, "4/T\tA", false},     // a tab does not separate
  };
  std::string appended;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(lookup(*db, c.ip), c.answer);
    if (c.appended) appended += P2P::NetServer::dottedIP(c.ip) + "\n";
  }
  EXPECT_EQ(zvtest::readFile(file("unknownIP.txt")), appended);
}

// A reload swaps the table in while lookups go on: each answer comes whole
// from the table before or the table after.
TEST_F(IPRangeDatabaseTest, ReloadWhileLookingUp) {
  const char* tables[] = {"1.0.0.0 1.0.0.255 86 x ABC\n", "1.0.0.0 1.0.0.255 31 x CNC\n"};
  dropTable(tables[0]);
  auto db = started();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!done) {
        const std::string answer = lookup(*db, k1007);
        if (answer != "86/ABC" && answer != "31/CNC") ++torn;
      }
    });
  for (int i = 1; i <= 20; ++i) {
    dropTable(tables[i % 2]);
    EXPECT_TRUE(db->loadIPInfo());
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(lookup(*db, k1007), "86/ABC");
}

// Misses from many threads at once: each address one whole line, once.
TEST_F(IPRangeDatabaseTest, UnknownAddressesWrittenOnceEach) {
  dropTable(kOld);
  auto db = started();
  const uint32_t base = 0x0A000000;  // 10.0.0.0, no range
  const unsigned kAddresses = 10000;
  auto lookAll = [&](unsigned offset) {
    for (unsigned i = 0; i < kAddresses; ++i) lookup(*db, base + (i + offset) % kAddresses);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) threads.emplace_back(lookAll, t * 1250);
  for (auto& t : threads) t.join();

  const std::string written = zvtest::readFile(file("unknownIP.txt"));
  std::istringstream lines(written);
  std::multiset<std::string> got;
  for (std::string line; std::getline(lines, line);) got.insert(line);
  std::multiset<std::string> want;
  for (unsigned i = 0; i < kAddresses; ++i) want.insert(P2P::NetServer::dottedIP(base + i));
  EXPECT_EQ(got, want);
  EXPECT_EQ(written.back(), '\n');

  lookAll(0);
  EXPECT_EQ(zvtest::readFile(file("unknownIP.txt")).size(), written.size());
}

// Remote nodes choose the addresses: past the remembered set, new addresses
// are written at every miss rather than grow the set without bound.
TEST_F(IPRangeDatabaseTest, RememberedAddressesAreBounded) {
  dropTable(kOld);
  auto db = started();
  const uint32_t base = 0x0A000000;
  const uint32_t remembered = P2P::NetServer::UNKNOWN_IP_REMEMBERED;
  for (uint32_t i = 0; i <= remembered; ++i) lookup(*db, base + i);
  lookup(*db, base);               // remembered: not written again
  lookup(*db, base + remembered);  // past the set: written again
  const std::string lines = "\n" + zvtest::readFile(file("unknownIP.txt"));
  auto count = [&](uint32_t ip) {
    const std::string line = "\n" + P2P::NetServer::dottedIP(ip) + "\n";
    size_t n = 0;
    for (size_t at = lines.find(line); at != std::string::npos; at = lines.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(base), 1u);
  EXPECT_EQ(count(base + remembered - 1), 1u);
  EXPECT_EQ(count(base + remembered), 2u);
}

TEST_F(IPRangeDatabaseTest, UnknownFileAtItsLimitTakesNoMoreLines) {
  dropTable(kOld);
  auto db = started();
  zvtest::writeFile(file("unknownIP.txt"), "");
  ASSERT_EQ(::truncate(file("unknownIP.txt").c_str(), P2P::NetServer::UNKNOWN_IP_FILE_LIMIT), 0);
  zvtest::LogCapture log;
  EXPECT_EQ(lookup(*db, 0x0A000001), "2000/UNK");
  EXPECT_EQ(lookup(*db, 0x0A000002), "2000/UNK");
  struct stat st;
  ASSERT_EQ(::stat(file("unknownIP.txt").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), P2P::NetServer::UNKNOWN_IP_FILE_LIMIT);
  const std::string text = log.text();
  const std::string line = "[LightRS::getIPInfo]unknownIP.txt holds 16 MiB";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

}  // namespace
