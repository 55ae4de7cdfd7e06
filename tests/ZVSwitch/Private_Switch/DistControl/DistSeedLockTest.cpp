/*
 * Drives the seed lock inside a single process, with a fresh temporary folder as seed folder, and
 * judges it by its answers, by the files it leaves and by whether another descriptor could lock
 * them. A check called with true takes a lock, and the same check with false releases it. A handle
 * given out by a take also counts as a use until endHandleUse, so the descriptor closes only after
 * both the release and the last use. Nothing can be taken before init or after fini. Init also
 * writes this process into the folder's processinfo, which getOtherIPCProcess reads to find the
 * others.
 */
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::Network::NodeInformation;
using P2P::Switch::DistSeedLock;
using P2P::Switch::ProcessInformation;

namespace {

// Forty hex digits, one of the two uuid forms the lock accepts. kOther has the same form, so a
// test can hold two seed files at once.
const char kUuid[] = "0123456789abcdef0123456789abcdef01234567";
const char kOther[] = "89abcdef0123456789abcdef0123456789abcdef";

// Members are destroyed in reverse order, so the lock goes before the folder its files are in.
// TearDown runs earlier than both.
class DistSeedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    // The CDS type is what makes the lock act at all; with type 0 the checks answer 1 and do
    // nothing.
    node()->setType(NodeInformation::TYPE_CDS);
    node()->setLocalIP(ACE_INET_Addr(static_cast<u_short>(0), "127.0.44.1", AF_INET));
    node()->setTCPPort(6000);
    node()->setUDPPort(6001);
    // The closing slash is needed: seedFile and processInfo append the file name directly.
    folder = dir.path() + "/";
    ASSERT_EQ(P2P::Switch::SeedDirManager::instance()->setSeedDir({zv::platform::fromUtf8(folder)}), 0);
  }
  void TearDown() override {
    P2P::System::ZVSystem::fini();
  }
  static NodeInformation* node() { return NodeInformation::instance(); }
  std::string seedFile(const char* uuid) const { return folder + uuid + ".zvseed"; }
  std::string processInfo() const { return folder + "processinfo"; }

  // Whether a descriptor of someone else could take the lock kind on path now.
  static bool lockable(const std::string& path, bool exclusive) {
    // flock belongs to the open file description, so a new open conflicts with a lock held
    // elsewhere in this same process, just as another process would.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file also answers false, so a false result speaks of a lock only where the file is
    // known to exist.
    if (fd < 0) return false;
    // LOCK_NB makes a conflict fail at once; without it the test would hang on a lock that it
    // holds itself. The close that follows drops the probe's own lock.
    const bool ok = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    ::close(fd);
    return ok;
  }

  zvtest::TempDir dir;
  std::string folder;
  DistSeedLock lock;
};

// A pid that no process has any more.
pid_t deadPid() {
  // The child must be reaped as well as ended, since a zombie still occupies its pid. _exit keeps
  // it from running the exit handlers and flushing the stdio buffers it inherited from the test.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST_F(DistSeedLockTest, NodesWithoutTheCdsBitAnswerOneAndTouchNothing) {
  node()->setType(0);
  ASSERT_EQ(lock.init(), 0);
  // An arbitrary value that is not the invalid handle, so that any write to it would show in the
  // check below.
  ACE_HANDLE handle = 77;
  EXPECT_EQ(lock.checkSeedReadLock(kUuid, true, &handle), 1);
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, true, handle), 1);
  EXPECT_EQ(lock.checkSeedReadLock(kUuid, false, nullptr), 1);
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, false, handle), 1);
  EXPECT_EQ(handle, 77);
  EXPECT_FALSE(zvtest::fileExists(seedFile(kUuid)));
  EXPECT_FALSE(zvtest::fileExists(processInfo()));
}

TEST_F(DistSeedLockTest, AnswerTableOfBothChecks) {
  zvtest::LogCapture log;
  ACE_HANDLE held = ACE_INVALID_HANDLE;
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, true, held), -1) << "write lock before init";
  EXPECT_NE(log.text().find("[DistSeedLock::checkSeedWriteLock]seed lock is not started"), std::string::npos);
  EXPECT_FALSE(zvtest::fileExists(seedFile(kUuid)));
  ASSERT_EQ(lock.init(), 0);

  // Starts as something other than ACE_INVALID_HANDLE to prove that the failed take resets it.
  ACE_HANDLE h = 5;
  // Unlike a write lock, a read lock does not create the file.
  EXPECT_EQ(lock.checkSeedReadLock(kUuid, true, &h), -2) << "no seed file";
  EXPECT_EQ(h, ACE_INVALID_HANDLE);

  // A write lock creates the missing seed file, readable by the user only.
  ASSERT_EQ(lock.checkSeedWriteLock(kUuid, true, held), 0);
  ASSERT_NE(held, ACE_INVALID_HANDLE);
  EXPECT_TRUE(zvtest::fileExists(seedFile(kUuid)));
  EXPECT_EQ(zvtest::fileMode(seedFile(kUuid)), 0600u);
  // Even a shared probe fails, so the lock held is exclusive.
  EXPECT_FALSE(lockable(seedFile(kUuid), false));

  struct Case {
    const char* what;
    bool read;
    bool flag;
    int answer;
    bool sameHandle;
  };
  const Case whileWriting[] = {
      {"own write lock again", false, true, 1, true},
      {"read lock under own write lock", true, true, 1, true},
  };
  // Both takes answer 1 and hand out the handle already held. Each one counts a further use, which
  // is why each is ended inside the loop.
  for (const Case& c : whileWriting) {
    ACE_HANDLE got = ACE_INVALID_HANDLE;
    const int answer = c.read ? lock.checkSeedReadLock(kUuid, c.flag, &got) : lock.checkSeedWriteLock(kUuid, c.flag, got);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(got == held, c.sameHandle) << c.what;
    lock.endHandleUse(got);
  }
  // Ends the use of the first take. With no use left, the release on the next line closes the
  // descriptor immediately.
  lock.endHandleUse(held);
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, false, held), 0);
  EXPECT_TRUE(lockable(seedFile(kUuid), true)) << "released at its last use";
  // Releasing a write lock that is not held still answers 0, while the read check answers 1 in
  // that case.
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, false, held), 0) << "release without a lock";

  // Read locks on the now existing file.
  ACE_HANDLE shared = ACE_INVALID_HANDLE;
  ASSERT_EQ(lock.checkSeedReadLock(kUuid, true, &shared), 0);
  EXPECT_NE(shared, ACE_INVALID_HANDLE);
  EXPECT_TRUE(lockable(seedFile(kUuid), false));
  EXPECT_FALSE(lockable(seedFile(kUuid), true));
  // No handle is asked for, so no use is added. Takes are not counted either: after these two, a
  // single release drops the read lock and the next one finds none.
  EXPECT_EQ(lock.checkSeedReadLock(kUuid, true, nullptr), 2) << "read lock already held";
  ACE_HANDLE none = ACE_INVALID_HANDLE;
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, true, none), -1) << "own readers keep the writer out";
  lock.endHandleUse(shared);
  EXPECT_EQ(lock.checkSeedReadLock(kUuid, false, nullptr), 0);
  EXPECT_EQ(lock.checkSeedReadLock(kUuid, false, nullptr), 1) << "none held";
  EXPECT_TRUE(lockable(seedFile(kUuid), true));

  // A lock taken without a handle counts no use: the release closes it.
  ASSERT_EQ(lock.checkSeedReadLock(kUuid, true, nullptr), 0);
  EXPECT_FALSE(lockable(seedFile(kUuid), true));
  EXPECT_EQ(lock.checkSeedReadLock(kUuid, false, nullptr), 0);
  EXPECT_TRUE(lockable(seedFile(kUuid), true));
}

TEST_F(DistSeedLockTest, UuidsThatAreNotASourcesAreRefused) {
  ASSERT_EQ(lock.init(), 0);
  zvtest::LogCapture log;
  // In order: a path leading out of the folder, forty characters with a slash as the last, empty,
  // null, forty-one digits, and the dashed form with a letter that is not hex.
  const char* bad[] = {"../../etc/passwd", "0123456789abcdef0123456789abcdef0123456/", "", nullptr,
                       "0123456789abcdef0123456789abcdef012345678", "01234567-89ab-cdef-0123-456789abcdeX"};
  for (const char* uuid : bad) {
    ACE_HANDLE h = ACE_INVALID_HANDLE;
    EXPECT_EQ(lock.checkSeedWriteLock(uuid, true, h), -1) << (uuid ? uuid : "null");
    EXPECT_EQ(lock.checkSeedReadLock(uuid, true, &h), -1) << (uuid ? uuid : "null");
  }
  // Only the file written by init is there, so no refused uuid was turned into a file name.
  EXPECT_EQ(zvtest::listDir(dir.path()), std::set<std::string>({"processinfo"}));
  // The live-channel form is a source's.
  ACE_HANDLE h = ACE_INVALID_HANDLE;
  EXPECT_EQ(lock.checkSeedWriteLock("01234567-89ab-cdef-0123-456789abcdef", true, h), 0);
  lock.endHandleUse(h);
}

TEST_F(DistSeedLockTest, AnotherHoldersLocksKeepThisProcessOut) {
  ASSERT_EQ(lock.init(), 0);
  zvtest::writeFile(seedFile(kUuid), "seed");
  struct Case {
    int outside;
    int read;
    int write;
  };
  // The outside descriptor stands for another process.
  const Case cases[] = {{LOCK_EX, -1, -1}, {LOCK_SH, 0, -1}};
  // An outside exclusive lock refuses both takes; an outside shared lock lets the read through and
  // refuses the write.
  for (const Case& c : cases) {
    int fd = ::open(seedFile(kUuid).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, c.outside), 0);
    ACE_HANDLE h = ACE_INVALID_HANDLE;
    EXPECT_EQ(lock.checkSeedReadLock(kUuid, true, &h), c.read) << c.outside;
    lock.endHandleUse(h);
    // Must come before the write attempt: our own read lock would refuse the writer too, and the
    // -1 would then say nothing about the outside holder.
    lock.checkSeedReadLock(kUuid, false, nullptr);
    EXPECT_EQ(lock.checkSeedWriteLock(kUuid, true, h), c.write) << c.outside;
    ::close(fd);
  }
  // Once the other holder is gone the write lock is there.
  ACE_HANDLE h = ACE_INVALID_HANDLE;
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, true, h), 0);
  lock.endHandleUse(h);
}

// The descriptor of a released lock stays open, and locked, while a taker
// still reads through it; its last use closes it.
TEST_F(DistSeedLockTest, AReleaseWaitsForTheLastUseOfTheHandle) {
  ASSERT_EQ(lock.init(), 0);
  zvtest::writeFile(seedFile(kUuid), "0123456789");
  for (bool write : {false, true}) {
    std::mutex m;
    std::condition_variable cv;
    // Handshake between the threads: 1 means the reader has its handle, 2 that the main thread has
    // released the lock, 3 that the reader has ended its use.
    int step = 0;
    std::string read;
    std::thread reader([&] {
      ACE_HANDLE h = ACE_INVALID_HANDLE;
      const int answer = write ? lock.checkSeedWriteLock(kUuid, true, h) : lock.checkSeedReadLock(kUuid, true, &h);
      EXPECT_EQ(answer, 0);
      std::unique_lock<std::mutex> g(m);
      step = 1;
      cv.notify_all();
      cv.wait(g, [&] { return step == 2; });
      char buf[16] = {0};
      // Reads through the descriptor after the release. Had it been closed, pread would fail and
      // the text compared below would stay empty.
      const ssize_t n = ::pread(h, buf, sizeof buf, 0);
      read.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
      lock.endHandleUse(h);
      step = 3;
      cv.notify_all();
    });
    {
      std::unique_lock<std::mutex> g(m);
      cv.wait(g, [&] { return step == 1; });
    }
    ACE_HANDLE unused = ACE_INVALID_HANDLE;
    // The release answers 0 even though the descriptor has to stay open for the reader.
    EXPECT_EQ(write ? lock.checkSeedWriteLock(kUuid, false, unused) : lock.checkSeedReadLock(kUuid, false, nullptr), 0);
    EXPECT_FALSE(lockable(seedFile(kUuid), true)) << "still in use, write " << write;
    {
      std::unique_lock<std::mutex> g(m);
      step = 2;
      cv.notify_all();
      cv.wait(g, [&] { return step == 3; });
    }
    reader.join();
    EXPECT_EQ(read, "0123456789") << "write " << write;
    EXPECT_TRUE(lockable(seedFile(kUuid), true)) << "last use ended, write " << write;
  }
}

TEST_F(DistSeedLockTest, FiniForgetsEveryLockAndStopsTheWriter) {
  ASSERT_EQ(lock.init(), 0);
  ACE_HANDLE w = ACE_INVALID_HANDLE;
  ACE_HANDLE r = ACE_INVALID_HANDLE;
  ASSERT_EQ(lock.checkSeedWriteLock(kUuid, true, w), 0);
  lock.endHandleUse(w);
  ASSERT_EQ(lock.checkSeedWriteLock(kOther, true, w), 0);
  lock.endHandleUse(w);
  // The write lock has to go first, because a read check under our own write lock answers 1 and
  // takes no read lock.
  lock.checkSeedWriteLock(kOther, false, w);
  ASSERT_EQ(lock.checkSeedReadLock(kOther, true, &r), 0);
  // At this point kUuid is write locked with no use open, so fini closes it. kOther is read locked
  // with one use open, so its descriptor lasts until endHandleUse.
  lock.fini();
  EXPECT_TRUE(lockable(seedFile(kUuid), true));
  EXPECT_FALSE(lockable(seedFile(kOther), true)) << "the reader still uses its handle";
  lock.endHandleUse(r);
  EXPECT_TRUE(lockable(seedFile(kOther), true));
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, true, w), -1);
}

TEST_F(DistSeedLockTest, ProcessInfoKeepsLiveProcessesAndDropsTheRest) {
  const pid_t dead = deadPid();
  // pid 1 always exists.
  zvtest::writeFile(processInfo(), std::to_string(dead) + " 127.0.44.9 7000 7001\n"
                                   "garbage line\n"
                                   "1 127.0.44.2 6100 6101\n"
                                   "0 127.0.44.3 1 2\n"
                                   "-5 127.0.44.3 1 2\n"
                                   "1 127.0.44.300 1 2\n"
                                   "1 127.0.44.3 1 70000\n"
                                   "1 127.0.44.3 1 2 extra\n");
  ::chmod(processInfo().c_str(), 0600);
  ASSERT_EQ(lock.init(), 0);
  const std::string mine = std::to_string(::getpid()) + " 127.0.44.1 6000 6001\n";
  EXPECT_EQ(zvtest::readFile(processInfo()), "1 127.0.44.2 6100 6101\n" + mine);
  EXPECT_EQ(zvtest::fileMode(processInfo()), 0600u);

  // Lines that do not parse are skipped by the readers too; this process is not an other.
  zvtest::writeFile(processInfo(), zvtest::readFile(processInfo()) + "1 127.0.44.4\n\n1 127.0.44.5 1 2 3\n");
  std::list<ProcessInformation> others;
  // Our own line is left out, and the added lines have two fields, none and five, which leaves the
  // one of pid 1.
  EXPECT_EQ(lock.getOtherIPCProcess(kUuid, others), 1);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others.front().pid, 1u);
  // The address is a number in host order with the first octet highest, here 0x7F002C02. The port
  // is the UDP one, the last field of the line.
  EXPECT_EQ(others.front().ip, (127u << 24) | (44u << 8) | 2u);
  EXPECT_EQ(others.front().port, 6101u);

  // Init again keeps one line of ours.
  ASSERT_EQ(lock.init(), 0);
  // The second init also cleared out the unparsable lines added above.
  EXPECT_EQ(zvtest::readFile(processInfo()), "1 127.0.44.2 6100 6101\n" + mine);
  lock.fini();
  EXPECT_EQ(zvtest::readFile(processInfo()), "1 127.0.44.2 6100 6101\n");
  EXPECT_EQ(zvtest::fileMode(processInfo()), 0600u);
}

TEST_F(DistSeedLockTest, NewProcessInfoIsTheUsersOnlyInEverySeedFolder) {
  zvtest::TempDir second;
  ASSERT_EQ(P2P::Switch::SeedDirManager::instance()->setSeedDir(
                {zv::platform::fromUtf8(folder), zv::platform::fromUtf8(second.path() + "/")}),
            0);
  // With no umask to strip bits, mode 0600 can only come from the lock's own code. The answer is
  // kept in rc so that the old umask is back before an ASSERT can leave the test.
  const mode_t old = ::umask(0);
  const int rc = lock.init();
  ::umask(old);
  ASSERT_EQ(rc, 0);
  for (const std::string& path : {processInfo(), second.file("processinfo")}) {
    EXPECT_EQ(zvtest::fileMode(path), 0600u) << path;
    EXPECT_EQ(zvtest::readFile(path), std::to_string(::getpid()) + " 127.0.44.1 6000 6001\n") << path;
  }
  lock.fini();
  EXPECT_EQ(zvtest::readFile(second.file("processinfo")), "");
}

TEST_F(DistSeedLockTest, AFolderWhoseProcessInfoCannotBeWrittenFailsInitAndTakesTheLinesBack) {
  zvtest::TempDir second;
  // A folder whose processinfo name is taken by a folder.
  ASSERT_EQ(::mkdir(second.file("processinfo").c_str(), 0700), 0);
  ASSERT_EQ(P2P::Switch::SeedDirManager::instance()->setSeedDir(
                {zv::platform::fromUtf8(folder), zv::platform::fromUtf8(second.path() + "/")}),
            0);
  zvtest::LogCapture log;
  // The first folder can be written and the second cannot, because opening a directory for writing
  // fails whatever its permissions. The line already put into the first folder must be gone again
  // afterwards.
  EXPECT_EQ(lock.init(), -1);
  EXPECT_NE(log.text().find("[DistSeedLock::updateProcessInfo]failed to open"), std::string::npos) << log.text();
  EXPECT_EQ(zvtest::readFile(processInfo()), "");
  ACE_HANDLE h = ACE_INVALID_HANDLE;
  EXPECT_EQ(lock.checkSeedWriteLock(kUuid, true, h), -1) << "not started";
}

TEST_F(DistSeedLockTest, WithoutAnotherProcessNoSeedLockLinkIsMade) {
  ASSERT_EQ(lock.init(), 0);
  EXPECT_EQ(lock.checkSL2PeerLink(), nullptr);
  std::list<ProcessInformation> others;
  // This process is listed in processinfo by now, yet it does not count as another.
  EXPECT_EQ(lock.getOtherIPCProcess(kUuid, others), 0);
  EXPECT_TRUE(others.empty());
}

TEST_F(DistSeedLockTest, AsACallbackItIgnoresDataAndErrors) {
  P2P::Network::TransportLayerCallBack& callback = lock;
  EXPECT_STREQ(callback.getInstanceName(), "DistRelay");
  EXPECT_EQ(callback.close(nullptr), 0);
  EXPECT_EQ(callback.do_error(nullptr, P2P::System::ErrorCode(10, 10054)), 0);
  // The block lives on the stack, so handle_data must not release it.
  ACE_Message_Block data(16);
  EXPECT_EQ(callback.handle_data(&data, nullptr, nullptr), 0);
  callback.onStateChange(nullptr, P2P::Network::TransportLayer::CONNECTIONSTATE(1));
}
