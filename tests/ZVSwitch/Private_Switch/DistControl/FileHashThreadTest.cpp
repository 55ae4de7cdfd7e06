// The file-hash thread and the verdict on a finished download's content.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "DistFileTestUtil.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/FileHashThread.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_System/MessageManager.h"
#include "common/TestUtil.h"

using disttest::patternBytes;
using disttest::python;
using disttest::toolDigest;
using disttest::wide;
using P2P::Switch::FileHashResult;
using P2P::Switch::FileHashThread;

namespace {

// Just a label for the jobs: it is handed back in the result and need not fit the content hashed.
const char* const SRC = "abcdefabcdefabcdefabcdefabcdefabcdefabcd";

// Receives message 10 on a message thread.
class ResultSink : public P2P::System::MessageHandler {
 public:
  // The sink registers itself when built, so it must be created after the manager's ini and
  // destroyed before its fini. A local in a test body meets both, as SetUp runs before the body
  // and TearDown after it.
  ResultSink() { P2P::System::MessageManager::instance()->registerHandler(this); }
  ~ResultSink() { P2P::System::MessageManager::instance()->deRegisterHandler(getMsgHandle()); }
  void onMessage(P2P::System::Message* msg) override {
    std::lock_guard<std::mutex> g(lock);
    types.push_back(msg->type);
    // The result belongs to the receiver: it is copied into the list and then freed.
    FileHashResult* r = static_cast<FileHashResult*>(msg->parameter);
    results.push_back(*r);
    delete r;
    cv.notify_all();
  }
  // Waits for n results in total since the sink was made, not for n more. Returns false when the
  // time runs out first.
  bool waitFor(size_t n, int ms = 20000) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return results.size() >= n; });
  }
  std::mutex lock;
  std::condition_variable cv;
  // Both lists grow together under the lock, so one index names the same message in each. The
  // tests read them without the lock, which is sound only while no job is outstanding.
  std::vector<unsigned int> types;
  std::vector<FileHashResult> results;
};

class FileHashThreadTest : public disttest::DistFileTest {
 protected:
  void SetUp() override {
    disttest::DistFileTest::SetUp();
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(1), 1);
  }
  // The hash thread posts its results through the message manager, so it is ended first.
  void TearDown() override {
    FileHashThread::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    disttest::DistFileTest::TearDown();
  }

  // A source whose "zvsha" is digest and whose uuid is made from it as the
  // seed maker does (python's hashlib computes it).
  P2P::Network::Source signedSource(const std::string& digest, uint32_t step = 4096) {
    P2P::Network::Source s;
    s.setStep(step);
    s.setAttrEx("zvsha", digest.c_str());
    // The hash covers the step as four little-endian bytes followed by the digest as hex text. For
    // step 4096 the input starts with 00 10 00 00.
    s.setOriginalUUID(python("import hashlib,struct,sys;"
                             "print(hashlib.sha1(struct.pack('<I',int(sys.argv[1]))+sys.argv[2].encode()).hexdigest())",
                             {std::to_string(step), digest}));
    return s;
  }
};

TEST_F(FileHashThreadTest, AJobOfAnEightMiBFilePostsItsDigest) {
  const std::string path = dir.file("eight");
  zvtest::writeFile(path, patternBytes(8u << 20, 47));
  // The expected value comes from the sha1sum tool, so an error in our own hashing cannot cancel
  // itself out.
  const std::string expected = toolDigest("sha1sum", path);
  ResultSink sink;
  P2P::Network::Source plain;
  ASSERT_EQ(FileHashThread::instance()->addJob(SRC, {wide(path)}, sink.getMsgHandle(), plain), 0);
  ASSERT_TRUE(sink.waitFor(1));
  EXPECT_EQ(sink.types[0], FileHashThread::MSG_HASH_RESULT);
  EXPECT_EQ(sink.results[0].uuid, SRC);
  EXPECT_EQ(sink.results[0].digest, expected);
  EXPECT_EQ(sink.results[0].result, 1);
  // The hash itself succeeded, with result 1, but a plain source has no "zvsha" to compare with.
  EXPECT_EQ(sink.results[0].verdict, P2P::Switch::HASH_UNVERIFIED);

  // Two files hash as their concatenation, and a signed source verifies.
  const std::string a = dir.file("a"), b = dir.file("b");
  zvtest::writeFile(a, patternBytes(300000, 1));
  zvtest::writeFile(b, patternBytes(1500000, 2));
  zvtest::writeFile(dir.file("ab"), zvtest::readFile(a) + zvtest::readFile(b));
  const std::string joined = toolDigest("sha1sum", dir.file("ab"));
  // The order in the list is the order of hashing; b before a would give another digest and a
  // mismatch.
  ASSERT_EQ(FileHashThread::instance()->addJob(SRC, {wide(a), wide(b)}, sink.getMsgHandle(), signedSource(joined)), 0);
  ASSERT_TRUE(sink.waitFor(2));
  EXPECT_EQ(sink.results[1].digest, joined);
  EXPECT_EQ(sink.results[1].verdict, P2P::Switch::HASH_VERIFIED);

  // A file that cannot be read gives a mismatch without a digest.
  ASSERT_EQ(FileHashThread::instance()->addJob(SRC, {wide(dir.file("missing"))}, sink.getMsgHandle(),
                                               signedSource(joined)),
            0);
  ASSERT_TRUE(sink.waitFor(3));
  EXPECT_EQ(sink.results[2].digest, "");
  EXPECT_LT(sink.results[2].result, 0);
  EXPECT_EQ(sink.results[2].verdict, P2P::Switch::HASH_MISMATCH);

  // An empty file list is refused by the call itself.
  EXPECT_EQ(FileHashThread::instance()->addJob(SRC, {}, sink.getMsgHandle(), plain), -1);
}

// To be verified, the digest must equal "zvsha" and "zvsha" with the step must give the uuid. A
// source without "zvsha" is unverified, while a failed hash, passed as an empty digest, is a
// mismatch.
TEST_F(FileHashThreadTest, VerdictTable) {
  const std::string d = "0123456789012345678901234567890123456789";
  const std::string other = "9876543210987654321098765432109876543210";
  P2P::Network::Source edited = signedSource(d);
  // The uuid made from d stays as it was. Content matching the new "zvsha" therefore passes the
  // first comparison and must still fail on the uuid.
  edited.setAttrEx("zvsha", other.c_str());
  struct Case {
    const char* what;
    P2P::Network::Source source;
    std::string digest;
    P2P::Switch::FileHashVerdict verdict;
  } cases[] = {
      {"content and uuid agree", signedSource(d), d, P2P::Switch::HASH_VERIFIED},
      {"another step", signedSource(d, 2048), d, P2P::Switch::HASH_VERIFIED},
      {"content differs", signedSource(d), other, P2P::Switch::HASH_MISMATCH},
      {"zvsha no longer gives the uuid", edited, other, P2P::Switch::HASH_MISMATCH},
      {"the hash failed", signedSource(d), "", P2P::Switch::HASH_MISMATCH},
      {"no zvsha", P2P::Network::Source(), d, P2P::Switch::HASH_UNVERIFIED},
  };
  for (const Case& c : cases) EXPECT_EQ(P2P::Switch::fileHashVerdict(c.source, c.digest), c.verdict) << c.what;
}

// Seeds made as the host makes them, read back from their seed files, and
// the content hashed on the thread as a finished download is.
TEST_F(FileHashThreadTest, VerdictsOverMadeSeeds) {
  const std::string data = dir.file("report.bin");
  zvtest::writeFile(data, patternBytes((2u << 20) + 17, 5));
  const std::string seeds = dir.file("seeds");
  ASSERT_EQ(::mkdir(seeds.c_str(), 0700), 0);
  // Makes a seed and loads it again from its file, so the verdicts rest on what the file carries,
  // not on the source in memory. With fromDigest false, the seed has no "zvsha".
  auto made = [&](bool fromDigest, P2P::Network::Source& out) {
    P2P::Network::Source s;
    s.setAttrEx("tallpack", "1");
    std::wstring seedPath;
    if (P2P::Switch::SeedFile::makeSeed(wide(data), wide(seeds), seedPath, s, false, fromDigest, nullptr, 0,
                                        nullptr, 0, true, nullptr, nullptr) != 0)
      return false;
    return P2P::Switch::SeedFile::load(seedPath, out, false) == 0;
  };
  P2P::Network::Source signedSeed, plainSeed;
  ASSERT_TRUE(made(true, signedSeed));
  ASSERT_TRUE(made(false, plainSeed));
  ASSERT_FALSE(signedSeed.getAttrEx("zvsha").empty());
  ASSERT_TRUE(plainSeed.getAttrEx("zvsha").empty());

  ResultSink sink;
  auto verdictOf = [&](const P2P::Network::Source& source) {
    // Taken before the job is added, so the result of this job lands at index n. A refused job
    // gives -1 and a missing result -2.
    const size_t n = sink.results.size();
    if (FileHashThread::instance()->addJob(source.getUUID(), {wide(data)}, sink.getMsgHandle(), source) != 0)
      return -1;
    if (!sink.waitFor(n + 1)) return -2;
    return static_cast<int>(sink.results[n].verdict);
  };
  EXPECT_EQ(verdictOf(signedSeed), P2P::Switch::HASH_VERIFIED);
  EXPECT_EQ(verdictOf(plainSeed), P2P::Switch::HASH_UNVERIFIED);

  // One byte of the data changed.
  std::string bytes = zvtest::readFile(data);
  // Flips the lowest bit of the middle byte; the length stays the same, so only the hash can tell.
  bytes[bytes.size() / 2] ^= 0x01;
  zvtest::writeFile(data, bytes);
  EXPECT_EQ(verdictOf(signedSeed), P2P::Switch::HASH_MISMATCH);
  // Changed content goes unnoticed here, since this seed holds nothing to compare it with.
  EXPECT_EQ(verdictOf(plainSeed), P2P::Switch::HASH_UNVERIFIED);

  // A "zvsha" edited to the changed content: it no longer gives the uuid.
  P2P::Network::Source edited = signedSeed;
  edited.setAttrEx("zvsha", toolDigest("sha1sum", data).c_str());
  EXPECT_EQ(verdictOf(edited), P2P::Switch::HASH_MISMATCH);
  EXPECT_EQ(sink.results.back().digest, toolDigest("sha1sum", data));
}

TEST_F(FileHashThreadTest, FiniStopsALargeJobPromptlyAndDropsTheQueue) {
  // 64 GiB of holes: hashing it whole would take minutes.
  const std::string big = dir.file("sparse");
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Sets the length without writing data. The cast to off_t is needed because 64 << 30 does not
  // fit in a 32-bit int.
  ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
  ::close(fd);
  const std::string small = dir.file("small");
  zvtest::writeFile(small, "abc");
  ResultSink sink;
  P2P::Network::Source plain;
  ASSERT_EQ(FileHashThread::instance()->addJob(SRC, {wide(big)}, sink.getMsgHandle(), plain), 0);
  ASSERT_EQ(FileHashThread::instance()->addJob(SRC, {wide(small)}, sink.getMsgHandle(), plain), 0);
  EXPECT_TRUE(zvtest::waitFor([] { return FileHashThread::instance()->pendingJobs() == 2; }));
  ::usleep(100000);  // let the big job get going

  // A steady clock, so a change of the system time cannot distort the measurement.
  const auto t0 = std::chrono::steady_clock::now();
  FileHashThread::instance()->fini();
  const auto took = std::chrono::steady_clock::now() - t0;
  // Far less than hashing the file would take, so passing means that fini broke off the running
  // job.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(FileHashThread::instance()->pendingJobs(), 0u);
  // Here running out of time is the success: 300 ms pass without a result.
  EXPECT_FALSE(sink.waitFor(1, 300)) << "neither the stopped nor the dropped job reports";

  // A later job starts the thread again.
  ASSERT_EQ(FileHashThread::instance()->addJob(SRC, {wide(small)}, sink.getMsgHandle(), plain), 0);
  ASSERT_TRUE(sink.waitFor(1));
  // Index 0 is the result of the job added after fini, so neither of the two earlier jobs has
  // reported in the meantime.
  EXPECT_EQ(sink.results[0].digest, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
