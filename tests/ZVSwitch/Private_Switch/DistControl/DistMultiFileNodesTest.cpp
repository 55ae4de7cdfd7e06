// A package of two members across node processes: the root and RDC server
// (the node host), seed A and downloader B (package nodes, plain relays that
// seed). A's package folder "S/<uuid>/" holds the members, its link file is
// written from A's multi-file map and its seed file holds a descriptor made
// here; B is given the same member list and a copy of the seed file, fetches
// both members from A, and its finish moves them into "S/<uuid>/" and writes
// their link file. Started again without any member list, B integrates the
// package from that link file alone and serves it to a third node C.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_System/ZVSystem.h"
#include "common/BoundNodePair.h"
#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "platform/Utf.h"

namespace {

using zvtest::ask;

const uint32_t STEP = 4096;

// The members: the first one ends inside a piece, so one piece spans both files.
struct Member {
  std::string name;
  size_t length;
  unsigned seed;
};
const std::vector<Member> kMembers = {{"top/a.bin", 75 * STEP + 17, 57}, {"b.bin", 50 * STEP + 5, 58}};

std::string sha1Hex(const std::string& bytes, const zvtest::TempDir& dir) {
  const std::string file = dir.file("sha-input");
  zvtest::writeFile(file, bytes);
  std::string out;
  EXPECT_EQ(zvtest::runProgram("/usr/bin/sha1sum", {file}, &out), 0);
  return out.substr(0, 40);
}

// The node's working folder with its share and seed folders and its config.
struct Node {
  // rs: the root server as "IP:TCP:UDP".
  Node(const std::string& rootServer, const std::string& address, unsigned port, const std::string& more = "")
      : ip(address), rs(rootServer) {
    share = dir.path() + "/share/";
    seeds = dir.path() + "/seed/";
    ::mkdir(share.c_str(), 0700);
    ::mkdir(seeds.c_str(), 0700);
    zvtest::writeNodeConfig(dir.path(), ip, static_cast<int>(port),
                            zvtest::text("SERVER", rs) + more + zvtest::section("Dist") +
                                zvtest::text("SHAREDIR", share) + zvtest::text("SEEDDIR", seeds));
  }
  // A package node on this folder (again after a stop); false when it did not come up.
  bool start() {
    const int before = zvtest::occurrences(process, "running\n");
    if (!process.start({zvtest::helperPath("package_node"), "--workdir", dir.path(), "--ip", ip, "--rs", rs}))
      return false;
    return zvtest::waitFor([&] { return zvtest::occurrences(process, "running\n") > before; }, 60000);
  }
  std::string state(const std::string& uuid) { return ask(process, "state " + uuid, "state " + uuid + " "); }
  // Polls the state until it holds want; the last state.
  std::string waitState(const std::string& uuid, const std::string& want, int ms) {
    std::string last;
    zvtest::waitFor(
        [&] {
          last = state(uuid);
          if (last.find(want) != std::string::npos) return true;
          // The core's own console lines stay readable between the polls.
          ::usleep(200000);
          return false;
        },
        ms);
    return last;
  }
  std::string memberList() const {
    std::string list;
    for (const Member& m : kMembers) list += " " + m.name + ":" + std::to_string(m.length);
    return list;
  }

  zvtest::TempDir dir;
  std::string ip, rs, share, seeds;
  zvtest::TestProcess process;
};

class DistMultiFileNodesTest : public ::testing::Test {
 protected:
  // Case n runs on 127.0.64.(100+10n ..), ports 64100+10n ..: the root
  // server at +0, the nodes from +1 on (node(k)).
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
    for (const Member& m : kMembers) content_.push_back(zvtest::patternBytes(m.length, m.seed));
    std::string whole;
    for (const std::string& c : content_) whole += c;
    // The descriptor carries the content's digest, and the uuid is made from
    // it, so B's finish can verify what it got.
    const std::string zvsha = sha1Hex(whole, work_);
    uuid_ = sha1Hex(std::string("\x00\x10\x00\x00", 4) + zvsha, work_);
    source_.setOriginalUUID(uuid_);
    source_.setOriginalLen(whole.size());
    source_.setFileName(L"package", false);
    source_.setBMulfile(true);
    source_.setAttrEx("zvsha", zvsha.c_str());
    source_.setStep(STEP);
    source_.setOK();
    seedFile_ = work_.file(uuid_ + ".zvseed");
  }
  // The package's seed file; tallpack: it says that it is a file package.
  void saveSeedFile(bool tallpack = true) {
    if (tallpack) source_.setAttrEx("tallpack", "1");
    ASSERT_EQ(P2P::Switch::SeedFile::save(zv::platform::fromUtf8(seedFile_), source_, false, true), 0);
  }
  void startRs(int n) {
    n_ = n;
    const std::string ip = "127.0.64." + std::to_string(100 + 10 * n);
    rsText_ = ip + ":" + std::to_string(64100 + 10 * n) + ":" + std::to_string(64100 + 10 * n);
    rs_.reset(new Node(rsText_, ip, 64100 + 10 * n,
                       zvtest::dword("ISROOT", 1) + zvtest::dword("ISROOTDOMAIN", 1) + zvtest::section("Switch") +
                           zvtest::dword("MODEOFSOURCE", 2)));
    ASSERT_TRUE(rs_->process.start({"/usr/bin/env", "ZV_KEY_DIR=" + rs_->dir.file("keys"),
                                    "ZV_DUMP_DIR=" + rs_->dir.path(), zvtest::helperPath("../tools/zvcore"),
                                    "--workdir", rs_->dir.path(), "--rs", rsText_}));
    ASSERT_TRUE(rs_->process.waitForOutput("Root or Index Server init successfully!", 60000)) << rs_->process.output();
  }
  // The case's node k (1..9).
  Node* node(int k) {
    return new Node(rsText_, "127.0.64." + std::to_string(100 + 10 * n_ + k), 64100 + 10 * n_ + k);
  }
  void TearDown() override {
    for (Node* n : {c_.get(), b_.get(), a_.get()})
      if (n != nullptr) n->process.stop();
    if (rs_) rs_->process.stop();
    P2P::SecurityAPI::SecurityManager::instance()->fini();
  }

  // The members under folder, each equal to its original (cmp).
  void expectMembers(const std::string& folder) {
    SCOPED_TRACE(folder);
    for (const Member& m : kMembers) {
      const std::string original = work_.file("original-" + std::to_string(m.seed));
      zvtest::writeFile(original, content_[&m - &kMembers[0]]);
      EXPECT_EQ(zvtest::runProgram("/usr/bin/cmp", {original, folder + m.name}), 0) << folder + m.name;
    }
  }
  // The seed node: its package folder, its link file from its member list, the seed file.
  void startSeed(Node& node) {
    const std::string folder = node.share + uuid_ + "/";
    ::mkdir(folder.c_str(), 0700);
    ::mkdir((folder + "top").c_str(), 0700);
    for (size_t i = 0; i < kMembers.size(); ++i) zvtest::writeFile(folder + kMembers[i].name, content_[i]);
    zvtest::writeFile(node.seeds + uuid_ + ".zvseed", zvtest::readFile(seedFile_));
    ASSERT_TRUE(node.start()) << node.process.output();
    ASSERT_EQ(ask(node.process, "members " + uuid_ + node.memberList(), "members " + uuid_ + " "), "0");
    ASSERT_EQ(ask(node.process, "make-link " + uuid_, "make-link " + uuid_ + " "),
              node.share + "zvlink/" + uuid_ + ".zvlink");
    ASSERT_EQ(ask(node.process, "scan", "scan "), "done");
  }
  // A downloader: the member list (when given), the source from a copy of the seed file, the download.
  void startDownload(Node& node, bool withMembers) {
    ASSERT_TRUE(node.start()) << node.process.output();
    if (withMembers)
      ASSERT_EQ(ask(node.process, "members " + uuid_ + node.memberList(), "members " + uuid_ + " "), "0");
    // A seed file that holds no uuid of its own is named by it.
    ::mkdir(node.dir.file("given").c_str(), 0700);
    const std::string copy = node.dir.file("given/" + uuid_ + ".zvseed");
    zvtest::writeFile(copy, zvtest::readFile(seedFile_));
    ASSERT_EQ(ask(node.process, "add-source " + copy, "add-source "), uuid_ + " 0");
    ASSERT_EQ(ask(node.process, "download " + uuid_, "download " + uuid_ + " "), "0");
  }
  // Waits until node integrated the package and serves it.
  void serveWhenIntegrated(Node& node, const std::string& full) {
    const std::string integrated = node.waitState(uuid_, "integrated=1", 60000);
    ASSERT_NE(integrated.find("integrated=1"), std::string::npos) << integrated << "\n" << node.process.output();
    EXPECT_NE(integrated.find(" full=" + full), std::string::npos) << integrated;
    ASSERT_EQ(ask(node.process, "serve " + uuid_, "serve " + uuid_ + " "), "0/0") << node.process.output();
  }

  zvtest::TempDir work_;
  std::vector<std::string> content_;
  std::string uuid_;
  std::string seedFile_;
  P2P::Network::Source source_;
  void expectFailedFinish(int n, bool tallpack, bool downloadedBefore, const std::string& reason);

  int n_ = 0;
  std::string rsText_;
  std::unique_ptr<Node> rs_, a_, b_, c_;
};

TEST_F(DistMultiFileNodesTest, BothMembersComeWholeAndTheFinishedPackageIsSeededFromItsLinkFile) {
  ASSERT_NO_FATAL_FAILURE(saveSeedFile());
  ASSERT_NO_FATAL_FAILURE(startRs(0));
  a_.reset(node(1));
  b_.reset(node(2));
  ASSERT_NO_FATAL_FAILURE(startSeed(*a_));
  ASSERT_NO_FATAL_FAILURE(serveWhenIntegrated(*a_, a_->share + uuid_ + "/"));

  ASSERT_NO_FATAL_FAILURE(startDownload(*b_, true));
  const std::string done = b_->waitState(uuid_, "task=3280", 60000);
  ASSERT_NE(done.find("task=3280"), std::string::npos) << done << "\n" << b_->process.output();
  EXPECT_TRUE(b_->process.waitForOutput("******" + uuid_ + " download verified", 10000)) << b_->process.output();
  EXPECT_TRUE(b_->process.waitForOutput("******" + uuid_ + " added as dynamic seed", 10000)) << b_->process.output();
  const std::string moved = b_->share + uuid_ + "/";
  ASSERT_NO_FATAL_FAILURE(expectMembers(moved));
  // The link file names every member in the package's new folder with its length.
  std::string expected = "saveTo=" + moved;
  for (const Member& m : kMembers) expected += " " + moved + m.name + ":" + std::to_string(m.length);
  EXPECT_EQ(ask(b_->process, "link " + uuid_, "link " + uuid_ + " "), expected);
  EXPECT_NE(b_->state(uuid_).find("integrated=1 task=3280 role=5 full=" + moved), std::string::npos);

  // Without A and without a member list, B's link file alone makes it the package's seed.
  EXPECT_EQ(a_->process.stop(), 0);
  EXPECT_EQ(b_->process.stop(), 0);
  ASSERT_TRUE(b_->start()) << b_->process.output();
  ASSERT_NO_FATAL_FAILURE(serveWhenIntegrated(*b_, moved));
  c_.reset(node(3));
  ASSERT_NO_FATAL_FAILURE(startDownload(*c_, true));
  const std::string fromB = c_->waitState(uuid_, "task=3280", 60000);
  ASSERT_NE(fromB.find("task=3280"), std::string::npos) << fromB << "\n" << c_->process.output();
  expectMembers(c_->share + uuid_ + "/");
}

// A finish whose data cannot become a seed ends its task with a failure
// code and the reason, never with "download OK", and the data stays where
// it lay. Case n: downloadedBefore: B's task of an earlier download was
// removed and its package folder kept, so the new download cannot move
// there; tallpack false: the source does not say that it is a package, so
// it is taken for a media stream, which never becomes ready to seed.
void DistMultiFileNodesTest::expectFailedFinish(int n, bool tallpack, bool downloadedBefore,
                                                const std::string& reason) {
  ASSERT_NO_FATAL_FAILURE(saveSeedFile(tallpack));
  ASSERT_NO_FATAL_FAILURE(startRs(n));
  a_.reset(node(1));
  b_.reset(node(2));
  ASSERT_NO_FATAL_FAILURE(startSeed(*a_));
  ASSERT_NO_FATAL_FAILURE(serveWhenIntegrated(*a_, a_->share + uuid_ + "/"));
  const std::string folder = b_->share + uuid_ + "/";
  ASSERT_NO_FATAL_FAILURE(startDownload(*b_, true));
  size_t from = 0;
  if (downloadedBefore) {
    const std::string done = b_->waitState(uuid_, "task=3280", 60000);
    ASSERT_NE(done.find("task=3280"), std::string::npos) << done << "\n" << b_->process.output();
    ASSERT_EQ(ask(b_->process, "remove " + uuid_, "remove " + uuid_ + " "), "0");
    ASSERT_NO_FATAL_FAILURE(expectMembers(folder));
    from = b_->process.output().size();
    ASSERT_EQ(ask(b_->process, "download " + uuid_, "download " + uuid_ + " "), "0") << b_->process.output();
  }
  const std::string failed = "******" + uuid_ + " download not seeded: " + reason;
  EXPECT_TRUE(b_->process.waitForOutput(failed, 60000)) << b_->process.output();
  EXPECT_TRUE(b_->process.waitForOutput("state:3/3275", 10000)) << b_->process.output();
  const std::string out = b_->process.output().substr(from);
  EXPECT_EQ(out.find("3280"), std::string::npos) << out;
  EXPECT_EQ(out.find("download OK"), std::string::npos) << out;
  EXPECT_NE(b_->state(uuid_).find("task=-1"), std::string::npos);
  expectMembers(folder);
}

TEST_F(DistMultiFileNodesTest, ASecondDownloadIntoTheKeptPackageFolderEndsItsTaskWithTheReason) {
  expectFailedFinish(1, true, true, "failed to move ");
}

TEST_F(DistMultiFileNodesTest, APackageWhoseSourceIsNoSeedEndsItsTaskWithTheReason) {
  expectFailedFinish(2, false, false, "not added as a seed");
}

}  // namespace
