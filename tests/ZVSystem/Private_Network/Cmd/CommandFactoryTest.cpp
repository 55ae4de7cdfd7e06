/*
 * Exercises the static registry that maps a prefix and id to a factory, and the decoding that
 * starts from it. A Plain command carries nothing but its header, and a Factory builds Plains for
 * a list of ids while recording its calls, so the tests can see what the registry hands on.
 * encode() makes a block from a Plain, and CommandFactory::decoded reads it, finds the factory and
 * lets it build the command. A registered factory belongs to the registry, which deletes it in
 * destroyFactory, while a refused one stays with its caller. The registry is static and outlives
 * each test, so TearDown empties it before the system shuts down.
 */
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/XMLNode.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

// A header-only command of any prefix and id.
class Plain : public Command {
 public:
  Plain(CmdID_Prefix prefix, uint16_t id) { setCommandID(prefix, id); }
  std::string comments() override { return "Plain"; }
  // Zero agrees with encoded_subclass, which writes no body values.
  uint16_t getChild() override { return 0; }
  void encoded_subclass(XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return true; }
};

// Makes a Plain for the ids it knows, the way a family factory does, and
// notes what it was called with.
class Factory : public CommandFactory {
 public:
  // The counter belongs to the test and must outlive the factory, whose destructor increments it.
  // Null means that nobody counts.
  explicit Factory(std::vector<uint16_t> known, std::atomic<int>* deaths = nullptr)
      : known_(std::move(known)), deaths_(deaths) {}
  ~Factory() override {
    if (deaths_ != nullptr) ++*deaths_;
  }
  // Returns a command whose single reference passes to the caller, or null. The call is recorded
  // before the id is looked at, so refused ids count too.
  Command* decoded(std::vector<XMLNode*>& nodes, CmdID_Prefix prefix, uint16_t id) override {
    calls++;
    lastPrefix = prefix;
    lastNodes = nodes.size();
    for (uint16_t k : known_) {
      if (k != id) continue;
      Plain* cmd = new Plain(prefix, id);
      if (cmd->decoded(nodes)) return cmd;
      // Drops the only reference, which ends the half-read command. No error code is set on this
      // path, unlike for an unknown id below.
      cmd->release();
      return nullptr;
    }
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 35);
    return nullptr;
  }

  int calls = 0;
  // Stays -1 until the first call, so it can't be mistaken for a prefix that was passed in.
  int lastPrefix = -1;
  size_t lastNodes = 0;

 private:
  std::vector<uint16_t> known_;
  std::atomic<int>* deaths_;
};

// Returns a new block that the caller must release. The command is needed only while it is being
// encoded.
ACE_Message_Block* encode(CmdID_Prefix prefix, uint16_t id, uint8_t type, uint32_t requestId) {
  Plain* cmd = new Plain(prefix, id);
  cmd->setType(type);
  cmd->setRequestID(requestId);
  ACE_Message_Block* mb = new ACE_Message_Block(64);
  // An ASSERT would not compile here, because it returns without a value and this function returns
  // a pointer.
  EXPECT_TRUE(cmd->encoded(mb));
  cmd->release();
  return mb;
}

class CommandFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override {
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
};

}  // namespace

TEST_F(CommandFactoryTest, FirstRegistrationOfAKeyStays) {
  Factory* first = new Factory({5});
  Factory* second = new Factory({5});
  // The results tell three outcomes apart: 0 for a new entry, 1 for a key that is already taken,
  // -1 for a null factory.
  EXPECT_EQ(CommandFactory::registerFactory(CMD_PRE_SWITCH, 5, first), 0);
  EXPECT_EQ(CommandFactory::registerFactory(CMD_PRE_SWITCH, 5, second), 1);
  EXPECT_EQ(CommandFactory::registerFactory(CMD_PRE_SWITCH, 6, nullptr), -1);
  EXPECT_EQ(CommandFactory::find(CMD_PRE_SWITCH, 5), first);
  delete second;  // entered nowhere: still ours
}

TEST_F(CommandFactoryTest, FindIsByPrefixAndId) {
  // The empty id lists do no harm, since these factories are looked up but never asked to decode.
  Factory* net = new Factory({});
  Factory* sw = new Factory({});
  CommandFactory::registerFactory(CMD_PRE_NETWORK, 7, net);
  CommandFactory::registerFactory(CMD_PRE_SWITCH, 7, sw);
  struct Case {
    CmdID_Prefix prefix;
    uint16_t id;
    CommandFactory* want;
  };
  // Id 7 exists under two prefixes with different factories, so a lookup by id alone would fail
  // the first or second row. The other rows miss by id or by prefix.
  const Case cases[] = {{CMD_PRE_NETWORK, 7, net}, {CMD_PRE_SWITCH, 7, sw}, {CMD_PRE_NETWORK, 8, nullptr},
                        {CMD_PRE_SERVER, 7, nullptr}, {CMD_PRE_NONE, 7, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.prefix) + "/" + std::to_string(c.id));
    // A fresh capture for each row keeps the message of one failed lookup from satisfying the
    // check of the next.
    zvtest::LogCapture log;
    EXPECT_EQ(CommandFactory::find(c.prefix, c.id), c.want);
    if (c.want == nullptr) {
      const std::string want = "[CommandFactory::registerFactory]Can't find the command factory. idPre = " +
                               std::to_string(c.prefix) + " cmdID = " + std::to_string(c.id) + " \n";
      EXPECT_NE(log.text().find(want), std::string::npos) << log.text();
    }
  }
}

TEST_F(CommandFactoryTest, TableFormRegistersSchemaAndEveryGroupsCommand) {
  const ProtoField fields[] = {{61000, PROTO_UINT16}, {61001, PROTO_UINT64}};
  // Command 40 has one group for requests and one for responses, both with version 2013, while
  // command 41 has a single group for both directions. Three groups therefore lead to only two
  // registry keys.
  const ProtoPara groups[] = {
      {40, ProtoPara::DIRECTION_REQUEST, 1, {61000}, 0, 2013},
      {40, ProtoPara::DIRECTION_RESPONSE, 1, {61001}, 0, 2013},
      {41, ProtoPara::DIRECTION_BOTH, 1, {61000, 61001}, 0, 2012},
  };
  Factory* f = new Factory({40, 41});
  // The numbers 2 and 3 are the lengths of the two tables and must follow them when rows are
  // added.
  ASSERT_EQ(CommandFactory::registerFactory(CMD_PRE_SERVER, fields, 2, groups, 3, f), 0);
  EXPECT_EQ(CommandFactory::find(CMD_PRE_SERVER, 40), f);
  EXPECT_EQ(CommandFactory::find(CMD_PRE_SERVER, 41), f);
  EXPECT_EQ(CommandFactory::find(CMD_PRE_SERVER, 42), nullptr);
  ProtoUtil* util = ProtoUtil::instance();
  // The same call also fills the ProtoUtil singleton, where field types and command versions are
  // kept by prefix.
  EXPECT_EQ(util->getTID(CMD_PRE_SERVER, 61000), PROTO_UINT16);
  EXPECT_EQ(util->getTID(CMD_PRE_SERVER, 61001), PROTO_UINT64);
  EXPECT_EQ(util->getCmdProtoVer(CMD_PRE_SERVER, 40), 2013);
  EXPECT_EQ(util->getCmdProtoVer(CMD_PRE_SERVER, 41), 2012);
  // The command type selects the group by direction, so the response group of command 40 must be
  // found separately from its request group.
  ASSERT_NE(util->getProtoPara(CMD_PRE_SERVER, 40, Command::TYPE_RESPONSE), nullptr);

  // A null field table with a count of 1 is refused, and so is a null factory with valid tables.
  EXPECT_EQ(CommandFactory::registerFactory(CMD_PRE_SERVER, nullptr, 1, groups, 3, f), -1);
  EXPECT_EQ(CommandFactory::registerFactory(CMD_PRE_SERVER, fields, 2, groups, 3, nullptr), -1);
}

// A factory under several keys is deleted once; afterwards nothing is found.
TEST_F(CommandFactoryTest, DestroyDeletesEachFactoryOnce) {
  std::atomic<int> deaths{0};
  Factory* shared = new Factory({}, &deaths);
  Factory* alone = new Factory({}, &deaths);
  for (uint16_t id = 1; id <= 5; ++id) CommandFactory::registerFactory(CMD_PRE_SWITCH, id, shared);
  CommandFactory::registerFactory(CMD_PRE_SECURITY, 1, alone);
  CommandFactory::destroyFactory();
  // Five keys share one factory and a sixth has its own. Deleting once per key would destroy the
  // shared one repeatedly, so exactly 2 deaths are expected.
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(CommandFactory::find(CMD_PRE_SWITCH, 1), nullptr);
  EXPECT_EQ(CommandFactory::find(CMD_PRE_SECURITY, 1), nullptr);
  CommandFactory::destroyFactory();  // empty: nothing happens
  EXPECT_EQ(deaths, 2);
}

TEST_F(CommandFactoryTest, DecodedHandsTheBlockToTheFamilyFactory) {
  Factory* f = new Factory({100});
  CommandFactory::registerFactory(CMD_PRE_SWITCH, 100, f);
  ACE_Message_Block* mb = encode(CMD_PRE_SWITCH, 100, Command::TYPE_RESPONSE, 77);
  Command* cmd = CommandFactory::decoded(mb);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(f->calls, 1);
  EXPECT_EQ(f->lastPrefix, CMD_PRE_SWITCH);
  // A Plain adds no body, so these 4 nodes are the header alone.
  EXPECT_EQ(f->lastNodes, 4u);
  EXPECT_EQ(cmd->getIDPre(), CMD_PRE_SWITCH);
  EXPECT_EQ(cmd->getCommandID(), 100);
  EXPECT_EQ(cmd->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(cmd->getRequestID(), 77u);
  // The caller holds the only reference, so the release() below ends the command.
  EXPECT_EQ(cmd->ref_count(), 1);
  EXPECT_EQ(mb->length(), 0u);  // consumed
  cmd->release();
  mb->release();
}

TEST_F(CommandFactoryTest, DecodedRefusals) {
  Factory* f = new Factory({100});
  CommandFactory::registerFactory(CMD_PRE_SWITCH, 100, f);
  CommandFactory::registerFactory(CMD_PRE_SWITCH, 101, f);  // registered, but the family does not know it

  struct Case {
    const char* name;
    std::string bytes;
    // A negative type means that the error code is not checked for that row, just as a null log
    // means that the log is not.
    int errorType;
    int errorCode;
    const char* log;
  };
  // Takes over the block and releases it. The length is passed because the bytes may contain
  // zeros, which would end a plain C string early.
  auto bytesOf = [](ACE_Message_Block* mb) {
    std::string s(mb->rd_ptr(), mb->length());
    mb->release();
    return s;
  };
  const std::string good = bytesOf(encode(CMD_PRE_SWITCH, 100, 1, 1));
  // Two rows cut the good block: without its last 2 bytes it is logged as an error package, while
  // its first 9 bytes alone end in error 10. Error 35 covers both a key missing from the registry
  // and an id that the factory found there does not know.
  const Case cases[] = {
      {"empty block", "", 20, 10, nullptr},
      {"unregistered prefix and id", bytesOf(encode(CMD_PRE_SERVER, 100, 1, 1)), 20, 35,
       "[CommandFactory::decoded] Can't find Command Factory for command : idpre 4 id 100\n"},
      {"unknown to the family", bytesOf(encode(CMD_PRE_SWITCH, 101, 1, 1)), 20, 35, nullptr},
      {"truncated package", good.substr(0, good.size() - 2), -1, -1, "[CommandFactory::decoded]A error package."},
      {"header too short", good.substr(0, 9), 20, 10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra byte keeps the size above zero for the empty row.
    ACE_Message_Block* mb = new ACE_Message_Block(c.bytes.size() + 1);
    mb->copy(c.bytes.data(), c.bytes.size());
    ErrorCode::setLastErrorCode(0, 0);
    zvtest::LogCapture log;
    EXPECT_EQ(CommandFactory::decoded(mb), nullptr);
    if (c.errorType >= 0) {
      EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), c.errorType);
      EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), c.errorCode);
    }
    if (c.log != nullptr) {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
    // The block remains the test's to release after a refusal, as it does after a successful
    // decode.
    mb->release();
  }
  // A null block is refused with a null result, like the malformed ones.
  EXPECT_EQ(CommandFactory::decoded(nullptr), nullptr);
}
