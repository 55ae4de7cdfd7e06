// A package downloaded from a peer by three node processes of the node host
// (tools/zvcore): the root and relay-directory server R, seed A and
// downloader B, plain relays on their own 127.0.62.x addresses with their
// own folders. B gets a copy of A's seed file and no address of A: it finds
// A through R. Each case runs on its own addresses and ports, so the cases
// may run side by side.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistMetaFile.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "common/DistHostNode.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"

namespace {

using zvtest::DistHostNode;

const uint32_t kStep = 4096;
const size_t kPieces = 1024;  // a 4 MiB package
// A's clock moves this far on its console key: past the 30 s a link to a
// peer that died silently stays up.
const char kClockStep[] = "31000";

// Random bytes (a fixed generator: the same package every run).
std::string package(uint32_t seed) {
  std::string out(kPieces * kStep, '\0');
  uint32_t x = seed;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// The pieces a ".zvmet" records, by their 1-based start; empty when the
// file cannot be read whole (it may be being rewritten).
std::set<uint64_t> recordedPieces(const std::string& path) {
  std::set<uint64_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  P2P::Network::Source source;
  source.setStep(kStep);
  P2P::Switch::TandemSet held;
  if (P2P::Switch::DistMetaFile::read(source, fd, held) == 0)
    for (const auto& r : held)
      for (uint64_t i = r.first; i <= r.second; i += kStep) out.insert(i);
  ::close(fd);
  return out;
}

// The indexes of every "asked UUID I..." line of output from from on.
std::vector<uint64_t> askedIndexes(const std::string& output, size_t from) {
  std::vector<uint64_t> out;
  std::istringstream in(output.substr(from));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "asked ") != 0) continue;
    std::istringstream words(line.substr(6));
    std::string uuid;
    words >> uuid;
    uint64_t index;
    while (words >> index) out.push_back(index);
  }
  return out;
}

class DistDownloadNodesTest : public ::testing::Test {
 protected:
  // Case n runs on 127.0.62.(10n+1 .. 10n+3), ports 62000 + 10n + 1 .. 3.
  void build(int n) {
    auto ip = [n](int k) { return "127.0.62." + std::to_string(10 * n + k); };
    const unsigned port = 62000 + 10 * n;
    const std::string rs = ip(1) + ":" + std::to_string(port + 1) + ":" + std::to_string(port + 1);
    r_.reset(new DistHostNode(ip(1), port + 1, rs, zvtest::dword("ISROOT", 1) + zvtest::dword("ISROOTDOMAIN", 1),
                              zvtest::section("Switch") + zvtest::dword("MODEOFSOURCE", 2)));
    a_.reset(new DistHostNode(ip(2), port + 2, rs));
    b_.reset(new DistHostNode(ip(3), port + 3, rs));
  }

  // A makes the seed of content (options: for the seed command), R starts,
  // A serves it; B gets the copy of A's seed file.
  void serve(const std::string& content, const std::vector<std::string>& options = {}) {
    std::string seed;
    ASSERT_TRUE(a_->makeSeed("file.bin", content, uuid_, seed, options));
    ASSERT_TRUE(r_->start(false));
    ASSERT_NE(r_->process.waitForText("Root or Index Server init successfully!", 60000), std::string::npos)
        << r_->process.output();
    ASSERT_TRUE(a_->start(true, {"--clock-key", kClockStep, "--serve", uuid_}));
    ASSERT_NE(a_->process.waitForText("serve " + uuid_ + ": serving", 60000), std::string::npos)
        << a_->process.output() << a_->errorLog();
    copy_ = b_->dir.path() + "/from-a.seed";
    zvtest::writeFile(copy_, zvtest::readFile(a_->seeds + uuid_ + ".zvseed"));
  }

  // B's download, with the test options in options first.
  bool download(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--add-source", copy_, "--download", uuid_});
    return b_->start(true, args);
  }

  std::string tmpFolder() { return b_->share + "tmp/PV/" + uuid_ + "/"; }
  std::string shared() { return b_->share + uuid_ + "/file.bin"; }
  std::string logs() {
    return "--- B\n" + b_->process.output() + b_->errorLog() + "--- A\n" + a_->process.output() + a_->errorLog();
  }
  bool equalToA(const std::string& path) {
    return zvtest::runProgram("/usr/bin/cmp", {"-s", a_->share + "file.bin", path}) == 0;
  }

  void TearDown() override {
    if (b_) b_->process.terminate();
    if (a_) a_->process.terminate();
    if (r_) r_->process.terminate();
  }

  std::unique_ptr<DistHostNode> r_, a_, b_;
  std::string uuid_, copy_;
};

TEST_F(DistDownloadNodesTest, KilledHalfWayResumesFromItsMetaFile) {
  build(1);
  ASSERT_NO_FATAL_FAILURE(serve(package(1)));
  // Paced to about 80 pieces a second, so half the package is caught on disk.
  ASSERT_TRUE(download({"--pace", "8", "--show-requests"}));
  const std::string met = tmpFolder() + uuid_ + ".zvmet";
  ASSERT_TRUE(zvtest::waitFor([&] { return recordedPieces(met).size() >= kPieces * 2 / 5; }, 60000)) << logs();
  b_->process.kill();
  std::set<uint64_t> recorded;
  ASSERT_TRUE(zvtest::waitFor([&] { return !(recorded = recordedPieces(met)).empty(); }, 2000));
  EXPECT_LT(recorded.size(), kPieces);
  EXPECT_TRUE(zvtest::fileExists(tmpFolder() + "file.bin"));

  // A forgets the dead peer's links at once instead of in 30 s.
  const size_t seen = a_->process.output().size();
  ASSERT_TRUE(a_->process.send("T"));
  ASSERT_NE(a_->process.waitForText(std::string("clock +") + kClockStep, 10000, seen), std::string::npos);

  const size_t restart = b_->process.output().size();
  ASSERT_TRUE(download({"--show-requests"}));
  ASSERT_NE(b_->process.waitForText("download OK", 60000, restart), std::string::npos) << logs();
  // The start kept the unfinished folder and asked for no piece it recorded.
  const std::vector<uint64_t> asked = askedIndexes(b_->process.output(), restart);
  EXPECT_FALSE(asked.empty());
  size_t again = 0;
  for (uint64_t i : asked) again += recorded.count(i);
  EXPECT_EQ(again, 0u) << recorded.size() << " recorded, " << asked.size() << " asked";
  std::set<uint64_t> wanted(asked.begin(), asked.end());
  EXPECT_EQ(wanted.size() + recorded.size(), kPieces);
  EXPECT_NE(b_->process.output().find(uuid_ + " download verified", restart), std::string::npos);
  EXPECT_TRUE(equalToA(shared())) << logs();
}

TEST_F(DistDownloadNodesTest, KilledBetweenVerificationAndMoveIsMovedAtTheNextStart) {
  build(2);
  ASSERT_NO_FATAL_FAILURE(serve(package(2)));
  ASSERT_TRUE(download({"--hold-finish"}));
  ASSERT_NE(b_->process.waitForText("finish held: " + uuid_, 60000), std::string::npos) << logs();
  b_->process.kill();
  EXPECT_TRUE(zvtest::fileExists(tmpFolder() + uuid_ + ".zvseed"));
  EXPECT_TRUE(equalToA(tmpFolder() + "file.bin"));
  EXPECT_FALSE(zvtest::fileExists(shared()));

  // Started again with nothing to do: the seeding side's start moves it.
  const size_t restart = b_->process.output().size();
  ASSERT_TRUE(b_->start(true));
  ASSERT_NE(b_->process.waitForText(uuid_ + " loaded as integrated src", 60000, restart), std::string::npos)
      << logs();
  EXPECT_TRUE(equalToA(shared()));
  EXPECT_TRUE(zvtest::fileExists(b_->seeds + uuid_ + ".zvseed"));
  EXPECT_FALSE(zvtest::fileExists(tmpFolder()));
}

TEST_F(DistDownloadNodesTest, ChangedByteAtTheSeedFailsThreeChecksAndRemovesTheTask) {
  build(3);
  std::string content = package(3);
  ASSERT_NO_FATAL_FAILURE(serve(content));
  // Changed after A took it as whole: A serves what its disk holds.
  content[kStep * 300 + 17] ^= 0x40;
  zvtest::writeFile(a_->share + "file.bin", content);
  ASSERT_TRUE(download());
  ASSERT_NE(b_->process.waitForText("state:3/4212", 90000), std::string::npos) << logs();
  const std::string out = b_->process.output();
  EXPECT_EQ(out.find("3280"), std::string::npos);
  EXPECT_EQ(out.find("download OK"), std::string::npos);
  EXPECT_NE(out.find(uuid_ + " download failed its content check"), std::string::npos);
  EXPECT_NE(b_->errorLog().find("check 3 of 3"), std::string::npos);
  std::set<std::string> inShare = zvtest::listDir(b_->share);
  inShare.erase("tmp");
  EXPECT_TRUE(inShare.empty()) << *inShare.begin();
  // The stopped source point takes its temporary data with it.
  EXPECT_TRUE(zvtest::waitFor([&] { return !zvtest::fileExists(tmpFolder() + "file.bin"); }, 10000));
  EXPECT_FALSE(zvtest::fileExists(b_->seeds + uuid_ + ".zvseed"));
}

TEST_F(DistDownloadNodesTest, SeedWithoutDigestDownloadsUnverified) {
  build(4);
  ASSERT_NO_FATAL_FAILURE(serve(package(4), {"--no-digest"}));
  EXPECT_EQ(zvtest::readFile(copy_).find("zvsha"), std::string::npos);
  ASSERT_TRUE(download());
  ASSERT_NE(b_->process.waitForText("download OK", 60000), std::string::npos) << logs();
  const std::string out = b_->process.output();
  EXPECT_NE(out.find(uuid_ + " download unverified"), std::string::npos);
  EXPECT_NE(out.find("state:2/3280"), std::string::npos);
  EXPECT_TRUE(equalToA(shared()));
}

// Two peers that each hold one half of the package (an unfinished download
// of its own, resumed from its ".zvmet") and no whole seed anywhere: a third
// node gets every piece from the two, asking each only for what it holds,
// and its copy is verified. The halves' holders, paced, finish from each
// other later.
TEST_F(DistDownloadNodesTest, TwoPeersHoldingOneHalfEachMakeAWholeDownload) {
  build(5);
  const std::string content = package(5);
  std::string seed;
  // A only makes the seed file: it never runs.
  ASSERT_TRUE(a_->makeSeed("file.bin", content, uuid_, seed));
  copy_ = b_->dir.path() + "/from-a.seed";
  // The seed file as made: a start would rename it to "<uuid>.zvseed".
  ASSERT_TRUE(zvtest::fileExists(seed)) << seed;
  zvtest::writeFile(copy_, zvtest::readFile(seed));
  const std::string rs = r_->rs;
  DistHostNode other("127.0.62.54", 62054, rs), c("127.0.62.55", 62055, rs);
  zvtest::writeFile(other.dir.path() + "/from-a.seed", zvtest::readFile(copy_));
  zvtest::writeFile(c.dir.path() + "/from-a.seed", zvtest::readFile(copy_));

  // Each holder's unfinished download: the whole file with only its half
  // written, and the meta file that records that half.
  P2P::Network::Source source;
  source.setUUID(uuid_);
  source.setStep(kStep);
  source.setOriginalLen(content.size());
  const uint64_t half = kPieces / 2;
  struct Holder {
    DistHostNode* node;
    uint64_t from, to;  // pieces, 0-based
  } holders[] = {{b_.get(), 0, half - 1}, {&other, half, kPieces - 1}};
  for (const Holder& h : holders) {
    const std::string tmp = h.node->share + "tmp/PV/" + uuid_ + "/";
    ASSERT_EQ(zvtest::runProgram("/bin/mkdir", {"-p", tmp}), 0);
    std::string partial(content.size(), '\0');
    partial.replace(h.from * kStep, (h.to - h.from + 1) * kStep, content, h.from * kStep, (h.to - h.from + 1) * kStep);
    zvtest::writeFile(tmp + "file.bin", partial);
    P2P::Switch::TandemSet held = {P2P::Network::IndexTandem(1 + h.from * kStep, 1 + h.to * kStep)};
    const int fd = ::open((tmp + uuid_ + ".zvmet").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(P2P::Switch::DistMetaFile::write(source, fd, 1, nullptr, &held), 0);
    ::close(fd);
    ASSERT_EQ(recordedPieces(tmp + uuid_ + ".zvmet").size(), half);
  }

  ASSERT_TRUE(r_->start(false));
  ASSERT_NE(r_->process.waitForText("Root or Index Server init successfully!", 60000), std::string::npos)
      << r_->process.output();
  for (DistHostNode* n : {b_.get(), &other})
    ASSERT_TRUE(n->start(true, {"--pace", "1", "--add-source", n->dir.path() + "/from-a.seed", "--download", uuid_}));
  ASSERT_TRUE(c.start(true, {"--add-source", c.dir.path() + "/from-a.seed", "--download", uuid_}));
  ASSERT_NE(c.process.waitForText("download OK", 90000), std::string::npos)
      << "--- C\n" << c.process.output() << c.errorLog() << logs() << "--- other\n" << other.process.output();
  EXPECT_NE(c.process.output().find(uuid_ + " download verified"), std::string::npos);
  EXPECT_TRUE(equalToA(c.share + uuid_ + "/file.bin"));
  // C was done long before the paced holders could have finished.
  EXPECT_EQ(b_->process.output().find("download OK"), std::string::npos);
  EXPECT_EQ(other.process.output().find("download OK"), std::string::npos);
  c.process.terminate();
  other.process.terminate();
}

}  // namespace
