/*
 * Checks that the factory of the CMD_PRE_NETWORK family turns wire data back into the right
 * command classes and refuses the rest. Each test starts with the system initialised and the
 * family registered, and ends by emptying the registry before the system shuts down. Input is
 * either a real command sent through zvtest::wireCopy or a header and leaves written by hand, so
 * that malformed bodies can be built as well. A refusal shows as a null result, and where the
 * error code is checked it is first reset to 0, 0 so that an old value can't pass for a new one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCreateLink.h"
#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/CmdNoPara.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/LogCapture.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

// Commands are reference counted, so the owner gives up its reference with release() instead of
// delete.
typedef std::unique_ptr<Command, void (*)(Command*)> Held;
// Takes over the caller's reference. Null is accepted, so a refused decode can be held and tested
// like any other result.
Held hold(Command* c) {
  return Held(c, [](Command* x) {
    if (x != nullptr) x->release();
  });
}

class CommandBasicFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    // If this assertion fails, gtest skips the test body but still runs TearDown.
    ASSERT_EQ(CommandBasicFactory::registerFamily(), 1);
  }
  void TearDown() override {
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
};

}  // namespace

TEST_F(CommandBasicFactoryTest, EveryIdOfTheFamilyHasTheFactory) {
  CommandFactory* factory = CommandFactory::find(CMD_PRE_NETWORK, 1);
  // The cast gives null both for a missing factory and for one of another class, so one check
  // covers both.
  ASSERT_NE(dynamic_cast<CommandBasicFactory*>(factory), nullptr);
  for (uint16_t id = 1; id <= 9; ++id) EXPECT_EQ(CommandFactory::find(CMD_PRE_NETWORK, id), factory) << id;
  // A second registration leaves the first factory in place and leaks nothing.
  EXPECT_EQ(CommandBasicFactory::registerFamily(), 1);
  EXPECT_EQ(CommandFactory::find(CMD_PRE_NETWORK, 9), factory);
}

// Nothing is set on these objects, so the test pins what a new command reports. The versions
// differ by class: 2011 for CmdResponseError, 2012 for CmdCreateP2PLink.
TEST_F(CommandBasicFactoryTest, VersionsAndTypesOfNewCommands) {
  CmdResponseError error;
  CmdResponseOK ok;
  CmdCreateLink link;
  CmdNoPara none;
  CmdCreateP2PLink p2p;
  EXPECT_EQ(error.getProtoVer(), 2011);
  EXPECT_EQ(ok.getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(ok.comments(), "Response OK");
  EXPECT_EQ(link.getType(), Command::TYPE_REQUEST);
  EXPECT_EQ(link.comments(), "CmdCreateLink");
  EXPECT_EQ(none.getType(), Command::TYPE_ONEWAY);
  EXPECT_EQ(none.getChild(), 0);
  // The text is made of header values: prefix 1, id 8 and type 4, the last being TYPE_ONEWAY as
  // checked above.
  EXPECT_EQ(none.comments(), "IDPre:1 ID:8 Type:4");
  EXPECT_EQ(none.do_request(nullptr, nullptr), 0);
  EXPECT_EQ(p2p.getProtoVer(), 2012);
  EXPECT_EQ(p2p.getType(), Command::TYPE_REQUEST);
}

TEST_F(CommandBasicFactoryTest, IdsWithoutAClassDecodeToNull) {
  for (uint16_t id : {10, 11}) {
    SCOPED_TRACE(id);
    XMLProtocolOutput out;
    zvtest::writeCommandHeader(out, 1, id, 2011, Command::TYPE_REQUEST, 5, 0);
    ErrorCode::setLastErrorCode(0, 0);
    // Declared outside the block because the capture ends with it, and the text is compared
    // afterwards.
    std::string logged;
    {
      zvtest::LogCapture log;
      XMLProtocolInput in(out.getMB());
      CommandBasicFactory factory;
      // Calling the factory directly skips the registry lookup, so the refusal and its log line
      // come from the factory itself.
      EXPECT_EQ(factory.decoded(in.getNodeList(), CMD_PRE_NETWORK, id), nullptr);
      logged = log.text();
    }
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 35);
    EXPECT_EQ(logged, "[CommandBasicFactory::decoded] Don't support this command pre 1 id " + std::to_string(id));
  }
  // Id 10 is no key of the registry at all.
  XMLProtocolOutput out;
  zvtest::writeCommandHeader(out, 1, 10, 2011, Command::TYPE_REQUEST, 5, 0);
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(CommandFactory::decoded(out.getMB()), nullptr);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 35);
  // Another family's prefix is not this factory's.
  XMLProtocolInput in(out.getMB());
  CommandBasicFactory factory;
  // Id 4 is registered under CMD_PRE_NETWORK, so the id alone would not explain a refusal.
  EXPECT_EQ(factory.decoded(in.getNodeList(), CMD_PRE_SWITCH, 4), nullptr);
}

// The fields of a command get different values, so two of them swapped on the way would show.
TEST_F(CommandBasicFactoryTest, RoundTrips) {
  CmdResponseOK ok;
  ok.setRequestID(3);
  Held okCopy = hold(zvtest::wireCopy(ok));
  // A matching header is not enough: the cast proves that the decoder built this very class.
  ASSERT_NE(dynamic_cast<CmdResponseOK*>(okCopy.get()), nullptr);
  EXPECT_EQ(okCopy->getRequestID(), 3u);

  CmdCreateLink link;
  link.setLinkType(2);
  link.setLiveType(7);
  Held linkCopy = hold(zvtest::wireCopy(link));
  auto* readLink = dynamic_cast<CmdCreateLink*>(linkCopy.get());
  ASSERT_NE(readLink, nullptr);
  EXPECT_EQ(readLink->getLinkType(), 2);
  EXPECT_EQ(readLink->getLiveType(), 7);

  CmdNoPara none;
  Held noneCopy = hold(zvtest::wireCopy(none));
  ASSERT_NE(dynamic_cast<CmdNoPara*>(noneCopy.get()), nullptr);
  EXPECT_EQ(noneCopy->getType(), Command::TYPE_ONEWAY);

  std::vector<Proto_Addr> rs(2);
  rs[0].setAddr("127.0.18.9:6666:6667");
  rs[1].setAddr("127.0.18.10:6666:6667");
  CmdCreateP2PLink p2p;
  p2p.setLinkType(3);
  // Four different bytes with the top bit set, so a wrong byte order or a narrowed value would not
  // compare equal.
  p2p.setLinkID(0xA1B2C3D4);
  p2p.setFirewall(0x11);
  p2p.setNATType(6);
  p2p.setSlot(4321);
  p2p.setRSVec(CmdCreateP2PLink::FIELD_RS, rs);
  Held p2pCopy = hold(zvtest::wireCopy(p2p));
  auto* read = dynamic_cast<CmdCreateP2PLink*>(p2pCopy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getLinkType(), 3);
  EXPECT_EQ(read->getLinkID(), 0xA1B2C3D4u);
  EXPECT_EQ(read->getFirewall(), 0x11);
  EXPECT_EQ(read->getNATType(), 6);
  EXPECT_EQ(read->getSlot(), 4321);
  std::vector<Proto_Addr> readRS;
  read->getRSVec(CmdCreateP2PLink::FIELD_RS, CmdCreateP2PLink::RS_VERSION, readRS);
  // This must stop the test on failure, since the next check indexes element 1.
  ASSERT_EQ(readRS.size(), 2u);
  EXPECT_STREQ(readRS[1].getAddrStr(), rs[1].getAddrStr());
}

TEST_F(CommandBasicFactoryTest, CreateLinkBodyNeedsTwoNamelessValues) {
  struct Case {
    const char* first;
    const char* second;
    int written;
    bool accepted;
  };
  // CmdLT is accepted as the name of the first leaf but not of the second, another name is
  // refused, and so are one leaf or none.
  const Case cases[] = {
      {nullptr, nullptr, 2, true}, {"CmdLT", nullptr, 2, true}, {"Other", nullptr, 2, false},
      {nullptr, "CmdLT", 2, false}, {nullptr, nullptr, 1, false}, {nullptr, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    XMLProtocolOutput out;
    // The last argument stays 2 in every row, also where only 1 or 0 leaves follow.
    zvtest::writeCommandHeader(out, 1, 3, 2011, Command::TYPE_REQUEST, 5, 2);
    const char* names[] = {c.first, c.second};
    for (int i = 0; i < c.written; ++i) {
      LeafNode n(names[i], XMLNode::TYPE_UINT8);
      // Leaf 0 holds 4 and leaf 1 holds 5, which is why an accepted command must report link type
      // 4 and live type 5.
      n.setValue_8(static_cast<uint8_t>(i + 4));
      out.setLeaf(n);
    }
    ErrorCode::setLastErrorCode(0, 0);
    Held cmd = hold(CommandFactory::decoded(out.getMB()));
    EXPECT_EQ(cmd.get() != nullptr, c.accepted) << c.written;
    if (cmd) {
      EXPECT_EQ(static_cast<CmdCreateLink*>(cmd.get())->getLinkType(), 4);
      EXPECT_EQ(static_cast<CmdCreateLink*>(cmd.get())->getLiveType(), 5);
    } else {
      // The error is 10 here, not the 35 of an id without a class: the id is known, but its body
      // does not fit.
      EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
    }
  }
}
