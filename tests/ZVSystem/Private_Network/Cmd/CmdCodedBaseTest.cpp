#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ZVSystem.h"

#include "common/CommandBlock.h"
#include "common/LogCapture.h"
#include "common/StubTransport.h"
#include "common/Family1Values.h"

using namespace P2P::Network;

namespace {

using zvtest::LogCapture;

// A coded command of any prefix and id, as a family factory would create it.
class Coded : public CmdCodedBase {
 public:
  Coded(CmdID_Prefix prefix, uint16_t id, uint8_t type) {
    setCommandID(prefix, id);
    setType(type);
  }
  Coded(const Coded& other) : CmdCodedBase(other) {}
  ProtoTable& table() { return getProtoTable(PROTO_PARA_RESPONSE); }
};

class UdpTransport : public zvtest::StubTransport {
 public:
  UdpTransport() : StubTransport(TYPE_UDP) {}
};

const std::vector<uint16_t> kGroup = zvtest::family1Group();

ProtoAny* valueAt(size_t i) { return zvtest::family1Value(i); }

// A received block as a peer of version `ver` writes it: the header of
// (prefix, id), then `announced` as a group count (none when negative) and
// `written` values.
class Packet {
 public:
  Packet(uint8_t prefix, uint16_t id, uint16_t ver, uint8_t type, int announced, size_t written) {
    XMLProtocolOutput out;
    zvtest::writeCommandHeader(out, prefix, id, ver, type, 7, 2);
    zvtest::writeFamily1Group(out, announced, written);
    in_.reset(new XMLProtocolInput(out.getMB()));
  }
  std::vector<XMLNode*>& nodes() { return in_->getNodeList(); }

 private:
  std::unique_ptr<XMLProtocolInput> in_;
};

std::vector<Proto_Addr> g_latest;
int latestRS(std::vector<Proto_Addr>& out) {
  out = g_latest;
  return out.empty() ? -1 : 0;
}

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  EXPECT_EQ(a.setAddr(text), 0);
  return a;
}

std::vector<std::string> texts(const std::vector<Proto_Addr>& v) {
  std::vector<std::string> out;
  for (const Proto_Addr& a : v) out.push_back(a.getAddrStr());
  return out;
}

class CmdCodedBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ProtoUtil* util = ProtoUtil::instance();
    ASSERT_NE(util, nullptr);
    util->registerTID(1, PROTO_FIELDS_FAMILY1, PROTO_FIELDS_FAMILY1_COUNT);
    util->registerProtoPara(1, PROTO_PARAS_FAMILY1, PROTO_PARAS_FAMILY1_COUNT);
    g_latest = {addr("127.0.0.9:8000:8001")};
  }
  void TearDown() override {
    CmdCodedBase::setLatestRSProvider(nullptr);
    P2P::System::ZVSystem::fini();
  }
};

}  // namespace

TEST_F(CmdCodedBaseTest, CommandNineRoundTrip) {
  Coded* cmd = new Coded(CMD_PRE_NETWORK, 9, Command::TYPE_REQUEST);
  EXPECT_EQ(cmd->getProtoVer(), 2012);
  EXPECT_EQ(cmd->getChild(), 2);
  EXPECT_EQ(cmd->comments(), "IDPre:1 ID:9 Type:1");
  cmd->setRequestID(7);
  for (size_t i = 0; i < kGroup.size(); ++i) cmd->table().setField(kGroup[i], valueAt(i));

  ACE_Message_Block* mb = new ACE_Message_Block(128);
  ASSERT_TRUE(cmd->encoded(mb));
  // 63 05 | 09 04 | 62 DC 07 | 6E 01 | 64 07 00 00 00 | 6E 06 | values
  const std::string bytes(mb->rd_ptr(), 16);
  EXPECT_EQ(bytes, std::string("\x63\x05\x09\x04\x62\xDC\x07\x6E\x01\x64\x07\x00\x00\x00\x6E\x06", 16));
  {
    XMLProtocolInput in(mb);
    Coded* back = new Coded(CMD_PRE_NETWORK, 9, 0);
    ASSERT_TRUE(back->decoded(in.getNodeList()));
    EXPECT_EQ(back->getType(), 1);
    // A copy keeps its own table, alive after its source is gone.
    Coded* copy = new Coded(*back);
    back->release();
    EXPECT_EQ(copy->table().getFieldSize(), 6u);
    EXPECT_EQ(copy->table().getField(60025)->getUINT32(), 0xA1B2C3D4u);
    EXPECT_EQ(copy->table().getField(60043)->getUINT16(), 4321);
    EXPECT_EQ(copy->table().getField(60081)->getSTR(), "127.0.0.1:80:81");
    copy->release();
  }
  mb->release();
  cmd->release();
}

TEST_F(CmdCodedBaseTest, UnsetFieldRefusesTheEncoding) {
  Coded* cmd = new Coded(CMD_PRE_NETWORK, 9, Command::TYPE_REQUEST);
  for (size_t i = 0; i < 5; ++i) cmd->table().setField(kGroup[i], valueAt(i));
  ACE_Message_Block* mb = new ACE_Message_Block(128);
  LogCapture log;
  EXPECT_FALSE(cmd->encoded(mb));
  mb->release();
  cmd->release();
}

// What a received coded command is accepted with, by the sender's version
// against the local one: 2012 for command 9 (one group), 2011 for command 8 (none).
TEST_F(CmdCodedBaseTest, BodyToleranceBySenderVersion) {
  struct Case {
    uint16_t id;
    uint16_t senderVer;
    int announced;  // -1: no body at all
    size_t written;
    bool accepted;
    uint32_t fields;
    const char* log;
  };
  const Case cases[] = {
      // Without body: only an older sender may leave it out.
      {9, 2011, -1, 0, true, 0, nullptr},
      {9, 2012, -1, 0, false, 0, "[CmdCodedBase::decoded_subclass]IdPre:1 Cmd:9 No data\n"},
      {9, 2013, -1, 0, false, 0, "[CmdCodedBase::decoded_subclass]IdPre:1 Cmd:9 No data\n"},
      // A shorter group from an older sender; the same from the local version is malformed.
      {9, 2011, 6, 4, true, 4, nullptr},
      {9, 2012, 6, 4, false, 0, "IdPre:1, Cmd:9, type:1, fidSize:6, i:1 talbe.decoded error."},
      // A newer sender's longer group: six fields read, the rest ignored.
      {9, 2013, 8, 8, true, 6, nullptr},
      {9, 2010, 6, 6, false, 0, "proto version:2010 not support!"},
      // No groups: no body is always fine; a body only from a newer sender.
      {8, 2011, -1, 0, true, 0, nullptr},
      {8, 2010, -1, 0, true, 0, nullptr},
      {8, 2012, 1, 1, true, 0, nullptr},
      {8, 2011, 1, 1, false, 0, "[CmdCodedBase::decoded_subclass]IdPre:1 Cmd:8 No para size\n"},
      {8, 2010, 1, 1, false, 0, "No para size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << ", sender " << c.senderVer << ", announced " << c.announced
                                    << ", written " << c.written);
    Packet packet(1, c.id, c.senderVer, Command::TYPE_REQUEST, c.announced, c.written);
    Coded* cmd = new Coded(CMD_PRE_NETWORK, c.id, 0);
    LogCapture log;
    EXPECT_EQ(cmd->decoded(packet.nodes()), c.accepted);
    EXPECT_EQ(cmd->getProtoVer(), c.senderVer);
    if (c.accepted)
      EXPECT_EQ(cmd->table().getFieldSize(), c.fields);
    else
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    cmd->release();
  }
}

// A request whose byte field carries no bytes (a request without a token)
// still travels, and the field reads back as an empty block; a field never
// set still stops the encoding.
TEST_F(CmdCodedBaseTest, EmptyByteFieldTravelsAndReadsBackEmpty) {
  const uint16_t kToken = 61001;
  const ProtoField fields[] = {{kToken, PROTO_BYTES}};
  ProtoUtil::instance()->registerTID(3, fields, 1);
  const ProtoPara rows[] = {{101, ProtoPara::DIRECTION_REQUEST, 1, {60025, kToken}, 0, 2012}};
  ProtoUtil::instance()->registerProtoPara(3, rows, 1);

  Coded* cmd = new Coded(CMD_PRE_SWITCH, 101, Command::TYPE_REQUEST);
  cmd->table().setField(60025, valueAt(1));
  ACE_Message_Block empty(16);
  cmd->table().setField(kToken, new ProtoAny(&empty));
  ACE_Message_Block* mb = new ACE_Message_Block(128);
  ASSERT_TRUE(cmd->encoded(mb));
  // The body ends with the empty byte node: flag 6C, length 0.
  ASSERT_GE(mb->length(), 2u);
  EXPECT_EQ(std::string(mb->wr_ptr() - 2, 2), std::string("\x6C\x00", 2));
  {
    XMLProtocolInput in(mb);
    ASSERT_TRUE(in.goodbit());
    Coded* back = new Coded(CMD_PRE_SWITCH, 101, 0);
    ASSERT_TRUE(back->decoded(in.getNodeList()));
    EXPECT_EQ(back->table().getField(60025)->getUINT32(), 0xA1B2C3D4u);
    ProtoAny* token = back->table().getField(kToken);
    ASSERT_NE(token, nullptr);
    ACE_Message_Block* bytes = token->getMB();
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->length(), 0u);
    bytes->release();
    // Forwarded as received, it is written again.
    ACE_Message_Block* again = new ACE_Message_Block(128);
    EXPECT_TRUE(back->encoded(again));
    again->release();
    back->release();
  }
  mb->release();

  Coded* unset = new Coded(CMD_PRE_SWITCH, 101, Command::TYPE_REQUEST);
  unset->table().setField(60025, valueAt(1));
  ACE_Message_Block* refused = new ACE_Message_Block(128);
  LogCapture log;
  EXPECT_FALSE(unset->encoded(refused));
  EXPECT_NE(log.text().find("field 61001 is not set"), std::string::npos) << log.text();
  refused->release();
  unset->release();
  cmd->release();
}

TEST_F(CmdCodedBaseTest, ResponsesUseTheResponseGroups) {
  const ProtoPara rows[] = {
      {100, ProtoPara::DIRECTION_REQUEST, 1, {60042, 60025}, 0, 2012},
      {100, ProtoPara::DIRECTION_RESPONSE, 1, {60043}, 0, 2012},
  };
  ProtoUtil::instance()->registerProtoPara(3, rows, 2);
  Coded* request = new Coded(CMD_PRE_SWITCH, 100, Command::TYPE_REQUEST);
  Coded* response = new Coded(CMD_PRE_SWITCH, 100, Command::TYPE_RESPONSE);
  request->table().setField(60042, valueAt(0));
  request->table().setField(60025, valueAt(1));
  response->table().setField(60043, valueAt(4));
  for (Coded* cmd : {request, response}) {
    ACE_Message_Block* mb = new ACE_Message_Block(128);
    ASSERT_TRUE(cmd->encoded(mb));
    {
      XMLProtocolInput in(mb);
      EXPECT_EQ(in.getNodeList().size(), 4u + 1 + cmd->table().getFieldSize());
      Coded* back = new Coded(CMD_PRE_SWITCH, 100, 0);
      ASSERT_TRUE(back->decoded(in.getNodeList()));
      EXPECT_EQ(back->table().getFieldSize(), cmd->table().getFieldSize());
      back->release();
    }
    mb->release();
    cmd->release();
  }
}

TEST_F(CmdCodedBaseTest, RSListFromTheFieldOrTheLatestList) {
  CmdCodedBase::setLatestRSProvider(&latestRS);
  const std::vector<std::string> latest = {"127.0.0.9:8000:8001"};
  struct Case {
    uint16_t minVer;
    const char* text;  // null: field absent
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {2012, "127.0.0.1:10:11;127.0.0.2:12:13 127.0.0.3:1:2", {"127.0.0.1:10:11", "127.0.0.2:12:13", "127.0.0.3:1:2"}},
      {2012, ";127.0.0.1:10:11;;junk;", {"127.0.0.1:10:11"}},
      {2013, "127.0.0.1:10:11", latest},  // the command is older than asked
      {2012, nullptr, latest},
      {2012, "", latest},
      {2012, "junk; :1:2", latest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(absent)");
    Coded* cmd = new Coded(CMD_PRE_NETWORK, 9, 1);
    if (c.text != nullptr) cmd->table().setField(60081, new ProtoAny(c.text, false));
    std::vector<Proto_Addr> out;
    cmd->getRSVec(60081, c.minVer, out);
    EXPECT_EQ(texts(out), c.expected);
    // The field can be read again.
    std::vector<Proto_Addr> again;
    cmd->getRSVec(60081, c.minVer, again);
    EXPECT_EQ(texts(again), c.expected);
    cmd->release();
  }

  CmdCodedBase::setLatestRSProvider(nullptr);
  Coded* cmd = new Coded(CMD_PRE_NETWORK, 9, 1);
  std::vector<Proto_Addr> out;
  cmd->getRSVec(60081, 2012, out);
  EXPECT_TRUE(out.empty());  // no controller yet: nothing to fill in
  cmd->release();
}

TEST_F(CmdCodedBaseTest, SetRSVecWritesTheListAsText) {
  Coded* cmd = new Coded(CMD_PRE_NETWORK, 9, 1);
  std::vector<Proto_Addr> rs = {addr("127.0.0.1:10:11"), addr("127.0.0.2:12:13")};
  cmd->setRSVec(60081, rs);
  ProtoAny copy(*cmd->table().getField(60081));
  EXPECT_EQ(copy.getTid(), PROTO_STR);
  EXPECT_EQ(copy.getSTR(), "127.0.0.1:10:11;127.0.0.2:12:13");
  std::vector<Proto_Addr> out;
  cmd->getRSVec(60081, 2012, out);
  EXPECT_EQ(out, rs);
  cmd->release();
}

TEST_F(CmdCodedBaseTest, ResponseAndErrorOutcomes) {
  Coded* request = new Coded(CMD_PRE_NETWORK, 9, Command::TYPE_REQUEST);
  request->setRequestID(42);
  Coded* answer = new Coded(CMD_PRE_NETWORK, 9, Command::TYPE_ERROR_RESPONSE);
  EXPECT_EQ(request->do_response(answer, nullptr, nullptr), 1);
  EXPECT_EQ(request->getResponseCommand(), answer);
  EXPECT_EQ(request->getResponseState(), 3);
  EXPECT_EQ(answer->ref_count(), 2);
  answer->release();
  request->release();  // drops the answer's last reference too (ASan checks)

  struct Case {
    bool withAddr;
    bool withTransport;
    const char* log;
  };
  const Case cases[] = {
      {false, false,
       "[FloodSPCmdCodedBase::do_error]Cmd IDPre:1 ID:9 Type:1 error, Request ID 42, peer:unk:0, tltype:0, errortype "
       "20"},
      {true, true,
       "[FloodSPCmdCodedBase::do_error]Cmd IDPre:1 ID:9 Type:1 error, Request ID 42, peer:127.0.0.5:4000, tltype:3, "
       "errortype 20"},
  };
  for (const Case& c : cases) {
    Coded* cmd = new Coded(CMD_PRE_NETWORK, 9, Command::TYPE_REQUEST);
    cmd->setRequestID(42);
    ACE_INET_Addr peer(4000, "127.0.0.5");
    UdpTransport tl;
    LogCapture log;
    EXPECT_EQ(cmd->do_error(20, c.withTransport ? &tl : nullptr, c.withAddr ? &peer : nullptr), 1);
    EXPECT_EQ(cmd->getResponseState(), 20);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    cmd->release();
  }
}

TEST_F(CmdCodedBaseTest, ChildCountFollowsTheGroups) {
  Coded* nine = new Coded(CMD_PRE_NETWORK, 9, Command::TYPE_RESPONSE);
  Coded* none = new Coded(CMD_PRE_NETWORK, 8, Command::TYPE_ONEWAY);
  EXPECT_EQ(nine->getChild(), 2);
  EXPECT_EQ(none->getChild(), 0);
  EXPECT_EQ(none->getProtoVer(), 2011);
  EXPECT_EQ(none->getTotalChild(), 3);
  ACE_Message_Block* mb = new ACE_Message_Block(32);
  ASSERT_TRUE(none->encoded(mb));
  EXPECT_EQ(mb->length(), 14u);  // header only
  mb->release();
  nine->release();
  none->release();
}
