// The end of a download from peers on a running switch: a 4 MB file's
// pieces come into its source point's buffer as the data-download part
// would store them; the finish checks the content, moves the download into
// the share folder and makes it a dynamic seed, or starts it afresh and
// gives up after three failed checks. Also the names a download may not
// start with, and a node stopped between the seed file and the move.
#include "Private_Switch/DistControl/DistDownloadFinish.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistDownloadStart.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/FileHashThread.h"
#include "Private_Switch/DistControl/MultiFileStruct.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/MessageManager.h"
#include "common/ConsoleCapture.h"
#include "common/SourcePointNode.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;

namespace {

// 4194304 bytes. The tests cut their contents from this figure, so the halves, quarters and thirds
// below follow it.
const size_t LENGTH = 4 * 1024 * 1024;

// Seed and controller calls take wide paths while the test helpers work in UTF-8, so paths pass
// through here on their way in.
std::wstring W(const std::string& s) { return zv::platform::fromUtf8(s); }
sw::DistController* dc() { return sw::DistController::instance(); }

// Hears the task list's removal notices.
class RemovalListener : public P2P::System::MessageHandler {
 public:
  // Registers in the constructor body, when lock and removed already exist, so a notice that
  // arrives at once finds them ready.
  RemovalListener() { P2P::System::MessageManager::instance()->registerHandler(this); }
  // Deregisters before the members are destroyed; otherwise a late notice could reach a list that
  // is gone.
  ~RemovalListener() { P2P::System::MessageManager::instance()->deRegisterHandler(getMsgHandle()); }
  // Each notice is kept as "type uuid" text. The handler owns the ErrHookMsg it is handed and
  // deletes it here; a message without one is passed over.
  void onMessage(P2P::System::Message* msg) override {
    sw::DistTaskManager::ErrHookMsg* hook = static_cast<sw::DistTaskManager::ErrHookMsg*>(msg->parameter);
    std::lock_guard<std::mutex> g(lock);
    if (hook != nullptr) removed.push_back(std::to_string(msg->type) + " " + hook->uuid);
    delete hook;
  }
  // Returns a copy under the lock and leaves the list as it was, so a second call would show the
  // same notices again.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(lock);
    return removed;
  }
  std::mutex lock;
  std::vector<std::string> removed;
};

// Counts how often the finish has reached the hold. It is atomic because the test polls it while
// the finish runs elsewhere, and each test that uses it sets it back to 0.
std::atomic<int> g_holds{0};
// Returning true makes the finish stop where it is, after the seed file is written and before the
// data is moved, which stands for a node that went down at that moment.
bool holdBeforeMove(const std::string&) {
  ++g_holds;
  return true;
}

// A downloading node: a running switch, its share and seed folders, and a
// seeding side of the test's own.
class Downloader {
 public:
  // Puts the test's own seeding object into the shared controller, so what the finish integrates
  // can be asked of seed directly.
  Downloader() { dc()->setDistSeed(&seed); }
  // The order matters: the start and stop manager and the hash thread are ended first, as their
  // work may still reach the seeding object through the controller. Then the pointer is cleared,
  // before the seed member itself is destroyed.
  ~Downloader() {
    sw::DistSPStartStopManager::instance()->fini();
    sw::FileHashThread::instance()->fini();
    dc()->setDistSeed(nullptr);
  }

  // The seed another node made of content (the digest flag: "zvsha"), known here.
  P2P::Network::Source share(const std::string& content, bool fromDigest) {
    // The original and its seed are kept in folders apart from the share folder, so a file found
    // there later can only have come from the download.
    const std::string outbox = node.dir.file("outbox/"), made = node.dir.file("made/");
    ::mkdir(outbox.c_str(), 0700);
    ::mkdir(made.c_str(), 0700);
    original = outbox + "report.bin";
    zvtest::writeFile(original, content);
    P2P::Network::Source source;
    // Each source that these tests start carries this attribute, set before it is made known to
    // the node.
    source.setAttrEx("tallpack", "1");
    std::wstring seedPath;
    EXPECT_EQ(sw::SeedFile::makeSeed(W(original), W(made), seedPath, source, false, fromDigest, nullptr, 0, nullptr, 0,
                                     true, nullptr, nullptr),
              0);
    // The digest has to be present exactly when it was asked for, because it decides whether the
    // finish later reports the download as verified or unverified.
    EXPECT_EQ(source.getAttrEx("zvsha").empty(), !fromDigest);
    EXPECT_TRUE(node.add(source));
    return source;
  }
  // A package of two members, "a.bin" holding first and "sub/b.bin" second,
  // known here with its member list (saved to saveTo when given).
  void package(const std::string& uuid, const std::string& first, const std::string& second,
               const std::string* saveTo, P2P::Network::Source& source) {
    // Built by hand rather than by makeSeed, so the source has no digest and its download ends as
    // unverified. The length is the sum of both members, which are fetched as one run of bytes,
    // first and then second.
    source.setUUID(uuid);
    source.setFileName(L"pkg", true);
    source.setBMulfile(true);
    source.setStep(4096);
    source.setOriginalLen(first.size() + second.size());
    source.setAttrEx("tallpack", "1");
    ASSERT_TRUE(node.add(source));
    std::vector<sw::MultiFileStruct> members(2);
    members[0].name = L"a.bin";
    members[0].length = first.size();
    members[1].name = L"sub/b.bin";
    members[1].length = second.size();
    // Without saveTo the package goes to the share folder. The ASSERTs return from this function
    // alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(dc()->insertMultiFileInfo(uuid.c_str(), saveTo != nullptr ? W(*saveTo).c_str() : nullptr, members), 0);
  }
  // The buffer of uuid's running source point, once it is open.
  sw::DistFileBuffer* buffer(const std::string& uuid) {
    sw::DistFileBuffer* found = nullptr;
    zvtest::waitFor([&] {
      sw::FloodSPSmartPt sp;
      if (sw::FloodSPManager::instance()->getSP(uuid.c_str(), sp) != 0) return false;
      // Another kind of buffer gives null from the cast and counts as not ready yet.
      found = dynamic_cast<sw::DistFileBuffer*>(sp->getBuffer());
      return found != nullptr && found->isStarted() && sp->getState() == sw::FloodSourcePoint::STATE_RUNNING;
    });
    return found;
  }
  // Every piece of content, as peers would deliver it.
  void deliver(const std::string& uuid, const std::string& content) {
    sw::DistFileBuffer* b = buffer(uuid);
    ASSERT_NE(b, nullptr);
    const uint32_t step = b->getStep();
    // Cuts the content at multiples of the step. With a step of 4096 the package of 3145828 bytes
    // gives 768 full pieces and one of 100 bytes. The members meet inside a piece: the one at
    // offset 2097152 holds the last 100 bytes of a.bin and the first 3996 of sub/b.bin.
    for (size_t at = 0; at < content.size(); at += step) {
      const size_t n = std::min<size_t>(step, content.size() - at);
      ACE_Message_Block piece(n);
      piece.copy(content.data() + at, n);
      // Piece indexes count bytes from 1, not 0, so offset 0 is stored as 1 and offset 4096 as
      // 4097.
      ASSERT_EQ(b->storePiece(at + 1, &piece, true), 0) << at;
    }
  }
  // Gives -1 when the list has no such task, which the mismatch test uses to see that the task was
  // removed.
  int taskCode(const std::string& uuid) {
    sw::DistTaskInfo info;
    if (sw::DistTaskManager::instance()->getTaskInfo(uuid.c_str(), info, false) != 0) return -1;
    return info.code;
  }
  // Gives -1 when there is no source point for uuid, so a missing point cannot be taken for one in
  // the expected role.
  int role(const std::string& uuid) {
    sw::FloodSPSmartPt sp;
    return sw::FloodSPManager::instance()->getSP(uuid.c_str(), sp) == 0 ? sp->getRoleState() : -1;
  }
  // A finished download lies in a folder named after its uuid inside the share folder, under the
  // original file name.
  std::string movedData(const std::string& uuid) const { return node.share() + uuid + "/report.bin"; }
  std::string seedFolder(const std::string& uuid) {
    return zv::platform::toUtf8(sw::SeedDirManager::instance()->getSeedDir(uuid));
  }

  // Declared before seed, so the running switch and its folders exist before the seeding object
  // and outlast it.
  zvtest::SourcePointNode node;
  sw::DistSeed seed;
  std::string original;
};

// Compares two files by cmp, whose exit code 0 means identical. A failure then prints true or
// false instead of megabytes of content.
bool same(const std::string& a, const std::string& b) { return zvtest::runProgram("/usr/bin/cmp", {a, b}) == 0; }

// The same download is run with and without a digest in the seed. Both must end in the same place
// with the same files; what differs is the word printed.
TEST(DistDownloadFinish, VerifiedAndUnverifiedDownloadsBecomeDynamicSeeds) {
  const struct {
    bool fromDigest;
    const char* outcome;
  } cases[] = {{true, "verified"}, {false, "unverified"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    // A new node for each round, so the second download starts with empty folders and task list
    // entries of its own.
    Downloader b;
    ASSERT_TRUE(b.node.switchUp && b.node.foldersUp);
    const std::string content = zvtest::patternBytes(LENGTH, 56);
    const P2P::Network::Source source = b.share(content, c.fromDigest);
    const std::string uuid = source.getUUID();
    std::string printed;
    bool done = false;
    {
      zvtest::ConsoleCapture console;
      ASSERT_EQ(sw::DistDownloadStart::start(source, "test"), 0);
      b.deliver(uuid, content);
      // The code turns to downloaded as the last step. The console is read right after it shows,
      // so both lines checked below must have been printed before the code is set.
      done = zvtest::waitFor([&] { return b.taskCode(uuid) == sw::DistDownloadFinish::CODE_DOWNLOAD_OK; }, 30000);
      printed = console.text();
    }
    ASSERT_TRUE(done) << printed;
    EXPECT_NE(printed.find("******" + uuid + " download " + c.outcome + "\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("******" + uuid + " added as dynamic seed"), std::string::npos) << printed;
    sw::DistTaskInfo info;
    ASSERT_EQ(sw::DistTaskManager::instance()->getTaskInfo(uuid.c_str(), info, false), 0);
    EXPECT_EQ(info.state, sw::DistTaskInfo::STATE_DOWNLOADED);
    // The task line's "got:" counts the bytes held.
    EXPECT_EQ(info.received, LENGTH);
    // In the share folder, its seed and meta files in its seed folder.
    EXPECT_TRUE(same(b.movedData(uuid), b.original));
    // The data is moved, not copied: the download folder has to be gone once the file is in the
    // share folder.
    EXPECT_FALSE(zvtest::fileExists(b.node.downloadDir(uuid)));
    EXPECT_TRUE(zvtest::fileExists(b.seedFolder(uuid) + uuid + ".zvseed"));
    EXPECT_TRUE(zvtest::fileExists(b.seedFolder(uuid) + uuid + ".zvmet"));
    P2P::Network::Source loaded;
    // Loads the seed file again to show that it is complete and still carries the same uuid, not
    // merely that a file of that name exists.
    EXPECT_EQ(sw::SeedFile::load(W(b.seedFolder(uuid) + uuid + ".zvseed"), loaded, false), 0);
    EXPECT_EQ(loaded.getUUID(), uuid);
    // Integrated (the seeding side's task is not running here) and started as a seed.
    EXPECT_TRUE(b.seed.isSPStartedSeed(uuid.c_str()));
    std::wstring full;
    EXPECT_EQ(b.seed.getFullNameBySHA(uuid.c_str(), full), 0);
    EXPECT_EQ(zv::platform::toUtf8(full), b.movedData(uuid));
    EXPECT_EQ(b.role(uuid), 5);
  }
}

// Runs the package once with the default share folder and once with a folder of its own. In both
// cases the members land below a folder named after the uuid, with their subfolders.
TEST(DistDownloadFinish, APackageLandsInItsFolderWithItsLinkFile) {
  for (bool ownFolder : {false, true}) {
    SCOPED_TRACE(ownFolder ? "saved to a folder of its own" : "in the share folder");
    Downloader b;
    ASSERT_TRUE(b.node.switchUp && b.node.foldersUp);
    const std::string saveTo = ownFolder ? b.node.dir.file("saveto/") : b.node.share();
    const std::string first = zvtest::patternBytes(LENGTH / 2 + 100, 61), second = zvtest::patternBytes(LENGTH / 4, 62);
    const std::string uuid(40, 'b');
    P2P::Network::Source source;
    ASSERT_NO_FATAL_FAILURE(b.package(uuid, first, second, ownFolder ? &saveTo : nullptr, source));
    std::string printed;
    bool done = false;
    {
      zvtest::ConsoleCapture console;
      ASSERT_EQ(sw::DistDownloadStart::start(source, "test"), 0);
      // Peers know the package as one run of bytes, so the members are joined here and have to be
      // split again on disk.
      b.deliver(uuid, first + second);
      done = zvtest::waitFor([&] { return b.taskCode(uuid) == sw::DistDownloadFinish::CODE_DOWNLOAD_OK; }, 30000);
      printed = console.text();
    }
    ASSERT_TRUE(done) << printed;
    EXPECT_NE(printed.find("******" + uuid + " download unverified\n"), std::string::npos) << printed;
    // A last piece shorter than the step counts its own bytes.
    sw::DistTaskInfo info;
    ASSERT_EQ(sw::DistTaskManager::instance()->getTaskInfo(uuid.c_str(), info, false), 0);
    EXPECT_EQ(info.received, first.size() + second.size());
    const std::string folder = saveTo + uuid + "/";
    EXPECT_EQ(zvtest::readFile(folder + "a.bin"), first);
    EXPECT_EQ(zvtest::readFile(folder + "sub/b.bin"), second);
    // The link file names the members where they now lie.
    const std::wstring link = sw::DistController::getZvlinkFileName(W(b.node.share()), uuid);
    std::wstring linkSaveTo;
    std::vector<std::wstring> names;
    std::vector<uint32_t> offsets;
    std::vector<int64_t> lengths;
    uint64_t total = 0;
    ASSERT_EQ(
        sw::DistController::getFileFromZvlink(uuid.c_str(), link.c_str(), true, linkSaveTo, names, offsets, lengths, total),
        0);
    EXPECT_EQ(total, first.size() + second.size());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(zv::platform::toUtf8(names[0]), folder + "a.bin");
    EXPECT_EQ(zv::platform::toUtf8(names[1]), folder + "sub/b.bin");
    std::wstring full;
    EXPECT_EQ(b.seed.getFullNameBySHA(uuid.c_str(), full), 0);
    // For a package the full name is its folder with the trailing slash, where a single file gives
    // the path of the data file.
    EXPECT_EQ(zv::platform::toUtf8(full), folder);
  }
}

// Needs a seed with a digest, since a download without one has nothing to be checked against. Each
// failed check but the last must empty the buffer and open the whole range again; the last one
// removes the task, its source point and its temporary data.
TEST(DistDownloadFinish, MismatchStartsAfreshAndThreeFailedChecksRemoveTheTask) {
  Downloader b;
  ASSERT_TRUE(b.node.switchUp && b.node.foldersUp);
  const std::string content = zvtest::patternBytes(LENGTH, 57);
  const P2P::Network::Source source = b.share(content, true);
  const std::string uuid = source.getUUID();
  RemovalListener listener;
  sw::DistTaskManager::instance()->addErrHookMsgH(listener.getMsgHandle());
  // The seed's file changed one byte after it was integrated: every copy differs.
  std::string changed = content;
  // Flips one bit at offset 1398101. The length and number of pieces stay right, so it is the
  // content check and nothing earlier that turns the copy down.
  changed[LENGTH / 3] ^= 0x20;
  std::string printed;
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(sw::DistDownloadStart::start(source, "test"), 0);
    for (int check = 1; check <= sw::DistDownloadFinish::MAX_FAILED_CHECKS; ++check) {
      SCOPED_TRACE(check);
      // Asked for again in each round, because the source point has to be running again before
      // more pieces are delivered.
      sw::DistFileBuffer* buffer = b.buffer(uuid);
      ASSERT_NE(buffer, nullptr);
      b.deliver(uuid, changed);
      // The finished state must be seen first. Without this wait the check for an unfinished
      // buffer below could pass before the failed check had reset anything.
      ASSERT_TRUE(zvtest::waitFor([&] { return buffer->isFinished(); }, 30000));
      // After the last check there is no restart: the task is being taken away, and the buffer
      // with it, so nothing below may touch it.
      if (check == sw::DistDownloadFinish::MAX_FAILED_CHECKS) break;
      // The data is gone and the whole range can be fetched again.
      ASSERT_TRUE(zvtest::waitFor([&] { return !buffer->isFinished(); }, 30000));
      sw::TandemSet held, fetchable;
      buffer->getSavedPI(held, true);
      EXPECT_TRUE(held.empty());
      sw::FloodSPSmartPt sp;
      ASSERT_EQ(sw::FloodSPManager::instance()->getSP(uuid.c_str(), sp), 0);
      sw::DistIndexDownload* index = dynamic_cast<sw::DistIndexDownload*>(sp->getIndexDownload());
      ASSERT_NE(index, nullptr);
      // The index part takes up the reset a little later than the buffer, hence the poll. The goal
      // is one single range from 1 to the last index, with no gap left from the earlier round.
      ASSERT_TRUE(zvtest::waitFor([&] {
        index->getFetchableSet(fetchable);
        return fetchable.size() == 1 && fetchable.begin()->first == 1 &&
               fetchable.begin()->second == buffer->getLastIndex();
      }));
      // The data file keeps its full size and reads as 4194304 zero bytes, so no byte of the
      // rejected copy remains.
      EXPECT_EQ(zvtest::readFile(zv::platform::toUtf8(buffer->getDataFileName())), std::string(LENGTH, '\0'));
      EXPECT_NE(b.taskCode(uuid), sw::DistDownloadFinish::CODE_DOWNLOAD_OK);
    }
    // First the task leaves the list, then the source point goes. Both have to be over before the
    // notices and folders are looked at.
    ASSERT_TRUE(zvtest::waitFor([&] { return b.taskCode(uuid) == -1; }, 30000));
    ASSERT_TRUE(zvtest::waitFor([&] { return !sw::FloodSPManager::instance()->isSPExisted(uuid.c_str()); }, 30000));
    printed = console.text();
  }
  const std::vector<std::string> removed = listener.take();
  // Exactly one notice for all the failed checks together: the restarts in between must not be
  // announced as removals.
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], std::to_string(sw::DistTaskManager::MSG_TASK_STOPPED) + " " + uuid);
  EXPECT_EQ(printed.find(" download verified"), std::string::npos) << printed;
  EXPECT_EQ(printed.find(" added as dynamic seed"), std::string::npos) << printed;
  // Nothing landed in the share folder, the temporary data went too.
  EXPECT_FALSE(zvtest::fileExists(b.node.share() + uuid));
  EXPECT_FALSE(zvtest::fileExists(b.node.downloadDir(uuid)));
  EXPECT_FALSE(zvtest::fileExists(b.seedFolder(uuid) + uuid + ".zvseed"));
}

TEST(DistDownloadFinish, StoppedBetweenSeedFileAndMoveTheNextStartIntegratesIt) {
  Downloader b;
  ASSERT_TRUE(b.node.switchUp && b.node.foldersUp);
  const std::string content = zvtest::patternBytes(LENGTH, 58);
  const P2P::Network::Source source = b.share(content, true);
  const std::string uuid = source.getUUID();
  g_holds = 0;
  // Set before the download starts, because the finish runs by itself as soon as the last piece is
  // stored.
  sw::testing::setFinishHold(&holdBeforeMove);
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(sw::DistDownloadStart::start(source, "test"), 0);
    b.deliver(uuid, content);
    ASSERT_TRUE(zvtest::waitFor([&] { return g_holds.load() == 1; }, 30000)) << console.text();
  }
  // Taken out before the node is started again, so that the integration of the left-over download
  // is not held as well.
  sw::testing::setFinishHold(nullptr);
  // Shows where the finish was stopped: the seed file is already in the download folder, but the
  // task is not yet marked as downloaded.
  EXPECT_TRUE(zvtest::fileExists(b.node.downloadDir(uuid) + uuid + ".zvseed"));
  EXPECT_NE(b.taskCode(uuid), sw::DistDownloadFinish::CODE_DOWNLOAD_OK);
  // The node stops there; its next start finds the seed file in the folder.
  sw::DistSPStartStopManager::instance()->fini();
  // The source point works on the download folder, so it must be gone before the next start may
  // move that folder's content.
  ASSERT_TRUE(zvtest::waitFor([&] { return !sw::FloodSPManager::instance()->isSPExisted(uuid.c_str()); }));
  sw::DistSeed restarted;
  // The controller has to point to the restarted object, so that anything reached through it
  // during init works on that one and not on the old seed.
  dc()->setDistSeed(&restarted);
  bool started = false, integrated = false;
  {
    zvtest::ConsoleCapture console;
    started = restarted.init(true) == 0;
    // Read before fini and kept in a local, since the answer is wanted from the running object.
    integrated = restarted.isIntegratedSrc(uuid.c_str());
    restarted.fini();
  }
  // Put back before the first ASSERT below. An early return there destroys restarted, and the
  // controller would otherwise be left with a pointer to it.
  dc()->setDistSeed(&b.seed);
  ASSERT_TRUE(started);
  EXPECT_TRUE(integrated);
  EXPECT_TRUE(same(b.movedData(uuid), b.original));
  EXPECT_FALSE(zvtest::fileExists(b.node.downloadDir(uuid)));
  EXPECT_TRUE(zvtest::fileExists(b.seedFolder(uuid) + uuid + ".zvseed"));
  EXPECT_TRUE(zvtest::fileExists(b.seedFolder(uuid) + uuid + ".zvmet"));
}

// The member list of a package lives in memory only: its link file, written
// before the move, is what the next start finds.
TEST(DistDownloadFinish, APackageStoppedBeforeItsMoveIsIntegratedAtTheNextStart) {
  Downloader b;
  ASSERT_TRUE(b.node.switchUp && b.node.foldersUp);
  const std::string first = zvtest::patternBytes(LENGTH / 2 + 100, 63), second = zvtest::patternBytes(LENGTH / 4, 64);
  const std::string uuid(40, 'c');
  P2P::Network::Source source;
  ASSERT_NO_FATAL_FAILURE(b.package(uuid, first, second, nullptr, source));
  g_holds = 0;
  sw::testing::setFinishHold(&holdBeforeMove);
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(sw::DistDownloadStart::start(source, "test"), 0);
    b.deliver(uuid, first + second);
    ASSERT_TRUE(zvtest::waitFor([&] { return g_holds.load() == 1; }, 30000)) << console.text();
  }
  sw::testing::setFinishHold(nullptr);
  // The node stops there, and its member list with it.
  sw::DistSPStartStopManager::instance()->fini();
  ASSERT_TRUE(zvtest::waitFor([&] { return !sw::FloodSPManager::instance()->isSPExisted(uuid.c_str()); }));
  // A real restart would lose this list with the process. It is deleted after the source point is
  // gone, so the running download does not lose it midway.
  dc()->deleteMultiFileInfo(uuid.c_str());
  sw::DistSeed restarted;
  dc()->setDistSeed(&restarted);
  bool started = false, integrated = false;
  std::wstring full;
  {
    zvtest::ConsoleCapture console;
    started = restarted.init(true) == 0;
    integrated = restarted.isIntegratedSrc(uuid.c_str());
    restarted.getFullNameBySHA(uuid.c_str(), full);
    restarted.fini();
  }
  dc()->setDistSeed(&b.seed);
  ASSERT_TRUE(started);
  EXPECT_TRUE(integrated);
  const std::string folder = b.node.share() + uuid + "/";
  EXPECT_EQ(zv::platform::toUtf8(full), folder);
  EXPECT_EQ(zvtest::readFile(folder + "a.bin"), first);
  EXPECT_EQ(zvtest::readFile(folder + "sub/b.bin"), second);
  EXPECT_FALSE(zvtest::fileExists(b.node.downloadDir(uuid)));
}

// Half of a download is stored, the node is stopped and started, and the second start must take up
// the recorded pieces instead of fetching them again.
TEST(DistDownloadFinish, AStoppedDownloadResumesFromItsMetaFile) {
  Downloader b;
  ASSERT_TRUE(b.node.switchUp && b.node.foldersUp);
  const std::string content = zvtest::patternBytes(LENGTH, 59);
  const P2P::Network::Source source = b.share(content, true);
  const std::string uuid = source.getUUID();
  const size_t half = LENGTH / 2;
  sw::TandemSet flushed;
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(sw::DistDownloadStart::start(source, "test"), 0);
    // Only the first 2097152 bytes are delivered, so the buffer cannot finish and no check is
    // started.
    b.deliver(uuid, content.substr(0, half));
    sw::DistFileBuffer* buffer = b.buffer(uuid);
    ASSERT_NE(buffer, nullptr);
    // The stop below writes them and their record.
    buffer->getSavedPI(flushed, true);
  }
  // One unbroken range is expected. The code below relies on it by taking the end of the last
  // range as the end of everything held.
  ASSERT_EQ(flushed.size(), 1u);
  sw::DistSPStartStopManager::instance()->fini();
  ASSERT_TRUE(zvtest::waitFor([&] { return !sw::FloodSPManager::instance()->isSPExisted(uuid.c_str()); }));
  // The seeding side's start keeps an unfinished download where it is.
  sw::DistSeed restarted;
  dc()->setDistSeed(&restarted);
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(restarted.init(true), 0);
    restarted.fini();
  }
  dc()->setDistSeed(&b.seed);
  // The meta file is the record the second start reads. If the seeding side took the folder for a
  // finished download, it would be gone from here.
  ASSERT_TRUE(zvtest::fileExists(b.node.downloadDir(uuid) + uuid + ".zvmet"));
  EXPECT_FALSE(zvtest::fileExists(b.node.share() + uuid));

  bool done = false;
  std::string printed, asked;
  {
    zvtest::ConsoleCapture console;
    ASSERT_EQ(sw::DistDownloadStart::start(source, "test"), 0);
    sw::DistFileBuffer* buffer = b.buffer(uuid);
    ASSERT_NE(buffer, nullptr);
    sw::TandemSet held;
    buffer->getSavedPI(held, true);
    // Must be the same set as before the stop, neither less, which would fetch pieces twice, nor
    // more, which would leave holes in the file.
    EXPECT_EQ(held, flushed);
    // What it asks for now begins after what the record holds.
    sw::FloodSPSmartPt sp;
    ASSERT_EQ(sw::FloodSPManager::instance()->getSP(uuid.c_str(), sp), 0);
    sw::TandemSet requested;
    zvtest::waitFor([&] {
      sp->getDataDownload()->getCurRequestSet(requested);
      return !requested.empty();
    });
    asked = sw::tandemSetToString(requested, 1);
    EXPECT_FALSE(requested.empty());
    // The end of a held range is itself held, so the first request has to lie strictly beyond it.
    // The check for an empty set comes first because begin() of one may not be read.
    if (!requested.empty()) EXPECT_GT(requested.begin()->first, flushed.rbegin()->second);
    // The rest comes; the whole file is checked and moved.
    for (size_t at = 0; at < LENGTH; at += buffer->getStep()) {
      // deliver would send everything from offset 0, so the loop is written out here and skips
      // what is held. With a step of 4096 and the first half held, the first piece stored has
      // index 2097153.
      if (at + 1 <= flushed.rbegin()->second) continue;
      const size_t n = std::min<size_t>(buffer->getStep(), LENGTH - at);
      ACE_Message_Block piece(n);
      piece.copy(content.data() + at, n);
      ASSERT_EQ(buffer->storePiece(at + 1, &piece, true), 0) << at;
    }
    done = zvtest::waitFor([&] { return b.taskCode(uuid) == sw::DistDownloadFinish::CODE_DOWNLOAD_OK; }, 30000);
    printed = console.text();
  }
  ASSERT_TRUE(done) << printed;
  EXPECT_NE(printed.find("******" + uuid + " download verified\n"), std::string::npos) << printed;
  // The comparison covers the whole file, so it also proves that the half written before the stop
  // was right. The requested ranges are printed if it fails.
  EXPECT_TRUE(same(b.movedData(uuid), b.original)) << asked;
}

TEST(DistDownloadStart, NamesThatLeaveTheDownloadFolderAreRefused) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp && node.foldersUp);
  // Each name is tried as a file name and as a package member. A parent step, a leading slash and
  // a drive prefix are refused in both; a/../b is refused too, although it would end up inside the
  // folder. Spaces and, for members, subfolders are fine.
  const struct {
    const wchar_t* name;
    bool package;  // the name is a package member's
    bool allowed;
  } cases[] = {
      {L"..", false, false},     {L"/x", false, false},           {L"C:x", false, false},
      {L"a/../b", false, false}, {L"report 1.pdf", false, true},  {L"..", true, false},
      {L"/x", true, false},      {L"C:x", true, false},           {L"a/../b", true, false},
      {L"a.txt", true, true},    {L"docs/sub/b.txt", true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(zv::platform::toUtf8(c.name) + (c.package ? " (member)" : ""));
    char uuid[41];
    // Forty digits padded with zeros, plus the closing null, fill the 41 characters. Each row gets
    // its own number, so a task refused earlier cannot answer for a later one.
    std::snprintf(uuid, sizeof uuid, "%040d", ++n);
    P2P::Network::Source source;
    source.setUUID(uuid);
    source.setStep(4096);
    source.setOriginalLen(4096);
    source.setAttrEx("tallpack", "1");
    if (c.package) {
      source.setFileName(L"pkg", true);
      source.setBMulfile(true);
      std::vector<sw::MultiFileStruct> members(1);
      members[0].name = c.name;
      members[0].length = 4096;
      // A bad member name is turned away here with -1 already, and namesAllowed below must refuse
      // the package again by itself.
      EXPECT_EQ(dc()->insertMultiFileInfo(uuid, W(node.share()).c_str(), members), c.allowed ? 0 : -1);
    } else {
      source.setFileName(c.name, true);
    }
    std::wstring why;
    EXPECT_EQ(sw::DistDownloadStart::namesAllowed(source, why), c.allowed);
    // Allowed names are judged but not started, so no download is left running for them.
    if (c.allowed) continue;
    // Refused before it becomes a path: no source point, the task says why.
    ASSERT_TRUE(node.add(source));
    EXPECT_EQ(sw::DistDownloadStart::start(source, "test"), -1);
    sw::DistTaskInfo info;
    // The refused task stays in the list with its code and a message, so the caller can learn the
    // reason after start has returned -1.
    ASSERT_EQ(sw::DistTaskManager::instance()->getTaskInfo(uuid, info, false), 0);
    EXPECT_EQ(info.code, sw::DistDownloadStart::CODE_REFUSED);
    EXPECT_FALSE(info.message.empty());
    EXPECT_FALSE(sw::FloodSPManager::instance()->isSPExisted(uuid));
  }
}

}  // namespace
