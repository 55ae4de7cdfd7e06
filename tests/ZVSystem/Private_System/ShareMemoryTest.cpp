/*
 * Exercises ShareMemory through real files in a temporary runtime folder: who becomes owner, how a
 * slave attaches, and how the segment is torn down. Some cases start the share_memory_peer program
 * as the other side, while others put two objects in one process. Data passes through the mapping,
 * at byte offsets the test and the peer must agree on. A segment is used between ini and fini, and
 * the owner's fini depends on the slaves having let go. Waits that would be long are driven by
 * moving the core's clock on.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Private_System/ShareMemory.h"
#include "common/LogCapture.h"
#include "common/RunningClock.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

using P2P::System::ShareMemory;

namespace {

// Every case gets its own runtime folder, so parallel cases never meet.
class ShareMemoryTest : public ::testing::Test {
 protected:
  // Set before the test body runs, so the folder is in place before a segment is constructed. The
  // fixture's runtime member outlives TearDown, so the variable is unset before the folder goes.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
  std::string peer() const { return zvtest::helperPath("share_memory_peer"); }
  zvtest::TempDir runtime;
};

}  // namespace

TEST_F(ShareMemoryTest, FirstIsOwnerAndASecondProcessReadsItsData) {
  ShareMemory segment("zv-shm-test", 4096);
  // The name is claimed by the constructor, before ini; being first to claim it shows as existed()
  // false.
  EXPECT_FALSE(segment.mutex().existed());
  ASSERT_EQ(segment.ini(L"segment.bin", ShareMemory::MODE_AUTO, 0), 1);
  EXPECT_TRUE(segment.isOwner());
  EXPECT_EQ(zv::platform::toUtf8(segment.filePath()), runtime.file("segment.bin"));
  struct stat st;
  ASSERT_EQ(::stat(runtime.file("segment.bin").c_str(), &st), 0);
  // Only the owning user may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file has just the requested size, with no extra bytes for bookkeeping.
  EXPECT_EQ(st.st_size, 4096);
  std::strcpy(segment.shareMemory(), "hello from the owner");

  std::string out;
  ASSERT_EQ(zvtest::runProgram(peer(), {"zv-shm-test", "segment.bin", "0", "0", "-"}, &out), 0) << out;
  EXPECT_NE(out.find("owner=0 existed=1 data=hello from the owner"), std::string::npos) << out;
  // The peer answers at offset 512, clear of the owner's text, which takes 21 bytes from offset 0
  // with its terminator. Reading it here shows that writes travel in both directions.
  EXPECT_STREQ(segment.shareMemory() + 512, "reply from peer");

  // After fini the object is back to holding nothing: the file is removed, the pointer is null and
  // ownership is given up.
  EXPECT_EQ(segment.fini(), 1);
  EXPECT_FALSE(zvtest::fileExists(runtime.file("segment.bin")));
  EXPECT_EQ(segment.shareMemory(), nullptr);
  EXPECT_FALSE(segment.isOwner());
}

TEST_F(ShareMemoryTest, OwnerFiniWaitsForTheSlaveToLetGo) {
  ShareMemory segment("zv-shm-wait", 4096);
  ASSERT_EQ(segment.ini(L"wait.bin", ShareMemory::MODE_PRIMARY, 0), 1);
  std::string marker = runtime.file("slave-left");
  // -100 stands for "not finished yet", a value no exit status takes.
  std::atomic<int> peerStatus{-100};
  std::string out;
  std::thread peerThread(
      [&] { peerStatus = zvtest::runProgram(peer(), {"zv-shm-wait", "wait.bin", "1", "5", marker}, &out); });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Byte 1000 turning 1 is the peer's sign that it has attached. Calling fini earlier could find
  // no slave to wait for, and the case would prove nothing. The 10 second limit keeps a peer that
  // never starts from hanging the loop.
  while (segment.shareMemory()[1000] != 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(segment.shareMemory()[1000], 1) << out;
  EXPECT_EQ(segment.fini(), 1);
  // The slave made its marker only after it saw the owner leaving, just before detaching.
  EXPECT_TRUE(zvtest::fileExists(marker));
  EXPECT_FALSE(zvtest::fileExists(runtime.file("wait.bin")));
  // The thread writes peerStatus and out through references to locals, so it is joined before the
  // final status is checked and before those locals go.
  peerThread.join();
  EXPECT_EQ(peerStatus, 0) << out;
}

// A slave that hangs (stopped, not dead) keeps its use mark: the owner waits its bounded time on the
// core's clock, then removes the file anyway.
TEST_F(ShareMemoryTest, OwnerFiniGivesUpOnAHungSlave) {
  ShareMemory segment("zv-shm-hung", 4096);
  ASSERT_EQ(segment.ini(L"hung.bin", ShareMemory::MODE_PRIMARY, 0), 1);
  zvtest::TestProcess slave;
  ASSERT_TRUE(slave.start({peer(), "zv-shm-hung", "hung.bin", "1", "5", runtime.file("slave-left")}));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (segment.shareMemory()[1000] != 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(segment.shareMemory()[1000], 1) << slave.output();
  // A stopped process cannot run its detaching code, yet it still exists, so its use mark stays in
  // place.
  slave.signal(SIGSTOP);

  zvtest::RunningClock ticker;
  // The offset is noted before fini starts, so that the later difference covers the whole wait.
  const uint64_t before = zv::platform::clockOffsetMs();
  std::atomic<int> rc{-100};
  std::string logged;
  // fini blocks, so it gets its own thread; the test thread stays free to bound the wait and to
  // release the slave if fini never returns.
  std::thread owner([&] {
    zvtest::LogCapture log;  // the log is the calling thread's
    const int result = segment.fini();
    logged = log.text();
    // Stored last: once rc differs from -100, the log text has already been copied out.
    rc = result;
  });
  const bool returned = zvtest::waitFor([&] { return rc.load() != -100; }, 11000);
  ticker.stop();
  slave.signal(SIGCONT);
  if (!returned) slave.signal(SIGKILL);  // lets the owner's wait end, so the test can report
  owner.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(rc, 1);
  // At least 10000 ms were added to the core's clock while fini waited, so it did not give up
  // early.
  EXPECT_GE(zv::platform::clockOffsetMs() - before, 10000u);
  EXPECT_NE(logged.find("[ShareMemory::fini]a slave still holds "), std::string::npos) << logged;
  EXPECT_FALSE(zvtest::fileExists(runtime.file("hung.bin")));
}

TEST_F(ShareMemoryTest, SlaveWithoutPrimaryFails) {
  ShareMemory slave("zv-shm-none", 4096);
  auto start = std::chrono::steady_clock::now();
  // With a time-out of 0 the slave gives up quickly, and it must not create the file itself.
  EXPECT_EQ(slave.ini(L"none.bin", ShareMemory::MODE_SLAVE, 0), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(slave.shareMemory(), nullptr);
  EXPECT_FALSE(zvtest::fileExists(runtime.file("none.bin")));
}

TEST_F(ShareMemoryTest, SlaveKeepsTryingForItsTimeOut) {
  // The retries count seconds of the tick counter: move it on instead of waiting.
  zvtest::RunningClock clock(250, 20);
  ShareMemory slave("zv-shm-late", 4096);
  uint32_t start = zv::platform::tickCount();
  auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(slave.ini(L"late.bin", ShareMemory::MODE_SLAVE, 3), -1);
  // Unsigned subtraction gives the right span even if the 32-bit tick counter wraps between the
  // two readings.
  uint32_t spent = zv::platform::tickCount() - start;
  clock.stop();
  // A time-out of 3 means 3000 ticks of the moved clock, while the real time spent must stay under
  // 10 seconds.
  EXPECT_GE(spent, 3000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(10));
}

TEST_F(ShareMemoryTest, SlaveAttachesOnceThePrimaryAppears) {
  ShareMemory primary("zv-shm-two", 256);
  ShareMemory slave("zv-shm-two", 256);
  // True although primary has not called ini yet: constructing it was enough to claim the name.
  EXPECT_TRUE(slave.mutex().existed());
  ASSERT_EQ(primary.ini(L"two.bin", ShareMemory::MODE_AUTO, 0), 1);
  // With MODE_AUTO the order of the ini calls picks the roles: the first creates the segment and
  // owns it, the second attaches.
  ASSERT_EQ(slave.ini(L"two.bin", ShareMemory::MODE_AUTO, 0), 1);
  EXPECT_TRUE(primary.isOwner());
  EXPECT_FALSE(slave.isOwner());
  std::strcpy(primary.shareMemory(), "shared");
  EXPECT_STREQ(slave.shareMemory(), "shared");
  EXPECT_EQ(slave.updateTime(), primary.updateTime());
  EXPECT_EQ(slave.getMemoryState(), 0u);
  // The state lives in the segment rather than in the object, so a value set through one mapping
  // is read through the other.
  primary.setMemoryState(7);
  EXPECT_EQ(slave.getMemoryState(), 7u);
  // The slave goes first. The owner's fini waits for slaves, and on this single thread nothing
  // else could detach this one meanwhile.
  EXPECT_EQ(slave.fini(), 1);
  EXPECT_EQ(primary.fini(), 1);
}

TEST_F(ShareMemoryTest, SecondIniOnOneObjectIsRefused) {
  ShareMemory segment("zv-shm-twice", 128);
  ASSERT_EQ(segment.ini(L"twice.bin", ShareMemory::MODE_PRIMARY, 0), 1);
  // A live object refuses any further ini, whether for the same file or for another name and mode,
  // and can still be closed normally afterwards. A repeated fini also answers 1.
  EXPECT_EQ(segment.ini(L"twice.bin", ShareMemory::MODE_PRIMARY, 0), -1);
  EXPECT_EQ(segment.ini(L"other.bin", ShareMemory::MODE_AUTO, 0), -1);
  EXPECT_EQ(segment.fini(), 1);
  EXPECT_EQ(segment.fini(), 1);
}

TEST_F(ShareMemoryTest, TimeOutCountsWholeSecondsSinceTheLastRefresh) {
  ShareMemory segment("zv-shm-time", 128);
  ASSERT_EQ(segment.ini(L"time.bin", ShareMemory::MODE_PRIMARY, 0), 1);
  segment.refreshTime();
  EXPECT_FALSE(segment.isTimeOut(5));
  zv::platform::advanceClock(5000);
  // The limit itself does not count as passed: 5 whole seconds against 5 is not yet a time-out, 6
  // against 5 is.
  EXPECT_FALSE(segment.isTimeOut(5));
  zv::platform::advanceClock(1000);
  EXPECT_TRUE(segment.isTimeOut(5));
  segment.refreshTime();
  EXPECT_FALSE(segment.isTimeOut(5));
  ACE_Time_Value now = ShareMemory::getCurrentTime();
  EXPECT_LE((now - segment.updateTime()).msec(), 1000);
  segment.fini();
}

TEST_F(ShareMemoryTest, PrimaryReplacesAStaleFileAndNeverFollowsALink) {
  std::string victim = runtime.file("victim.txt");
  zvtest::writeFile(victim, "keep me");
  // The link sits exactly where the segment's file will go; opening it without care would
  // overwrite the victim.
  ASSERT_EQ(::symlink(victim.c_str(), runtime.file("link.bin").c_str()), 0);
  ShareMemory segment("zv-shm-link", 64);
  ASSERT_EQ(segment.ini(L"link.bin", ShareMemory::MODE_PRIMARY, 0), 1);
  EXPECT_EQ(zvtest::readFile(victim), "keep me");
  struct stat st;
  // lstat looks at the name itself, where stat would follow a link and report the target, so a
  // regular file here means the link was replaced.
  ASSERT_EQ(::lstat(runtime.file("link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  segment.fini();
}

TEST_F(ShareMemoryTest, BadNamesAndSizesAreRefused) {
  ShareMemory segment("zv-shm-bad", 64);
  // Refused are a name that leaves the folder, an empty one and one of 300 characters, longer than
  // the 255 bytes common file systems allow.
  EXPECT_EQ(segment.ini(L"../escape.bin", ShareMemory::MODE_PRIMARY, 0), -1);
  EXPECT_EQ(segment.ini(L"", ShareMemory::MODE_PRIMARY, 0), -1);
  EXPECT_EQ(segment.ini(std::wstring(300, L'x'), ShareMemory::MODE_PRIMARY, 0), -1);
  // 8 bytes are too few for a segment, while the 64 used above are accepted.
  ShareMemory tiny("zv-shm-tiny", 8);
  EXPECT_EQ(tiny.ini(L"tiny.bin", ShareMemory::MODE_PRIMARY, 0), -1);
  EXPECT_FALSE(zvtest::fileExists(runtime.file("escape.bin")));
}
