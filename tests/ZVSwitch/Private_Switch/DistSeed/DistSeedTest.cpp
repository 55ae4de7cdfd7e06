/*
 * Runs DistSeed against a node that lives in a temporary directory. A test lays files into the
 * share and seed folders, calls a scan or a request method, and then checks return codes, folder
 * contents, log lines and the calls recorded by the fake source points. The Seeding fixture holds
 * the directory and the node, and its startNode comes first in each test that uses it directly;
 * LoadedSeeds does that in SetUp and adds a security manager for writing seed files. Time moves by
 * advanceClock instead of waiting. Upload times and free disc space come through hooks fed from
 * the file-wide g_uploads and g_free.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistMetaFile.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/MultiFileStruct.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/FileHashThread.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_System/SystemTimer.h"
#include "common/ConsoleCapture.h"
#include "common/DistNode.h"
#include "common/FakeSourcePoints.h"
#include "common/LogCapture.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using zvtest::dword;
using zvtest::text;

namespace {

// Two uuids of 40 digits. This one is lower case and the next mixes both cases, so a conversion of
// case on the way through DistSeed would show in the comparisons. In text order this one comes
// before the other, which the expected lists below rely on.
const char kU[] = "0123456789abcdef0123456789abcdef01234567";
const char kV[] = "89ABCDEF0123456789ABCDEF0123456789abcdef";
// Held in 64 bits because the products made from it, such as 100 * GiB, do not fit into 32.
const uint64_t GiB = 1073741824ull;

// DistSeed takes and gives paths as wide strings, while the test helpers work on UTF-8 paths; W
// and N convert between the two.
std::wstring W(const std::string& s) { return zv::platform::fromUtf8(s); }
std::string N(const std::wstring& s) { return zv::platform::toUtf8(s); }
sw::DistController* dc() { return sw::DistController::instance(); }

// An existing folder is no error because of -p, and missing parents are made too. The path stands
// in single quotes for the shell, so it must not contain one itself. A failed ASSERT leaves this
// helper and not the calling test, which goes on with the failure recorded.
void mkdirs(const std::string& path) { ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0) << path; }

// A uuid of 40 hexadecimal digits from a number.
std::string uuidOf(unsigned n) {
  // 40 digits and the closing null need 41 bytes. The zero padding makes text order equal to
  // number order: uuidOf(2) sorts before uuidOf(3), and both sort before kV.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%040x", n);
  return buf;
}

// A complete package descriptor of one file.
P2P::Network::Source fileSource(const std::string& uuid, const wchar_t* name, uint64_t length) {
  // The "tallpack" attribute makes this a package. The tests that want a media source build a
  // Source without it, and several methods treat the two differently: expiry, slices and the saved
  // meta list.
  P2P::Network::Source source;
  source.setUUID(uuid);
  source.setFileName(name, true);
  source.setOriginalLen(length);
  source.setAttrEx("tallpack", "1");
  source.setOK();
  return source;
}

// The upload times the source points report, as the test sets them.
std::list<std::pair<std::string, ACE_Time_Value> > g_uploads;
// Appends to the caller's list and does not clear it. TearDown withdraws the hook but leaves
// g_uploads filled, so a test assigns the list before it installs this function.
void fakeUploads(std::list<std::pair<std::string, ACE_Time_Value> >& out) {
  out.insert(out.end(), g_uploads.begin(), g_uploads.end());
}

// A node with one share folder and one seed folder under its working folder.
class Seeding : public ::testing::Test {
 protected:
  void startNode(bool cds, const std::string& more = "") {
    // Ends the previous node before the next is built. Without this line the new DistNode would be
    // constructed while the old one still existed, since reset evaluates its argument first.
    // ExpiredDataMovesToTheBackupOrGoes restarts the node once per case.
    node_.reset();
    // The folders hang off root_, which outlives the node, so files laid down earlier are still
    // there after a restart. The extra settings in more go last, after the fixed ones.
    node_.reset(new zvtest::DistNode(std::string(cds ? dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) : "") +
                                     text("SHAREDIR", root_.path() + "/share/") +
                                     text("SEEDDIR", root_.path() + "/seed/") + text("PRIVATEDIR", "p") +
                                     text("TMPDIRNAME", "tmp_1/") + more));
    mkdirs(share());
    mkdirs(seedDir());
    ASSERT_EQ(node_->readSettings(), 0);
    // The node type sits in an instance shared by the whole process. It is written for a plain
    // node as well, so that the CDS type of an earlier test does not carry over.
    NodeInformation::instance()->setType(cds ? NodeInformation::TYPE_CDS : 0);
  }
  // Both hooks are set through free functions and would otherwise stay in force for the next test
  // in the same process.
  void TearDown() override {
    sw::testing::setSeedUploadTimeSource(nullptr);
    sw::testing::setDiskSpaceProbe(nullptr);
  }
  std::string share() const { return root_.path() + "/share/"; }
  std::string seedDir() const { return root_.path() + "/seed/"; }

  // Declared before node_, because members are destroyed in reverse order: the node goes first and
  // its folder after it.
  zvtest::TempDir root_;
  std::unique_ptr<zvtest::DistNode> node_;
};

// ---- seed file names ----

TEST(SeedNames, UuidOfAName) {
  const std::string u(kU), v(kV);
  // The folder part of a path is dropped before the name is read, so digits in front of a slash do
  // not count. A ".zvseed" name must be exactly 40 hexadecimal digits: 39, 41 or a hyphen among
  // them give -1. A ".seed" name may also carry other text, with the uuid before or after an
  // underscore. Both "movie.mp4_<uuid>.seed" and "<uuid>_anything.seed" give the uuid.
  struct Case {
    std::string name;
    int result;
    std::string uuid;
  } cases[] = {
      {u + ".zvseed", 0, u},
      {v + ".zvseed", 0, v},
      {"/a/b/" + u + ".zvseed", 0, u},
      {u.substr(1) + ".zvseed", -1, ""},
      {u + "0.zvseed", -1, ""},
      {"movie.mp4_" + u + ".seed", 0, u},
      {u + "_anything.seed", 0, u},
      {"a_b_" + v + ".seed", 0, v},
      {u + ".seed", 0, u},
      {"movie.seed", -1, ""},
      {"x_" + u.substr(0, 39) + "g.seed", -1, ""},
      {u + ".zvseed.err", -1, ""},
      {u + ".zvmet", -1, ""},
      {u, -1, ""},
      {"../" + u + ".zvseed", 0, u},
      {"../_x.seed", -1, ""},
      {u + "/../.seed", -1, ""},
      {"0123456789abcdef0123456789abcdef0123-567.zvseed", -1, ""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a refused name that still wrote a uuid would be caught by the
    // comparison with the empty one.
    std::string uuid;
    EXPECT_EQ(sw::DistSeed::getUUIDFromSeedName(W(c.name), uuid), c.result) << c.name;
    EXPECT_EQ(uuid, c.uuid) << c.name;
  }
}

TEST_F(Seeding, CodesOfSeedFilesThatDoNotLoad) {
  startNode(false);
  sw::DistSeed seed;
  zvtest::writeFile(seedDir() + "empty_" + kU + ".seed", "");
  zvtest::writeFile(seedDir() + "no_uuid_here.seed", "x");
  zvtest::writeFile(seedDir() + kU + ".zvseed", "not a seed");
  mkdirs(seedDir() + "folder.seed");
  // The checks come in stages, each with its own code. A folder counts as missing (3274), and an
  // empty file gives 3272 even though its name holds a uuid. The uuid is handed out in the last
  // case alone, where the name was accepted and the content was tried.
  struct Case {
    std::string name;
    int code;
    std::string uuid;
  } cases[] = {
      {"missing_" + std::string(kU) + ".seed", 3274, ""},
      {"folder.seed", 3274, ""},
      {"empty_" + std::string(kU) + ".seed", 3272, ""},
      {"no_uuid_here.seed", 3285, ""},
      {std::string(kU) + ".zvseed", 126, kU},
  };
  for (const Case& c : cases) {
    // Source and uuid are new for each case, so that nothing left from the one before can pass for
    // a result.
    P2P::Network::Source source;
    std::string uuid;
    const P2P::System::ErrorCode result = seed.checkSeedFileLoad(W(seedDir() + c.name), {}, source, uuid);
    EXPECT_EQ(result.getType(), 0) << c.name;
    EXPECT_EQ(result.getErrorCode(), c.code) << c.name;
    EXPECT_EQ(uuid, c.uuid) << c.name;
  }
}

// ---- the folder scan ----

TEST_F(Seeding, DamagedSeedIsRenamedAtOnceWithoutAMetaFile) {
  startNode(false);
  sw::DistSeed seed;
  const std::string path = seedDir() + kU + ".zvseed";
  zvtest::writeFile(path, "damaged");
  zvtest::LogCapture log;
  // With no ".zvmet" beside it, a seed that does not load is given up on the first scan. Other
  // tests use this as a detector: a damaged seed that keeps its name shows that no scan has run.
  seed.checkSrc();
  EXPECT_FALSE(zvtest::fileExists(path));
  EXPECT_EQ(zvtest::readFile(path + ".err"), "damaged");
  EXPECT_NE(log.text().find("failed to load seed for " + path + ", error:126"), std::string::npos) << log.text();
}

TEST_F(Seeding, DamagedSeedWithAMetaFileWaits120sAndLogsOnce) {
  startNode(false);
  sw::DistSeed seed;
  const std::string path = seedDir() + kU + ".zvseed";
  zvtest::writeFile(path, "damaged");
  // An ".err" file from before must not block the rename; the check at the end finds the new
  // content in it.
  zvtest::writeFile(path + ".err", "an older one");
  zvtest::writeFile(seedDir() + kU + ".zvmet", "meta");
  zvtest::LogCapture log;
  seed.checkSrc();
  EXPECT_TRUE(zvtest::fileExists(path));
  // Two steps of 60 s. After the first the seed has waited 60 s and keeps its name, and after the
  // second it has waited 120 s and is renamed. The meta file stays as it was.
  zv::platform::advanceClock(60000);
  seed.checkSrc();
  EXPECT_TRUE(zvtest::fileExists(path));
  zv::platform::advanceClock(60000);
  seed.checkSrc();
  EXPECT_FALSE(zvtest::fileExists(path));
  EXPECT_EQ(zvtest::readFile(path + ".err"), "damaged");
  EXPECT_EQ(zvtest::readFile(seedDir() + kU + ".zvmet"), "meta");
  const std::string text = log.text();
  const std::string line = "failed to load seed for " + path;
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // Searches again from one character past the first hit. Finding nothing shows that three scans
  // of the same damaged seed wrote the line once.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

TEST_F(Seeding, FilesThatAreNotSeedsAreLeftAlone) {
  startNode(false);
  sw::DistSeed seed;
  zvtest::writeFile(seedDir() + "notes.txt", "x");
  zvtest::writeFile(seedDir() + kU + ".zvmet", "x");
  zvtest::writeFile(seedDir() + "no_uuid.seed", "x");
  seed.checkSrc();
  // Compares the whole folder listing, so a rename to ".err" would show as well as a deletion.
  // "no_uuid.seed" has a seed's ending but yields no uuid, and it keeps its name, unlike a damaged
  // seed.
  EXPECT_EQ(zvtest::listDir(seedDir()),
            (std::set<std::string>{"notes.txt", std::string(kU) + ".zvmet", "no_uuid.seed"}));
}

// ---- start requests ----

TEST_F(Seeding, StartRequestsGoToTheStartStopManagerAsSeeds) {
  startNode(false, dword("MAXUPLOADTASK", 10));
  // Declared before the DistSeed here and in the tests below, so it is destroyed after it and is
  // still there while the seed object goes.
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  EXPECT_EQ(seed.receiveStartRequest(kU, 0).getErrorCode(), 0);
  EXPECT_EQ(seed.receiveStartRequest(kV, 1).getErrorCode(), 0);
  // The recorded call reads the same for kind 0 and kind 1. The kind is kept in DistSeed itself,
  // where getStartTaskType reads it back, with -1 for a uuid that was not started.
  EXPECT_EQ(points.calls, (std::vector<std::string>{std::string("startSP ") + kU + " 2 0 0",
                                                    std::string("startSP ") + kV + " 2 0 0"}));
  EXPECT_EQ(seed.getStartTaskType(kU), 0);
  EXPECT_EQ(seed.getStartTaskType(kV), 1);
  EXPECT_EQ(seed.getStartTaskType(uuidOf(3).c_str()), -1);
  EXPECT_TRUE(seed.isSPStartedSeed(kU));
  EXPECT_TRUE(seed.spStarted());
  // 10 upload tasks allowed less the 2 started leaves 8.
  EXPECT_EQ(seed.getFreeCapability(0), 8);
  std::list<std::string> started;
  seed.getStartedSP(started);
  EXPECT_EQ(started.size(), 2u);
  // Drops the uuid from the started ones without stopping its source point: the count of recorded
  // calls further down is still 2.
  seed.removeStartedSP(kU);
  EXPECT_FALSE(seed.isSPStartedSeed(kU));
  // A uuid that is no file uuid never reaches a source point.
  EXPECT_NE(seed.receiveStartRequest("../../etc", 1).getErrorCode(), 0);
  EXPECT_NE(seed.receiveStartRequest(nullptr, 1).getErrorCode(), 0);
  // Still the two calls from the start of the test, so the malformed uuid and the null one were
  // turned away before a source point was asked.
  EXPECT_EQ(points.calls.size(), 2u);
  // A refused start leaves nothing behind.
  points.startResult = -1;
  EXPECT_NE(seed.receiveStartRequest(uuidOf(5).c_str(), 1).getErrorCode(), 0);
  EXPECT_FALSE(seed.isSPStartedSeed(uuidOf(5).c_str()));
}

TEST_F(Seeding, KindZeroIsRefusedShortlyAfterAStopAndAfterAMultiServerTask) {
  startNode(false);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  // The stop goes to the source point although this uuid was not started here, and it begins the
  // 15 s in which a kind 0 start is refused with 3228.
  seed.stopCalledByTaskManager(kU);
  EXPECT_EQ(points.calls, (std::vector<std::string>{std::string("stopSP ") + kU}));
  P2P::System::ErrorCode refused = seed.receiveStartRequest(kU, 0);
  EXPECT_EQ(refused.getErrorCode(), 3228);
  zv::platform::advanceClock(14000);
  EXPECT_EQ(seed.receiveStartRequest(kU, 0).getErrorCode(), 3228);
  // Other kinds are not held back by a stop.
  EXPECT_EQ(seed.receiveStartRequest(kU, 1).getErrorCode(), 0);
  // 14 s and 1.5 s make 15.5 s since the stop, just past the limit.
  zv::platform::advanceClock(1500);
  EXPECT_EQ(seed.receiveStartRequest(kU, 0).getErrorCode(), 0);

  seed.multiCDSTaskFini(kV, true);
  // This refusal is not used up by being answered, as the repeated request shows. A start of
  // another kind lifts it: after the kind 1 request a kind 0 request is accepted, and the seed's
  // kind becomes 0.
  EXPECT_EQ(seed.receiveStartRequest(kV, 0).getErrorCode(), 4216);
  EXPECT_EQ(seed.receiveStartRequest(kV, 0).getErrorCode(), 4216);
  EXPECT_EQ(seed.receiveStartRequest(kV, 1).getErrorCode(), 0);
  EXPECT_EQ(seed.receiveStartRequest(kV, 0).getErrorCode(), 0);
  EXPECT_EQ(seed.getStartTaskType(kV), 0);
}

TEST_F(Seeding, MultiServerTaskEndWithoutRemoveKeepsTheSeedAsKindZero) {
  startNode(false);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  ASSERT_EQ(seed.receiveStartRequest(kU, 2).getErrorCode(), 0);
  // With false as the second argument the seed goes on as kind 0 and no 4216 refusal is set up.
  // Compare the test above, which passes true.
  seed.multiCDSTaskFini(kU, false);
  EXPECT_EQ(seed.getStartTaskType(kU), 0);
  EXPECT_EQ(seed.receiveStartRequest(kU, 0).getErrorCode(), 0);
}

TEST_F(Seeding, FreeCapabilityNeverBelowZero) {
  startNode(false, dword("MAXUPLOADTASK", 200));
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  EXPECT_EQ(seed.getFreeCapability(0), 200);
  // Fills all 200 upload slots. The starts are checked with ASSERT, since the capability below
  // means nothing if one of them failed.
  for (unsigned i = 1; i <= 200; ++i) ASSERT_EQ(seed.receiveStartRequest(uuidOf(i).c_str(), 1).getErrorCode(), 0);
  EXPECT_EQ(seed.getFreeCapability(0), 0);
  // Nothing is idle: the next start still goes out, the capability stays 0.
  ASSERT_EQ(seed.receiveStartRequest(uuidOf(201).c_str(), 1).getErrorCode(), 0);
  // 201 seeds are started against a limit of 200; the difference of -1 is reported as 0.
  EXPECT_EQ(seed.getFreeCapability(0, 1), 0);
}

TEST_F(Seeding, AtMaxUploadTaskTheOldestIdleSeedIsEvicted) {
  startNode(false, dword("MAXUPLOADTASK", 3));
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  // Takes all three slots, so the start of a fourth seed later has to make room first.
  for (unsigned i = 1; i <= 3; ++i) ASSERT_EQ(seed.receiveStartRequest(uuidOf(i).c_str(), 0).getErrorCode(), 0);
  zv::platform::advanceClock(90000);
  // Read after the clock was moved, so the ages below count back from the present of the test.
  const ACE_Time_Value at = P2P::System::SystemTimer::gettimeofday();
  // 2 uploaded last 90 s ago, 3 85 s ago, 1 just now.
  g_uploads = {
      {uuidOf(1), at - ACE_Time_Value(10)}, {uuidOf(2), at - ACE_Time_Value(90)}, {uuidOf(3), at - ACE_Time_Value(85)}};
  sw::testing::setSeedUploadTimeSource(fakeUploads);
  seed.checkUploadTimeout();  // 2 and 3 near their time-out
  // The ages grow from 90, 85 and 10 s to 130, 125 and 50 s. The first two pass the 120 s limit,
  // while the third stays below it. At the check above none had reached 120 s, so none was stopped
  // there.
  zv::platform::advanceClock(40000);
  std::multimap<ACE_Time_Value, std::string> idle;
  std::set<std::string> uuids;
  // The map is sorted by time with the longest idle first, which is why its first entry is the one
  // to be evicted.
  seed.getUploadTimeout(&idle, &uuids);
  ASSERT_EQ(idle.size(), 2u);
  EXPECT_EQ(idle.begin()->second, uuidOf(2));
  EXPECT_EQ(uuids, (std::set<std::string>{uuidOf(2), uuidOf(3)}));
  points.calls.clear();
  ASSERT_EQ(seed.receiveStartRequest(uuidOf(4).c_str(), 0).getErrorCode(), 0);
  // The stop goes out before the start, so the number of running seeds stays within the limit of
  // 3. One seed makes room for one start, and uuid 3, though also idle, keeps running.
  EXPECT_EQ(points.calls, (std::vector<std::string>{"stopSP " + uuidOf(2), "startSP " + uuidOf(4) + " 2 0 0"}));
  EXPECT_FALSE(seed.isSPStartedSeed(uuidOf(2).c_str()));
  EXPECT_EQ(seed.getFreeCapability(0), 0);
  // The evicted one counts as stopped.
  EXPECT_EQ(seed.receiveStartRequest(uuidOf(2).c_str(), 0).getErrorCode(), 3228);
}

TEST_F(Seeding, UploadTimeOutSparesKindTwoAndRecentRequests) {
  startNode(false);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  const std::string kind2 = uuidOf(1), recent = uuidOf(2), near = uuidOf(3), out = uuidOf(4), busy = uuidOf(5);
  ASSERT_EQ(seed.receiveStartRequest(kind2.c_str(), 2).getErrorCode(), 0);
  ASSERT_EQ(seed.receiveStartRequest(near.c_str(), 0).getErrorCode(), 0);
  ASSERT_EQ(seed.receiveStartRequest(out.c_str(), 0).getErrorCode(), 0);
  ASSERT_EQ(seed.receiveStartRequest(busy.c_str(), 0).getErrorCode(), 0);
  const ACE_Time_Value t0 = P2P::System::SystemTimer::gettimeofday();
  // Puts 200 s between the first four requests and the one for recent. The first four are then no
  // longer recent requests, while this one is brand new.
  zv::platform::advanceClock(200000);
  ASSERT_EQ(seed.receiveStartRequest(recent.c_str(), 1).getErrorCode(), 0);
  const ACE_Time_Value at = P2P::System::SystemTimer::gettimeofday();
  // Times chosen around the limits. kind2 and recent last uploaded 200 s ago, yet one is spared
  // for its kind and the other for its fresh request. out sits exactly on 120 s and is stopped.
  // near is at 60 s, and busy is one second below that.
  g_uploads = {{kind2, t0},
               {recent, t0},
               {near, at - ACE_Time_Value(60)},
               {out, at - ACE_Time_Value(120)},
               {busy, at - ACE_Time_Value(59)}};
  sw::testing::setSeedUploadTimeSource(fakeUploads);
  sw::DistTaskManager* tasks = sw::DistTaskManager::instance();
  // The time-out also takes a seed out of the task list, so each seed gets a task whose absence
  // can be checked.
  for (const std::string& u : {kind2, recent, near, out, busy}) {
    sw::DistTaskInfo task;
    task.uuid = u;
    ASSERT_EQ(tasks->addTask(task), 0);
  }
  {
    // Holds back what the check prints, so that the test output stays readable.
    zvtest::ConsoleCapture quiet;
    seed.checkUploadTimeout();
  }
  // The idle one left the task list, the others stay.
  sw::DistTaskInfo info;
  EXPECT_EQ(tasks->getTaskInfo(out.c_str(), info, false), -1);
  for (const std::string& u : {kind2, recent, near, busy}) EXPECT_EQ(tasks->getTaskInfo(u.c_str(), info, false), 0) << u;
  // The idle one is stopped: a peer's start is refused for 15 s.
  EXPECT_EQ(seed.receiveStartRequest(out.c_str(), 0).getErrorCode(), 3228);
  for (const std::string& u : {recent, near, busy})
    EXPECT_NE(seed.receiveStartRequest(u.c_str(), 0).getErrorCode(), 3228) << u;
  std::set<std::string> uuids;
  seed.getUploadTimeout(nullptr, &uuids);
  EXPECT_TRUE(uuids.empty());  // near has idled only 60 s
  zv::platform::advanceClock(60000);
  // near has now idled 60 + 60 = 120 s and is listed. busy has idled 59 + 60 = 119 s and is not.
  seed.getUploadTimeout(nullptr, &uuids);
  EXPECT_EQ(uuids, (std::set<std::string>{near}));
  // A request younger than 120 s no longer: the same upload time removes it.
  zv::platform::advanceClock(70000);
  {
    zvtest::ConsoleCapture quiet;
    seed.checkUploadTimeout();
  }
  EXPECT_EQ(tasks->getTaskInfo(recent.c_str(), info, false), -1);
  // kind2 has uploaded nothing for longer than the limit and is still in the task list, which
  // shows that its exemption does not run out with time.
  EXPECT_EQ(tasks->getTaskInfo(kind2.c_str(), info, false), 0);
  EXPECT_EQ(seed.receiveStartRequest(recent.c_str(), 0).getErrorCode(), 3228);
  EXPECT_NE(seed.receiveStartRequest(kind2.c_str(), 0).getErrorCode(), 3228);
}

TEST_F(Seeding, EndedSeedStartsAndFini) {
  startNode(false);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  ASSERT_EQ(seed.receiveStartRequest(kU, 0).getErrorCode(), 0);
  ASSERT_EQ(seed.receiveStartRequest(kV, 1).getErrorCode(), 0);
  // Forgets the two starts, so that the list checked after fini holds the stops alone, one for
  // each started seed.
  points.calls.clear();
  EXPECT_EQ(seed.fini(), 0);
  EXPECT_FALSE(seed.spStarted());
  EXPECT_FALSE(seed.isActive());
  EXPECT_EQ(points.calls, (std::vector<std::string>{std::string("stopSP ") + kU, std::string("stopSP ") + kV}));
}

// ---- disc space ----

uint64_t g_free = 0;
// Stands in for the disc. g_free is what it reports as free, with 0 meaning that the query fails.
// Against the fixed total of 100 GiB the free GiB read directly as percent, so 6 * GiB is 6
// percent.
int probe(const std::string&, uint64_t& freeBytes, uint64_t& totalBytes) {
  if (g_free == 0) return -1;
  freeBytes = g_free;
  totalBytes = 100 * GiB;
  return 0;
}

TEST_F(Seeding, BackupFilesGoWhenTheShareFolderRunsShort) {
  startNode(true);
  sw::DistSeed seed;
  const std::string backup = share() + "p/backup/";
  sw::testing::setDiskSpaceProbe(probe);
  struct Case {
    uint64_t free;
    bool deleted;
  } cases[] = {{11 * GiB, false}, {6 * GiB, true}, {4 * GiB, true}};
  for (const Case& c : cases) {
    // The files are made again in each case, because the case before may have deleted them. The
    // limit lies somewhere between 6 and 11 percent free: backup files go at 6 and stay at 11.
    mkdirs(backup + "folder");
    zvtest::writeFile(backup + "old.dat", "x");
    zvtest::writeFile(backup + "folder/inner.dat", "x");
    g_free = c.free;
    seed.checkDiscSpace();
    EXPECT_EQ(zvtest::fileExists(backup + "old.dat"), !c.deleted) << c.free;
    // The clearing does not go down into subfolders, so the inner file survives even when the file
    // beside its folder is deleted.
    EXPECT_TRUE(zvtest::fileExists(backup + "folder/inner.dat")) << c.free;
  }
  // Makes the probe return -1, the value that the log line repeats after "re:".
  g_free = 0;
  zvtest::LogCapture log;
  std::string printed;
  {
    zvtest::ConsoleCapture console;
    seed.checkDiscSpace();
    // Read inside the block, while the capture still exists.
    printed = console.text();
  }
  EXPECT_NE(printed.find("get disc space error, sharedir:" + share()), std::string::npos) << printed;
  EXPECT_NE(log.text().find("disc track, get disc space error, sharedir:" + share() + ", re:-1"), std::string::npos)
      << log.text();
}

// ---- finished product downloads ----

TEST_F(Seeding, FinishedProductDownloadsMoveIntoTheShareFolder) {
  startNode(false);
  sw::DistSeed seed;
  // A plain node has no private folder and its temporary folder is "tmp/".
  const std::string pv = share() + "tmp/PV/";
  const std::string done = uuidOf(1), unfinished = uuidOf(2), blocked = uuidOf(3);
  // Finished: its seed, meta and data.
  mkdirs(pv + done + "/sub");
  // A seed file named like its folder is what marks a download as finished. The meta file alone
  // does not, as the next folder shows.
  zvtest::writeFile(pv + done + "/" + done + ".zvseed", "seed");
  zvtest::writeFile(pv + done + "/" + done + ".zvmet", "meta");
  zvtest::writeFile(pv + done + "/sub/data", "data");
  // Unfinished: no seed file yet.
  mkdirs(pv + unfinished);
  zvtest::writeFile(pv + unfinished + "/" + unfinished + ".zvmet", "meta2");
  zvtest::writeFile(pv + unfinished + "/part", "part");
  // Its target exists and is not empty: the folder rename fails.
  mkdirs(pv + blocked);
  zvtest::writeFile(pv + blocked + "/" + blocked + ".zvseed", "seed3");
  zvtest::writeFile(pv + blocked + "/data", "data3");
  // rename cannot replace a folder that has something in it, so the file laid here forces the
  // failure path.
  mkdirs(share() + blocked);
  zvtest::writeFile(share() + blocked + "/other", "other");
  // Finished without a meta file: seed and folder move all the same.
  const std::string bare = uuidOf(5);
  mkdirs(pv + bare);
  zvtest::writeFile(pv + bare + "/" + bare + ".zvseed", "seed5");
  zvtest::writeFile(pv + bare + "/data", "data5");
  // Not a uuid, and a file: left alone.
  mkdirs(pv + "short");
  zvtest::writeFile(pv + uuidOf(4), "file");

  zvtest::LogCapture log;
  // For a finished download the seed and meta files go to the seed folder, and the rest of the
  // folder goes to the share folder under its uuid, subfolders included.
  seed.moveAllTmpToShare();
  EXPECT_EQ(zvtest::readFile(seedDir() + done + ".zvseed"), "seed");
  EXPECT_EQ(zvtest::readFile(seedDir() + done + ".zvmet"), "meta");
  EXPECT_EQ(zvtest::readFile(share() + done + "/sub/data"), "data");
  EXPECT_FALSE(zvtest::fileExists(pv + done));

  EXPECT_EQ(zvtest::listDir(pv + unfinished), (std::set<std::string>{unfinished + ".zvmet", "part"}));
  EXPECT_EQ(zvtest::readFile(pv + unfinished + "/part"), "part");

  // The blocked download is deleted and not left for another try. The folder that was in its way
  // keeps its one file, so nothing was merged into it.
  EXPECT_FALSE(zvtest::fileExists(pv + blocked));
  EXPECT_EQ(zvtest::listDir(share() + blocked), (std::set<std::string>{"other"}));
  EXPECT_NE(log.text().find("failed to move " + pv + blocked + "/, unlink dir:" + pv + blocked + "/, lastErr:"),
            std::string::npos)
      << log.text();

  EXPECT_EQ(zvtest::readFile(seedDir() + bare + ".zvseed"), "seed5");
  EXPECT_EQ(zvtest::readFile(share() + bare + "/data"), "data5");
  EXPECT_TRUE(zvtest::fileExists(pv + "short"));
  EXPECT_TRUE(zvtest::fileExists(pv + uuidOf(4)));
}

// ---- expired data ----

TEST_F(Seeding, BackupOfExpiredDataRefusedWhileASourcePointExists) {
  startNode(true);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  // Facts left at their defaults are enough: the existence of a source point for the uuid blocks
  // the move.
  points.add(kU, sw::SourcePointAccess::Facts());
  zvtest::writeFile(seedDir() + kU + ".zvseed", "seed");
  zvtest::writeFile(share() + "file.dat", "data");
  // The refusal comes before a file is touched, so both the seed and its data are still in place
  // afterwards.
  EXPECT_EQ(seed.moveAllFileToBackup(kU, W(share() + "file.dat"), W(share() + "p/backup/")), -1);
  EXPECT_TRUE(zvtest::fileExists(seedDir() + kU + ".zvseed"));
  EXPECT_TRUE(zvtest::fileExists(share() + "file.dat"));
}

TEST_F(Seeding, ExpiredDataMovesToTheBackupOrGoes) {
  struct Case {
    const char* name;
    bool backup;
    bool package;
  } cases[] = {{"FileKept", true, false},
               {"FileDeleted", false, false},
               {"PackageKept", true, true},
               {"PackageDeleted", false, true}};
  // Each case runs with its own node, since BACKUPEXPIRED is a setting read at the start. With 0
  // the same call deletes what it would otherwise move, and it returns 0 either way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startNode(true, dword("BACKUPEXPIRED", c.backup ? 1 : 0));
    sw::DistSeed seed;
    const std::string backup = share() + "p/backup/";
    zvtest::writeFile(seedDir() + kU + ".zvseed", "seed");
    // A second file of the same uuid in the seed folder; it has to share the fate of the seed.
    zvtest::writeFile(seedDir() + kU + ".im", "im");
    std::string data;
    if (c.package) {
      mkdirs(share() + kU + "/pkg");
      zvtest::writeFile(share() + kU + "/pkg/a", "a");
      // The call is given the inner folder, yet the uuid folder above it goes too. In the backup
      // the package keeps both levels, as "<uuid>/pkg/a".
      data = share() + kU + "/pkg";
    } else {
      data = share() + "file.dat";
      zvtest::writeFile(data, "data");
    }
    ASSERT_EQ(seed.moveAllFileToBackup(kU, W(data), W(backup)), 0);
    EXPECT_FALSE(zvtest::fileExists(seedDir() + kU + ".zvseed"));
    EXPECT_FALSE(zvtest::fileExists(seedDir() + kU + ".im"));
    EXPECT_FALSE(zvtest::fileExists(data));
    EXPECT_EQ(zvtest::fileExists(backup + kU + ".zvseed"), c.backup);
    EXPECT_EQ(zvtest::fileExists(backup + kU + ".im"), c.backup);
    if (c.package) {
      EXPECT_FALSE(zvtest::fileExists(share() + kU));
      EXPECT_EQ(zvtest::fileExists(backup + kU + "/pkg/a"), c.backup);
    } else {
      EXPECT_EQ(zvtest::fileExists(backup + "file.dat"), c.backup);
    }
    // Empties the folders for the next case, whose startNode makes them again.
    ASSERT_EQ(std::system(("rm -rf '" + share() + "' '" + seedDir() + "'").c_str()), 0);
  }
}

TEST_F(Seeding, ExpiredMediaSourcesLeaveOnceNoSourcePointServesThem) {
  startNode(true);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  const long now = P2P::System::SystemTimer::gettimeofday().sec();
  P2P::Network::Source expired, later, package;
  expired.setUUID(kU);
  expired.setExpireSec(now - 1);
  later.setUUID(kV);
  later.setExpireSec(now + 3600);
  package = fileSource(uuidOf(7), L"pkg", 5);
  package.setExpireSec(now - 1);
  // An empty set of slices is enough to have a uuid counted among the integrated sources, which
  // gives the 3 expected after the first check.
  for (const std::string& u : {std::string(kU), std::string(kV), uuidOf(7)}) seed.setZvSlicePIS(u, sw::TandemSet());
  seed.addToExpireMap(kU, &expired);
  seed.addToExpireMap(kV, &later);
  seed.addToExpireMap(uuidOf(7), &package);  // only media sources expire
  // kU has expired, but a source point still serves it, so the first check has to leave it alone.
  points.add(kU, sw::SourcePointAccess::Facts());
  seed.checkTimeoutSHA();
  EXPECT_EQ(seed.getIntegratedSrcSize(), 3);
  // From here on a fake without source points is in place, and the same check can let kU go.
  zvtest::FakeSourcePoints none;
  seed.checkTimeoutSHA();
  std::list<std::string> all;
  seed.getAllSrc(all);
  // The remaining uuids come in text order, so uuidOf(7) with its leading zeros precedes kV. One
  // stays because it is a package and the other because its hour is not over.
  EXPECT_EQ(all, (std::list<std::string>{uuidOf(7), kV}));
}

// ---- share folder contents ----

TEST_F(Seeding, DownloadableFilesSkipWorkingFolders) {
  startNode(true);
  sw::DistSeed seed;
  // The names match the PRIVATEDIR and TMPDIRNAME settings of the fixture, so the scan has to
  // recognise this as its own working folder and skip the file in it.
  mkdirs(share() + "p/tmp_1");
  mkdirs(share() + "docs");
  mkdirs(share() + std::string(kU));
  zvtest::writeFile(share() + "a.txt", "a");
  zvtest::writeFile(share() + "x.zvdata", "x");
  zvtest::writeFile(share() + "x.zvmet", "x");
  zvtest::writeFile(share() + "x.zvseed", "x");
  zvtest::writeFile(share() + "p/tmp_1/hidden", "h");
  zvtest::writeFile(share() + "docs/b.txt", "b");
  zvtest::writeFile(share() + "docs/a.txt", "a2");
  // A folder named by a uuid that holds a slice of it is reported as one package, with a trailing
  // slash on its path. The other file in it is not listed on its own.
  zvtest::writeFile(share() + kU + "/" + kU + "_1.zvslice", "s");
  zvtest::writeFile(share() + kU + "/other", "o");
  std::map<std::wstring, std::wstring> paths;
  std::map<std::wstring, std::set<std::wstring> > names;
  seed.getAllDownloadableFiles(0, true, paths, names);
  const std::wstring s = W(share());
  // Maps each full path to its bare name, and names below goes the other way: one name to each
  // path that has it. "a.txt" therefore appears with two paths.
  EXPECT_EQ(paths, (std::map<std::wstring, std::wstring>{{s + L"a.txt", L"a.txt"},
                                                         {s + L"docs/a.txt", L"a.txt"},
                                                         {s + L"docs/b.txt", L"b.txt"},
                                                         {s + W(kU) + L"/", W(kU)}}));
  EXPECT_EQ(names[L"a.txt"], (std::set<std::wstring>{s + L"a.txt", s + L"docs/a.txt"}));
  EXPECT_EQ(names[W(kU)], (std::set<std::wstring>{s + W(kU) + L"/"}));
  paths.clear();
  names.clear();
  // With false the name map stays empty, and the slice file is listed itself where the first call
  // gave its folder.
  seed.getAllDownloadableFiles(0, false, paths, names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(paths.count(s + W(kU) + L"/" + W(kU) + L"_1.zvslice"), 1u);
}

// ---- slices ----

TEST_F(Seeding, SlicesOfAFolderNamedOtherwiseAreRefused) {
  startNode(true);
  sw::DistSeed seed;
  P2P::Network::Source source;
  source.setUUID(kU);
  source.setAttrEx("tallpack", "1");
  const std::string folder = share() + "other/";
  mkdirs(folder);
  // The slice file carries the right uuid; what is wrong is the name of the folder, which has to
  // be the uuid. The meta file is not held to blame and keeps its name.
  zvtest::writeFile(folder + kU + "_1.zvslice", "s");
  zvtest::writeFile(seedDir() + kU + ".zvmet", "meta");
  zvtest::LogCapture log;
  EXPECT_EQ(seed.loadZvSlice(source, W(folder)), -1);
  EXPECT_EQ(zvtest::readFile(seedDir() + kU + ".zvmet"), "meta");
  EXPECT_NE(log.text().find("failed to load zvslice:"), std::string::npos) << log.text();
  // No slice file, a media source, a missing folder.
  mkdirs(share() + kU);
  EXPECT_EQ(seed.loadZvSlice(source, W(share() + kU + "/")), -1);
  EXPECT_EQ(seed.loadZvSlice(source, W(share() + "missing/")), -1);
  P2P::Network::Source media;
  media.setUUID(kU);
  EXPECT_EQ(seed.loadZvSlice(media, W(folder)), -1);
}

// ---- finished downloads become dynamic seeds ----

TEST_F(Seeding, AFinishedDownloadBecomesADynamicSeed) {
  startNode(false);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  const std::string data = share() + "movie.dat";
  // Five bytes, the same length as the source set on the stream further down.
  zvtest::writeFile(data, "12345");
  // No source point, then one whose stream is not ready.
  EXPECT_EQ(seed.addSPStartedSHA(kU, W(data)), -1);
  points.add(kU, sw::SourcePointAccess::Facts());
  EXPECT_EQ(seed.addSPStartedSHA(kU, W(data)), -1);
  // With its source known the stream is ready, and from here on a refusal can come only from the
  // data path.
  points.find(kU)->stream->setSource(fileSource(kU, L"movie.dat", 5));
  // No data where it is said to be.
  EXPECT_EQ(seed.addSPStartedSHA(kU, W(share() + "missing.dat")), -1);
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);

  std::string printed;
  int added;
  {
    zvtest::ConsoleCapture console;
    added = seed.addSPStartedSHA(kU, W(data));
    printed = console.text();
  }
  ASSERT_EQ(added, 0);
  EXPECT_NE(printed.find(std::string("******") + kU + " added as dynamic seed"), std::string::npos) << printed;
  // One call in the whole test so far, so the three refused attempts did not touch the source
  // point.
  EXPECT_EQ(points.calls, (std::vector<std::string>{std::string("setBufferKeep ") + kU + " false"}));
  EXPECT_EQ(seed.getIntegratedSrcSize(), 1);
  // A finished download is entered as a started seed of kind 0, without a start request having
  // been made for it.
  EXPECT_EQ(seed.getStartTaskType(kU), 0);
  std::list<std::pair<std::string, std::wstring> > named;
  seed.getSeedIntegratedSrc(named);
  EXPECT_EQ(named, (std::list<std::pair<std::string, std::wstring> >{{kU, W(data)}}));
  // The switch is not started: its source lookup knows nothing, and a data
  // path is only handed out for a source it knows.
  std::wstring full;
  EXPECT_EQ(seed.getFullNameBySHA(kU, full), -1);
  // A plain node with the dynamic-seed flag seeds once it holds a source;
  // before init nothing counts as integrated for the commands.
  EXPECT_FALSE(seed.beSeed());
  EXPECT_FALSE(seed.isIntegratedSrc(kU));
  std::set<P2P::Network::IndexTandem> pieces;
  EXPECT_EQ(seed.getZvSlicePIS(kU, pieces), -1);
  // Dropped from the tables with its data.
  seed.removeSHAFromSeed(kU, true);
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
  EXPECT_EQ(seed.getFullNameBySHA(kU, full), -1);
}

// ---- link files ----

TEST_F(Seeding, ALinkFileOfAnotherLengthGoesWithItsSeed) {
  startNode(false);
  zvtest::TempDir keys;
  ::setenv("ZV_KEY_DIR", keys.path().c_str(), 1);
  // Here init reports success with 1, not 0. ZV_KEY_DIR has to be set before it, so that the keys
  // live in the temporary folder of this test.
  ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
  sw::DistSeed seed;
  const std::string pkg = share() + kU + "/";
  mkdirs(pkg);
  zvtest::writeFile(pkg + "a.txt", "abc");
  zvtest::writeFile(pkg + "b.txt", "defgh");
  std::vector<sw::MultiFileStruct> members(2);
  members[0].name = L"a.txt";
  members[0].length = 3;
  members[1].name = L"b.txt";
  members[1].length = 5;
  // The members are registered first because the link call below is given the uuid and the folder
  // but not the member list.
  ASSERT_EQ(dc()->insertMultiFileInfo(kU, W(share()).c_str(), members), 0);
  std::wstring link;
  ASSERT_EQ(dc()->creatMulFileLinkFile(kU, W(pkg).c_str(), nullptr, false, link), 1);
  const std::string seedPath = seedDir() + kU + ".zvseed";
  zvtest::writeFile(seedPath, "seed");
  std::string uuid;
  // The link is checked against the sum of its members: 3 + 5 = 8 bytes fits this source, while
  // the 9 bytes used further down do not.
  P2P::Network::Source right = fileSource(kU, L"pkg", 8);
  EXPECT_TRUE(seed.checkZVlinkValid(link, uuid, &right));
  EXPECT_EQ(uuid, kU);
  EXPECT_TRUE(zvtest::fileExists(N(link)));
  // Its source says 9 bytes: the link does not describe it.
  zvtest::LogCapture log;
  P2P::Network::Source wrong = fileSource(kU, L"pkg", 9);
  EXPECT_FALSE(seed.checkZVlinkValid(link, uuid, &wrong));
  // The uuid is handed out even though the link is refused, and it names the seed file that is
  // deleted along with it.
  EXPECT_EQ(uuid, kU);
  EXPECT_FALSE(zvtest::fileExists(N(link)));
  EXPECT_FALSE(zvtest::fileExists(seedPath));
  EXPECT_NE(log.text().find("check zvlinkfile:" + N(link) + " valid failed, removed:" + N(link) + " and " + seedPath),
            std::string::npos)
      << log.text();
  // No link file: no uuid, nothing removed.
  zvtest::writeFile(seedPath, "seed");
  // The link file was deleted by the check before. The uuid of that check is still in the
  // variable, so the empty result shows that it gets cleared.
  EXPECT_FALSE(seed.checkZVlinkValid(link, uuid));
  EXPECT_EQ(uuid, "");
  EXPECT_TRUE(zvtest::fileExists(seedPath));
  P2P::SecurityAPI::SecurityManager::instance()->fini();
}

// ---- meta files ----

// The meta file of source written by the meta file's own writer.
void writeMeta(const std::string& path, const P2P::Network::Source& source) {
  // O_TRUNC keeps bytes of a longer older file from trailing behind the new content, and O_CLOEXEC
  // keeps the descriptor out of programs that the tests start.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sw::DistMetaFile::write(source, fd, 0, nullptr), 0);
  ::close(fd);
}

// Lowest byte first, whatever the byte order of the machine. For example 2012 is 0x7DC and becomes
// the bytes DC 07 00 00.
std::string le32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

TEST_F(Seeding, SavedMetaListHead) {
  startNode(false);
  P2P::Network::Source package = fileSource(kU, L"pkg", 10000);
  const std::string good = seedDir() + "good.zvmet";
  writeMeta(good, package);
  const std::string bytes = zvtest::readFile(good);
  // A meta file opens with four bytes of version and four bytes of crc. This copy changes the
  // version alone, and the next one the crc alone, so each error has one cause.
  zvtest::writeFile(seedDir() + "v2012.zvmet", le32(2012) + bytes.substr(4));
  zvtest::writeFile(seedDir() + "badcrc.zvmet", bytes.substr(0, 4) + le32(0x12345678) + bytes.substr(8));
  // Two bytes cut the version short. The next copy has six bytes, so the version is complete and
  // the crc stops halfway.
  zvtest::writeFile(seedDir() + "short.zvmet", bytes.substr(0, 2));
  zvtest::writeFile(seedDir() + "nocrc.zvmet", bytes.substr(0, 6));
  // The CRC of a package covers its uuid alone, as Python's zlib computes it.
  std::string crc;
  ASSERT_EQ(zvtest::runProgram("/usr/bin/python3",
                               {"-c", "import zlib,sys; print(zlib.crc32(sys.argv[1].encode()))", kU}, &crc),
            0);
  // stoul stops at the newline that print adds. The crc is stored lowest byte first, directly
  // after the version.
  EXPECT_EQ(bytes.substr(4, 4), le32(static_cast<uint32_t>(std::stoul(crc))));
  struct Case {
    const char* name;
    bool ok;
    std::string log;
  } cases[] = {
      {"good.zvmet", true, ""},
      {"v2012.zvmet", false, "ver:2012 error of " + seedDir() + "v2012.zvmet, uuid:" + kU},
      {"badcrc.zvmet", false, "badcrc.zvmet"},
      {"short.zvmet", false, "failed to read version from: " + seedDir() + "short.zvmet, uuid:" + kU},
      {"nocrc.zvmet", false, "failed to read rawmetadata crc code from " + seedDir() + "nocrc.zvmet, uuid:" + kU},
      {"missing.zvmet", false, "failed to open metafile:" + seedDir() + "missing.zvmet, uuid:" + kU},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    std::vector<MetaData> metas;
    // Starts at a value that is not the expected one, so the 0 checked in the good case must have
    // been written by the call.
    uint32_t rawLen = 99;
    EXPECT_EQ(sw::DistSeed::checkSavedMetaList(package, W(seedDir() + c.name), W(seedDir()), metas, rawLen), c.ok)
        << c.name;
    if (c.ok) EXPECT_EQ(rawLen, 0u);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << c.name << ": " << log.text();
  }
  // A media source's meta list comes from the media layer, absent here.
  P2P::Network::Source media;
  media.setUUID(kU);
  std::vector<MetaData> metas;
  uint32_t rawLen = 0;
  zvtest::LogCapture log;
  // Given the very file that loads for the package, so the refusal comes from the kind of source
  // and not from the file.
  EXPECT_FALSE(sw::DistSeed::checkSavedMetaList(media, W(good), W(seedDir()), metas, rawLen));
  EXPECT_NE(log.text().find(std::string("no meta list for ") + kU), std::string::npos) << log.text();
}

// ---- loaded seeds ----

// Seed files of test sources, written by the seed files' own writer.
class LoadedSeeds : public Seeding {
 protected:
  void SetUp() override {
    startNode(false);
    ::setenv("ZV_KEY_DIR", keys_.path().c_str(), 1);
    // Saving a seed file in these tests relies on this manager running, with its keys in a folder
    // of their own.
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
  }
  void TearDown() override {
    P2P::SecurityAPI::SecurityManager::instance()->fini();
    // The override hides the base version, so it has to be called by name; otherwise the hooks
    // would stay set for the next test.
    Seeding::TearDown();
  }
  // The ".zvseed" of a 5-byte file "movie.dat" named by uuid.
  std::string writeSeed(const std::string& uuid) {
    P2P::Network::Source source = fileSource(uuid, L"movie.dat", 5);
    const std::string path = seedDir() + uuid + ".zvseed";
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a string. Any result from 0 upwards counts as saved.
    EXPECT_GE(sw::SeedFile::save(W(path), source, false, true), 0);
    return path;
  }
  zvtest::TempDir keys_;
};

TEST_F(LoadedSeeds, ASeedWhoseDataNeverComesGives3251After300s) {
  sw::DistSeed seed;
  const std::string path = writeSeed(kU);
  // The seed itself is good but its 5-byte file is nowhere, so the scan neither integrates it nor
  // renames it; it waits.
  seed.checkSrc();
  EXPECT_TRUE(zvtest::fileExists(path));
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
  P2P::Network::Source source;
  std::string uuid;
  EXPECT_EQ(seed.checkSeedFileLoad(W(path), {}, source, uuid).getErrorCode(), 0);
  EXPECT_EQ(uuid, kU);
  EXPECT_EQ(source.getOriginalLen(), 5u);
  // One second short of the limit, counted from the first time the seed was seen without its data.
  zv::platform::advanceClock(299000);
  EXPECT_EQ(seed.checkSeedFileLoad(W(path), {}, source, uuid).getErrorCode(), 0);
  // The relay downloading it keeps it waiting no longer.
  zv::platform::advanceClock(1000);
  EXPECT_EQ(seed.checkSeedFileLoad(W(path), {kU}, source, uuid).getErrorCode(), 0);
  // The wait has started anew. If the first 300 s still counted, this scan would rename the file,
  // and the check after the next step would report it missing (3274) instead of 3251.
  seed.checkSrc();
  zv::platform::advanceClock(300000);
  EXPECT_EQ(seed.checkSeedFileLoad(W(path), {}, source, uuid).getErrorCode(), 3251);
  // The scan gives up on it: no meta file, so at once.
  zvtest::LogCapture log;
  seed.checkSrc();
  EXPECT_FALSE(zvtest::fileExists(path));
  EXPECT_TRUE(zvtest::fileExists(path + ".err"));
  EXPECT_NE(log.text().find("failed to load seed for " + path + ", error:3251"), std::string::npos) << log.text();
}

TEST_F(LoadedSeeds, ASeedWithItsFileInTheShareFolderIsIntegrated) {
  sw::DistSeed seed;
  // Both seeds describe "movie.dat" with 5 bytes. The one file laid below has that name and
  // length, so it serves both and the count becomes 2.
  writeSeed(kU);
  writeSeed(kV);
  zvtest::writeFile(share() + "movie.dat", "12345");
  std::string printed;
  {
    zvtest::ConsoleCapture console;
    seed.checkSrc();
    printed = console.text();
  }
  EXPECT_NE(printed.find(std::string("******") + kU + " loaded as integrated src"), std::string::npos) << printed;
  EXPECT_EQ(seed.getIntegratedSrcSize(), 2);
  std::list<std::pair<std::string, std::wstring> > named;
  seed.getSeedIntegratedSrc(named);
  EXPECT_EQ(named.front().second, W(share() + "movie.dat"));
  // A second scan loads nothing again.
  {
    zvtest::ConsoleCapture console;
    seed.checkSrc();
    printed = console.text();
  }
  EXPECT_EQ(printed.find("loaded as integrated src"), std::string::npos) << printed;
}

// A package's data is the folder its link file names: the save-to folder,
// or without one the package's own folder of that share folder.
TEST_F(LoadedSeeds, APackageIsIntegratedAsTheFolderOfItsLinkFile) {
  struct Case {
    const char* what;
    std::string folder;  // where the members lie
    bool saveTo;         // the link file names that folder
    bool complete;       // every member is there
  } cases[] = {
      {"save-to folder", share() + "elsewhere/", true, true},
      {"no save-to folder", share() + kU + "/", false, true},
      {"a member missing", share() + "elsewhere/", true, false},
      {"a member missing, no save-to folder", share() + kU + "/", false, false},
  };
  for (const Case& c : cases) {
    // A new object per case, so no table carries an integrated package over to the next one.
    sw::DistSeed seed;
    mkdirs(c.folder + "top");
    zvtest::writeFile(c.folder + "top/a.txt", "abc");
    zvtest::writeFile(c.folder + "b.txt", "defgh");
    std::vector<sw::MultiFileStruct> members(2);
    members[0].name = L"top/a.txt";
    members[0].length = 3;
    members[1].name = L"b.txt";
    members[1].length = 5;
    ASSERT_EQ(dc()->insertMultiFileInfo(kU, nullptr, members), 0);
    std::wstring link;
    // The wide string made by W is a temporary, but it lives until the whole call has ended, so
    // the pointer into it stays valid for the callee.
    ASSERT_EQ(dc()->creatMulFileLinkFile(kU, c.saveTo ? W(c.folder).c_str() : nullptr, nullptr, false, link), 1);
    // Removes the member list from memory, so that the scan can learn the members from the link
    // file alone.
    dc()->deleteMultiFileInfo(kU);
    P2P::Network::Source package = fileSource(kU, L"package", 8);
    package.setBMulfile(true);
    ASSERT_GE(sw::SeedFile::save(W(seedDir() + kU + ".zvseed"), package, false, true), 0);
    // A file of the package's name and length elsewhere is not its data.
    zvtest::writeFile(share() + "package", "12345678");
    // Removed after the link file was written, which therefore still names the missing member.
    if (!c.complete) ::unlink((c.folder + "b.txt").c_str());
    seed.checkSrc();
    std::list<std::pair<std::string, std::wstring> > named;
    seed.getSeedIntegratedSrc(named);
    ASSERT_EQ(named.size(), c.complete ? 1u : 0u) << c.what;
    if (c.complete) EXPECT_EQ(N(named.front().second), c.folder) << c.what;
    // The seed file and the file "package" stay behind. The next case writes both again, and the
    // part after the loop needs the seed without its link file.
    ASSERT_EQ(std::system(("rm -rf '" + c.folder + "' '" + N(link) + "'").c_str()), 0);
  }
  // Without its link file a package has no data here, whatever lies in its folder.
  ASSERT_FALSE(zvtest::fileExists(share() + "zvlink/" + kU + ".zvlink"));
  sw::DistSeed seed;
  mkdirs(share() + kU);
  zvtest::writeFile(share() + kU + "/b.txt", "defgh");
  seed.checkSrc();
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
}

// A CDS node's slices: the meta file's ranges against the slice files, read
// under the seed read lock.
TEST_F(Seeding, SlicesNamedByTheMetaFile) {
  startNode(true);
  // Loading slices takes the seed read lock, so the lock has to be set up before loadZvSlice is
  // called.
  ASSERT_GE(sw::DistSeedLock::instance()->init(), 0);
  sw::DistSeed seed;
  // The controller now points at an object on this test's stack. The pointer is taken back before
  // the test ends.
  dc()->setDistSeed(&seed);
  // The relay is made; its periodic task finds no pool here.
  dc()->initDistRelay();
  ASSERT_NE(dc()->getDistRelay(), nullptr);
  const uint64_t length = 12 * 1048576;
  P2P::Network::Source source = fileSource(kU, L"pkg", length);
  zvtest::writeFile(seedDir() + kU + ".zvseed", "seed");
  const std::string meta = seedDir() + kU + ".zvmet";
  // A package of 12 MiB has ranges that need two slices, numbered from 1, so a single slice file
  // is not enough.
  writeMeta(meta, source);
  const std::string folder = share() + kU + "/";
  mkdirs(folder);
  zvtest::writeFile(folder + kU + "_1.zvslice", "one");
  // Slice 2 is missing.
  std::string printed;
  int result;
  {
    zvtest::ConsoleCapture console;
    result = seed.loadZvSlice(source, W(folder));
    printed = console.text();
  }
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(zvtest::fileExists(meta));
  // In the right folder a missing slice counts against the meta file, which is set aside as
  // ".err". It has to be written again before the second attempt.
  EXPECT_TRUE(zvtest::fileExists(meta + ".err"));
  EXPECT_NE(printed.find("failed to load met file:" + meta), std::string::npos) << printed;
  // With both slices the ranges load.
  writeMeta(meta, source);
  // The slice files hold three bytes each, far less than the ranges they stand for: the load goes
  // by their presence and not by their length.
  zvtest::writeFile(folder + kU + "_2.zvslice", "two");
  EXPECT_EQ(seed.loadZvSlice(source, W(folder)), 0);
  EXPECT_TRUE(zvtest::fileExists(meta));
  dc()->setDistSeed(nullptr);
  sw::DistSeedLock::instance()->fini();
}

// ---- start ----

TEST_F(Seeding, NoSeedingOnAPlainNodeWithoutTheFlag) {
  startNode(false);
  sw::DistSeed seed;
  zvtest::writeFile(seedDir() + kU + ".zvseed", "damaged");
  // The 1 means that there is nothing to do, and it is not a failure. The damaged seed keeps its
  // name, so no scan took place.
  EXPECT_EQ(seed.init(false), 1);
  EXPECT_FALSE(seed.isActive());
  EXPECT_TRUE(zvtest::fileExists(seedDir() + kU + ".zvseed"));
  EXPECT_FALSE(seed.beSeed());
  EXPECT_EQ(seed.getTaskName(), L"DistSeed");
}

TEST_F(Seeding, StartWithTheFlagMovesScansAndAddsTheBackgroundTask) {
  startNode(false);
  sw::DistSeed seed;
  const std::string damaged = seedDir() + kU + ".zvseed";
  zvtest::writeFile(damaged, "damaged");
  const std::string pv = share() + "tmp/PV/" + kV + "/";
  mkdirs(pv);
  // This content is no real seed. It is moved to the seed folder first and then renamed by the
  // scan, so the ".err" file there proves the order of the two steps.
  zvtest::writeFile(pv + kV + ".zvseed", "seed");
  int started;
  {
    zvtest::ConsoleCapture quiet;
    // The switch is not started here: no pool runs the periodic task.
    started = seed.init(true);
  }
  // Adding the periodic task is the last step and the one that fails. The move, the scan and the
  // entry in the task list are done by then and are not undone.
  EXPECT_EQ(started, -1);
  EXPECT_FALSE(seed.isActive());
  // Moved first, then scanned: its made-up seed does not load either.
  EXPECT_EQ(zvtest::readFile(seedDir() + kV + ".zvseed.err"), "seed");
  EXPECT_TRUE(zvtest::fileExists(share() + kV));
  EXPECT_TRUE(zvtest::fileExists(damaged + ".err"));
  sw::DistTaskInfo task;
  ASSERT_EQ(sw::DistTaskManager::instance()->getTaskInfo(sw::DistTaskManager::BACKGROUND_UUID, task, false), 0);
  // The name is padded with trailing spaces, and they are part of the key.
  EXPECT_EQ(task.uuid, "seed background task                    ");
  EXPECT_EQ(task.owner, "admin");
  EXPECT_EQ(task.state, 2);
}

TEST_F(Seeding, TheScanRunsEveryTenSeconds) {
  startNode(false);
  sw::DistSeed seed;
  // The first run scans an empty folder and starts the interval. The damaged seed comes after
  // that, so its rename marks the next scan: not at once, not after 9 s, but after 10.5 s.
  seed.run();
  const std::string path = seedDir() + kU + ".zvseed";
  zvtest::writeFile(path, "damaged");
  seed.run();
  EXPECT_TRUE(zvtest::fileExists(path));
  zv::platform::advanceClock(9000);
  seed.run();
  EXPECT_TRUE(zvtest::fileExists(path));
  zv::platform::advanceClock(1500);
  seed.run();
  EXPECT_FALSE(zvtest::fileExists(path));
}

TEST_F(Seeding, UploadTimeOutRunsEveryThirtySeconds) {
  startNode(false);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  ASSERT_EQ(seed.receiveStartRequest(kU, 0).getErrorCode(), 0);
  // Uses up the first upload check before there is an upload time to judge by. The 200 s old
  // upload set next then has to wait for the following check.
  seed.run();
  g_uploads = {{kU, P2P::System::SystemTimer::gettimeofday() - ACE_Time_Value(200)}};
  sw::testing::setSeedUploadTimeSource(fakeUploads);
  seed.run();
  // The start is not refused, so the run just before did not stop the seed. After 30.5 s the check
  // is due again, and the 3228 that follows shows the stop.
  EXPECT_NE(seed.receiveStartRequest(kU, 0).getErrorCode(), 3228);
  zv::platform::advanceClock(30500);
  seed.run();
  EXPECT_EQ(seed.receiveStartRequest(kU, 0).getErrorCode(), 3228);
}

}  // namespace

// ---- content checks ----

// The hash thread's verdicts on an integrated source: a mismatch takes it
// out with its log line, an unverified one stays with its note.
TEST_F(Seeding, AContentMismatchTakesTheSourceOutOfTheIntegratedOnes) {
  startNode(false);
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  const std::string data = share() + "movie.dat";
  zvtest::writeFile(data, "12345");
  points.add(kU, sw::SourcePointAccess::Facts());
  points.find(kU)->stream->setSource(fileSource(kU, L"movie.dat", 5));
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(seed.addSPStartedSHA(kU, W(data)), 0);
  }
  ASSERT_EQ(seed.getIntegratedSrcSize(), 1);
  // A verdict for a source not checked since it was integrated is not its own.
  seed.onSHAChecked(kU, sw::HASH_MISMATCH);
  // The mismatch just reported had no effect because checkSHAPush had not yet marked the source as
  // checked.
  EXPECT_EQ(seed.getIntegratedSrcSize(), 1);
  // No link file asks for a check: nothing is hashed, the source is checked.
  seed.checkSHAPush();
  EXPECT_EQ(sw::FileHashThread::instance()->pendingJobs(), 0u);
  {
    zvtest::LogCapture log;
    // Comes before the mismatch because it leaves the source in place. The mismatch below still
    // counts, so an unverified result does not use up the check.
    seed.onSHAChecked(kU, sw::HASH_UNVERIFIED);
    EXPECT_EQ(seed.getIntegratedSrcSize(), 1);
    EXPECT_NE(log.text().find(std::string("[DistSeed::checkSHAPush]") + kU + " carries no sha"), std::string::npos)
        << log.text();
  }
  zvtest::LogCapture log;
  seed.onSHAChecked(kU, sw::HASH_MISMATCH);
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
  EXPECT_NE(log.text().find(std::string("[DistSeed::checkSHAPush]content of ") + kU + " does not match its sha"),
            std::string::npos)
      << log.text();
}

// Data that failed its content check is not integrated again by the scans
// that still find its seed and its file; a finished download of the uuid
// registers it anew, and from then on the scans find it as before.
TEST_F(LoadedSeeds, AMismatchedSourceStaysOutOfTheScansUntilADownloadBringsItAgain) {
  zvtest::FakeSourcePoints points;
  sw::DistSeed seed;
  writeSeed(kU);
  const std::string data = share() + "movie.dat";
  zvtest::writeFile(data, "12345");
  // The scans' console lines held back.
  auto scan = [&seed] {
    zvtest::ConsoleCapture quiet;
    seed.checkSrc();
  };
  scan();
  ASSERT_EQ(seed.getIntegratedSrcSize(), 1);
  // Without this step the verdict that follows would be ignored and the source would stay
  // integrated.
  seed.checkSHAPush();
  {
    zvtest::LogCapture log;
    seed.onSHAChecked(kU, sw::HASH_MISMATCH);
  }
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
  // Scanned twice, because a block that held for one scan only would let the source back in on the
  // second.
  for (int turn = 0; turn < 2; ++turn) {
    scan();
    EXPECT_EQ(seed.getIntegratedSrcSize(), 0) << turn;
  }
  points.add(kU, sw::SourcePointAccess::Facts());
  points.find(kU)->stream->setSource(fileSource(kU, L"movie.dat", 5));
  int added;
  {
    zvtest::ConsoleCapture quiet;
    added = seed.addSPStartedSHA(kU, W(data));
  }
  ASSERT_EQ(added, 0);
  EXPECT_EQ(seed.getIntegratedSrcSize(), 1);
  // Its upload ended: the data stays and the next scan integrates it again.
  seed.removeSHAFromSeed(kU, false);
  // With false the source leaves the tables, but its uuid is not barred as it was after the
  // mismatch. The scan that follows may therefore take it up from the seed and the file still
  // lying there.
  EXPECT_EQ(seed.getIntegratedSrcSize(), 0);
  scan();
  EXPECT_EQ(seed.getIntegratedSrcSize(), 1);
}
