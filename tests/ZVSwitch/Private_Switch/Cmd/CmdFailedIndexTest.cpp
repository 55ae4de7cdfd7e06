#include "Private_Switch/Cmd/CmdFailedIndex.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/Ground/PackedIndex.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "common/CommandBlock.h"
#include "common/PackageSource.h"
#include "common/PeerLinkWorld.h"
#include "common/RecordingParts.h"
#include "common/StubTransport.h"

using P2P::Switch::CmdFailedIndex;
using P2P::Switch::FloodLinkRelation;

namespace {

const char* const SRC = "53fa11edfa11edfa11edfa11edfa11edfa11ed00";

// 1-based piece starts of a 4 KiB step, from the first piece on.
const std::vector<uint64_t> FAILED = {1, 4097, 8193, 40961, 4096ull * 70000 + 1};

class CmdFailedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.reset(new zvtest::PeerLinkWorld());
    ASSERT_TRUE(world->ok);
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    P2P::Network::Source source;
    zvtest::fillPackageSource(source, SRC);
    sp.reset(new zvtest::PeerSourcePoint(SRC, 4, source));
    cmdLink = world->link(1);
    dataLinks = world->links(2, 2);
    ASSERT_EQ(FloodLinkRelation::instance()->bindCmdDataLink(cmdLink->getIdentity(), dataLinks, SRC, false), 0);
  }
  void TearDown() override {
    sp.reset();
    P2P::Network::CommandFactory::destroyFactory();
    world.reset();
  }

  // The report as it arrives: through the wire and the factory.
  static CmdFailedIndex* received(uint32_t dataLink, const std::vector<uint64_t>& indexes) {
    CmdFailedIndex sent;
    sent.setFailType(0);
    EXPECT_EQ(sent.setPISet(dataLink, 4, indexes), 0);
    P2P::Network::Command* copy = zvtest::wireCopy(sent);
    CmdFailedIndex* cmd = dynamic_cast<CmdFailedIndex*>(copy);
    EXPECT_NE(cmd, nullptr);
    if (cmd == nullptr && copy != nullptr) copy->release();
    return cmd;
  }

  std::unique_ptr<zvtest::PeerLinkWorld> world;
  std::unique_ptr<zvtest::PeerSourcePoint> sp;
  zvtest::TestLink* cmdLink = nullptr;
  std::vector<uint32_t> dataLinks;
};

}  // namespace

// The packed list comes back as it was packed: base 0 and 1-based piece
// starts, the data link's id beside it.
TEST_F(CmdFailedIndexTest, TheListTravelsUnchanged) {
  CmdFailedIndex* cmd = received(dataLinks[1], FAILED);
  ASSERT_NE(cmd, nullptr);
  std::vector<uint64_t> indexes;
  EXPECT_EQ(cmd->getPISet(indexes), dataLinks[1]);
  EXPECT_EQ(indexes, FAILED);
  EXPECT_EQ(cmd->getFailType(), 0);
  cmd->release();

  CmdFailedIndex empty;
  indexes.assign(1, 9);
  EXPECT_EQ(empty.getPISet(indexes), 0u);
  EXPECT_TRUE(indexes.empty());
  // More than a list may hold is refused and leaves the field alone.
  EXPECT_EQ(empty.setPISet(5, 4, std::vector<uint64_t>(256, 1)), -1);
  EXPECT_EQ(empty.getPISet(indexes), 0u);
}

// Where a report comes from decides whether the data-download part hears it.
TEST_F(CmdFailedIndexTest, OnlyThePeerOfTheDataLinkIsHeard) {
  zvtest::TestLink* otherCmd = world->link(10);
  const std::vector<uint32_t> otherData = world->links(11, 1);
  ASSERT_EQ(FloodLinkRelation::instance()->bindCmdDataLink(otherCmd->getIdentity(), otherData, SRC, false), 0);
  zvtest::TestLink* unbound = world->link(20);
  zvtest::StubTransport notALink;
  struct Case {
    const char* name;
    P2P::Network::TransportLayer* from;
    uint32_t dataLink;
    int rc;
  } cases[] = {
      {"not a peer link", &notALink, dataLinks[0], -1},
      {"a link that serves no source", unbound, dataLinks[0], -1},
      {"another command link's data link", cmdLink, otherData[0], -1},
      {"a data link that is not bound", cmdLink, unbound->getIdentity(), -1},
      {"its own data link", cmdLink, dataLinks[0], 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp->log.clear();
    CmdFailedIndex* cmd = received(c.dataLink, FAILED);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->do_request(c.from, nullptr), c.rc);
    cmd->release();
    std::vector<std::string> expected;
    if (c.rc == 1)
      expected.push_back("failedIndexes cmd " + std::to_string(cmdLink->getIdentity()) + " data " +
                         std::to_string(c.dataLink) + " indexes " + zvtest::indexList(FAILED));
    EXPECT_EQ(sp->log.texts(), expected);
  }
}

// A list that does not read (a byte past its end, a bad width) is dropped.
TEST_F(CmdFailedIndexTest, AListThatDoesNotReadIsDropped) {
  ACE_Message_Block good(64);
  ASSERT_EQ(P2P::Switch::wrapPackedIndexList(4, dataLinks[0], FAILED, good), 0);
  std::string bytes(good.rd_ptr(), good.length());
  std::string longer = bytes + "x";
  std::string badWidth = bytes;
  badWidth[6] = 3;
  for (const std::string* b : {&longer, &badWidth}) {
    ACE_Message_Block block(b->size() + 1);
    block.copy(b->data(), b->size());
    CmdFailedIndex sent;
    sent.setFailType(0);
    sent.setPISet(&block);
    P2P::Network::Command* copy = zvtest::wireCopy(sent);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->do_request(cmdLink, nullptr), -1);
    copy->release();
  }
  EXPECT_TRUE(sp->log.texts().empty());
}
