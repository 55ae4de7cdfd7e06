// The content check of integrated packages on a started switch: a seed
// made by the host's seed maker, a one-member link file from the
// controller's writer, the package integrated by the seeding scan running
// on the switch's pool, and the check's hash job on the file-hash thread.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/FileHashThread.h"
#include "Private_Switch/DistControl/MultiFileStruct.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "common/ConsoleCapture.h"
#include "common/ProcessLogCapture.h"
#include "common/SourcePointNode.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;

namespace {

std::wstring W(const std::string& s) { return zv::platform::fromUtf8(s); }
sw::DistController* dc() { return sw::DistController::instance(); }

struct Case {
  const char* what;
  bool fromDigest;  // the seed carries "zvsha"
  bool askCheck;    // the link file asks the check
  bool changed;     // one byte of the data differs from what the seed was made of
  bool staysIntegrated;
  const char* line;  // the check's log line, "@" for the uuid; "" when none
};

std::string withUuid(std::string text, const std::string& uuid) {
  const size_t at = text.find('@');
  if (at != std::string::npos) text.replace(at, 1, uuid);
  return text;
}

// The opens of one file from its construction on (inotify; the test's thread).
class OpenCount {
 public:
  explicit OpenCount(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenCount() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;
  // -1 when the watch could not be set.
  int count() {
    if (fd_ < 0) return -1;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        if ((e->mask & IN_OPEN) != 0) ++opens_;
        at += sizeof(struct inotify_event) + e->len;
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int opens_ = 0;
};

// One node with its own switch, seeding side and clock turns.
class ContentCheck {
 public:
  ContentCheck() = default;
  ~ContentCheck() {
    seed_.fini();
    dc()->setDistSeed(nullptr);
  }
  sw::DistSeed& seed() { return seed_; }
  zvtest::SourcePointNode& node() { return node_; }

  // One scan period on the clock (past the check's 5 s as well); back once
  // the scan has run: it renames a damaged seed of its own.
  bool turn() {
    char name[48];
    std::snprintf(name, sizeof name, "%040x", ++turns_);
    const std::string marker = node_.seeds() + name + ".zvseed";
    zvtest::writeFile(marker, "damaged");
    zv::platform::advanceClock(10001);
    return zvtest::waitFor([&] { return zvtest::fileExists(marker + ".err"); });
  }
  // Two turns: the whole step of the first has run, its hash jobs are done.
  bool settle() {
    return turn() && turn() && zvtest::waitFor([] { return sw::FileHashThread::instance()->pendingJobs() == 0; });
  }

 private:
  zvtest::SourcePointNode node_;
  sw::DistSeed seed_;
  unsigned turns_ = 0;
};

TEST(DistSeedContentCheck, IntegratedPackagesAgainstTheirSha) {
  const Case cases[] = {
      {"intact", true, true, false, true, "content of @ matches its sha"},
      {"one byte changed", true, true, true, false, "content of @ does not match its sha, removed from integrated src"},
      {"changed, the link asks no check", true, false, true, true, ""},
      {"seed without its sha", false, true, false, true, "@ carries no sha to check its content against"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentCheck check;
    zvtest::SourcePointNode& node = check.node();
    ASSERT_TRUE(node.switchUp);
    ASSERT_TRUE(node.foldersUp);

    // The host shares a file: its seed, then the package's link file.
    const std::string outbox = node.dir.file("outbox/");
    ASSERT_EQ(::mkdir(outbox.c_str(), 0700), 0);
    const std::string content = zvtest::patternBytes(300000, 47);
    zvtest::writeFile(outbox + "sample.bin", content);
    P2P::Network::Source made;
    made.setAttrEx("tallpack", "1");
    std::wstring seedPath;
    ASSERT_EQ(sw::SeedFile::makeSeed(W(outbox + "sample.bin"), W(node.seeds()), seedPath, made, false, c.fromDigest,
                                     nullptr, 0, nullptr, 0, true, nullptr, nullptr),
              0);
    ASSERT_EQ(made.getAttrEx("zvsha").empty(), !c.fromDigest);
    const std::string uuid = made.getUUID();
    const std::string data = node.share() + "sample.bin";
    std::vector<sw::MultiFileStruct> members(1);
    members[0].name = L"sample.bin";
    members[0].length = content.size();
    ASSERT_EQ(dc()->insertMultiFileInfo(uuid.c_str(), W(node.share()).c_str(), members), 0);
    std::wstring link;
    ASSERT_EQ(dc()->creatMulFileLinkFile(uuid.c_str(), W(node.share()).c_str(), W(data).c_str(), c.askCheck, link), 1);
    std::string read;
    unsigned char asked = 9;
    ASSERT_EQ(sw::DistController::getLinkSha(link.c_str(), read, &asked), 0);
    ASSERT_EQ(read, uuid);
    ASSERT_EQ(asked != 0, c.askCheck);

    zvtest::ProcessLogCapture log;
    const std::string line = withUuid(c.line, uuid);
    const std::string loaded = "******" + uuid + " loaded as integrated src";
    bool started = false, turned = false, integrated = false, lineSeen = true, settled = false, stays = false;
    int seedOpens = -1;
    std::string seedFile;
    std::string printed;
    {
      // What the test asserts is read inside, checked once the console is back.
      zvtest::ConsoleCapture console;
      dc()->setDistSeed(&check.seed());
      started = check.seed().init(true) == 0;
      // The data comes into the share folder once the seeding side runs.
      std::string bytes = content;
      if (c.changed) bytes[bytes.size() / 2] ^= 0x01;
      zvtest::writeFile(outbox + "sample.part", bytes);
      turned = std::rename((outbox + "sample.part").c_str(), data.c_str()) == 0 && check.turn();
      integrated = zvtest::waitFor([&] { return console.text().find(loaded) != std::string::npos; });
      // The seed file, loaded once, is not read again over a minute and
      // more of scans, whatever the check found.
      seedFile = node.seeds() + uuid + ".zvseed";
      OpenCount opens(seedFile);
      if (!line.empty()) lineSeen = zvtest::waitFor([&] { return log.count(line) > 0; });
      // Later scans and checks: the verdict stands, nothing is hashed again.
      settled = check.settle() && check.settle();
      stays = check.seed().isIntegratedSrc(uuid.c_str());
      for (int i = 0; i < 6; ++i) settled = check.turn() && settled;
      seedOpens = opens.count();
      printed = console.text();
    }
    ASSERT_TRUE(started) << printed;
    ASSERT_TRUE(turned) << printed;
    ASSERT_TRUE(integrated) << printed;
    EXPECT_TRUE(lineSeen) << log.text();
    EXPECT_TRUE(settled);
    EXPECT_EQ(stays, c.staysIntegrated);
    EXPECT_TRUE(zvtest::fileExists(seedFile)) << seedFile;
    EXPECT_EQ(seedOpens, 0);
    // The one line of the check, or none at all.
    EXPECT_EQ(log.count("[DistSeed::checkSHAPush]"), line.empty() ? 0 : 1) << log.text();
    if (!line.empty()) {
      EXPECT_EQ(log.count(line), 1) << log.text();
    }
    // Integrated once: no later scan brought it back.
    EXPECT_EQ(printed.find(loaded), printed.rfind(loaded)) << printed;
  }
}

}  // namespace
