#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ProtoTable.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ZVSystem.h"

#include "common/LogCapture.h"
#include "common/Family1Values.h"

using namespace P2P::Network;

namespace {

using zvtest::LogCapture;

// The group of command 9 of family 1, and a value of the right type for each id.
std::vector<uint16_t> groupIds() { return zvtest::family1Group(); }

ProtoAny* valueAt(size_t i) { return zvtest::family1Value(i); }

// A group as a peer writes it: a count node that announces `announced`
// fields, then `written` values, parsed back into a node list.
class Wire {
 public:
  Wire(size_t announced, size_t written) {
    XMLProtocolOutput out;
    zvtest::writeFamily1Group(out, static_cast<int>(announced), written);
    in_.reset(new XMLProtocolInput(out.getMB()));
  }
  std::vector<XMLNode*>& nodes() { return in_->getNodeList(); }

 private:
  std::unique_ptr<XMLProtocolInput> in_;
};

class ProtoTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ProtoUtil* util = ProtoUtil::instance();
    ASSERT_NE(util, nullptr);
    util->registerTID(1, PROTO_FIELDS_FAMILY1, PROTO_FIELDS_FAMILY1_COUNT);
    util->registerProtoPara(1, PROTO_PARAS_FAMILY1, PROTO_PARAS_FAMILY1_COUNT);
  }
  void TearDown() override { P2P::System::ZVSystem::fini(); }

  // A received table of command 9 as the body reader sets it up.
  static void receivedFrom(ProtoTable& table, uint16_t senderVer) {
    table.setIdPre(1);
    table.setCmdID(9);
    table.setProtoVer(senderVer);
  }
};

}  // namespace

TEST_F(ProtoTableTest, SetFieldReplacesAndOwns) {
  ProtoTable table;
  EXPECT_EQ(table.getField(60042), nullptr);
  table.setField(60042, new ProtoAny(static_cast<uint8_t>(1)));
  table.setField(60042, new ProtoAny(static_cast<uint8_t>(2)));  // the first is deleted (ASan would see a leak)
  table.setField(60025, new ProtoAny(static_cast<uint32_t>(7)));
  EXPECT_EQ(table.getFieldSize(), 2u);
  ASSERT_NE(table.getField(60042), nullptr);
  EXPECT_EQ(table.getField(60042)->getUINT8(), 2);
  ProtoAny* same = table.getField(60025);
  table.setField(60025, same);  // filing a value again under its own id keeps it
  EXPECT_EQ(table.getField(60025), same);
  table.clear();
  EXPECT_EQ(table.getFieldSize(), 0u);
}

TEST_F(ProtoTableTest, CopiesHoldTheirOwnValues) {
  std::unique_ptr<ProtoTable> original(new ProtoTable);
  receivedFrom(*original, 2012);
  original->setField(60025, new ProtoAny(static_cast<uint32_t>(42)));
  ProtoTable copy(*original);
  ProtoTable assigned;
  assigned.setField(1, new ProtoAny(static_cast<uint8_t>(1)));
  assigned = *original;
  EXPECT_EQ(original->getField(60025)->getUINT32(), 42u);  // reading one does not consume the others
  original.reset();
  EXPECT_EQ(copy.getProtoVer(), 2012);
  EXPECT_EQ(copy.getIdPre(), 1);
  EXPECT_EQ(copy.getCmdID(), 9);
  EXPECT_EQ(copy.getField(60025)->getUINT32(), 42u);
  EXPECT_EQ(assigned.getFieldSize(), 1u);
  EXPECT_EQ(assigned.getField(60025)->getUINT32(), 42u);
}

TEST_F(ProtoTableTest, WritesTheCountThenEachValue) {
  ProtoTable table;
  std::vector<uint16_t> ids = groupIds();
  for (size_t i = 0; i < ids.size(); ++i) table.setField(ids[i], valueAt(i));
  XMLProtocolOutput out;
  table.encoded(out, ids);
  ASSERT_TRUE(out.goodbit());
  XMLProtocolInput in(out.getMB());
  std::vector<XMLNode*>& nodes = in.getNodeList();
  ASSERT_EQ(nodes.size(), 7u);
  EXPECT_EQ(nodes[0]->getType(), XMLNode::TYPE_UINT8);
  EXPECT_EQ(nodes[0]->getUINT8(), 6);
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(nodes[i]->getType(), XMLNode::TYPE_BYTE);

  ProtoTable back;
  receivedFrom(back, 2012);
  std::vector<XMLNode*>::iterator first = nodes.begin(), last = nodes.end();
  ASSERT_TRUE(back.decoded(first, last, ids));
  EXPECT_EQ(back.getField(60025)->getUINT32(), 0xA1B2C3D4u);
  EXPECT_EQ(back.getField(60043)->getUINT16(), 4321);
  EXPECT_EQ(back.getField(60081)->getSTR(), "127.0.0.1:80:81");
}

TEST_F(ProtoTableTest, MissingFieldWritesNothingAndFailsTheOutput) {
  ProtoTable table;
  std::vector<uint16_t> ids = groupIds();
  for (size_t i = 0; i + 1 < ids.size(); ++i) table.setField(ids[i], valueAt(i));
  table.setField(60081, new ProtoAny);  // set, but with no bytes to send
  XMLProtocolOutput out;
  LogCapture log;
  table.encoded(out, ids);
  EXPECT_FALSE(out.goodbit());
  EXPECT_EQ(out.getMB()->total_length(), 0u);
  EXPECT_NE(log.text().find("field 60081"), std::string::npos) << log.text();
}

// How a received group is read, by the sender's version against the local
// version 2012 of command 9.
TEST_F(ProtoTableTest, VersionTolerance) {
  struct Case {
    uint16_t senderVer;
    size_t announced;
    size_t written;
    bool accepted;
    uint32_t fields;  // when accepted
    size_t left;      // nodes not consumed, when accepted
    const char* log;  // expected in the log, when refused
  };
  const Case cases[] = {
      {2012, 6, 6, true, 6, 0, nullptr},
      {2011, 6, 6, true, 6, 0, nullptr},
      // An older sender announcing more fields than it wrote.
      {2011, 6, 4, true, 4, 0, nullptr},
      {2012, 6, 4, false, 0, 0, "[ProtoTable::decoded]60043 decoded error"},
      {2013, 6, 4, false, 0, 0, "[ProtoTable::decoded]60043 decoded error"},
      // Fewer fields announced: the rest stay absent, whatever the version.
      {2011, 3, 3, true, 3, 0, nullptr},
      {2012, 3, 3, true, 3, 0, nullptr},
      // A newer sender with a longer group: the nodes beyond stay for whoever reads next.
      {2013, 8, 8, true, 6, 2, nullptr},
      {2010, 6, 6, false, 0, 0, "The command(pre:1,id:9) proto version:2010 not support!\n"},
      {0, 6, 6, false, 0, 0, "The command(pre:1,id:9) proto version:0 not support!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sender " << c.senderVer << ", " << c.announced << " announced, " << c.written
                                    << " written");
    Wire wire(c.announced, c.written);
    std::vector<XMLNode*>& nodes = wire.nodes();
    ASSERT_EQ(nodes.size(), c.written + 1);
    ProtoTable table;
    receivedFrom(table, c.senderVer);
    std::vector<uint16_t> ids = groupIds();
    std::vector<XMLNode*>::iterator first = nodes.begin(), last = nodes.end();
    LogCapture log;
    const bool ok = table.decoded(first, last, ids);
    EXPECT_EQ(ok, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(table.getFieldSize(), c.fields);
      EXPECT_EQ(static_cast<size_t>(last - first), c.left);
      for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(table.getField(ids[i]) != nullptr, i < c.fields) << ids[i];
    } else {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
  }
}

TEST_F(ProtoTableTest, NoCountNodeIsRefused) {
  std::vector<XMLNode*> nodes;
  ProtoTable table;
  receivedFrom(table, 2012);
  table.setField(60042, new ProtoAny(static_cast<uint8_t>(1)));
  std::vector<uint16_t> ids = groupIds();
  std::vector<XMLNode*>::iterator first = nodes.begin(), last = nodes.end();
  LogCapture log;
  EXPECT_FALSE(table.decoded(first, last, ids));
  EXPECT_EQ(table.getFieldSize(), 0u);  // decoding starts by clearing
  EXPECT_NE(log.text().find("[ProtoTable::decoded]No size\n"), std::string::npos);
}

// A field id no family registered is kept with type id 0; the integer getters still read it.
TEST_F(ProtoTableTest, UnregisteredFieldKeepsTypeZero) {
  XMLProtocolOutput out;
  LeafNode count(nullptr, XMLNode::TYPE_UINT8);
  count.setValue_8(2);
  out.setLeaf(count);
  ProtoAny known(static_cast<uint8_t>(5));
  ProtoAny unknown(static_cast<uint32_t>(123456));
  known.encoded(out);
  unknown.encoded(out);
  XMLProtocolInput in(out.getMB());
  std::vector<XMLNode*>& nodes = in.getNodeList();

  ProtoTable table;
  table.setIdPre(3);
  table.setCmdID(100);
  table.setProtoVer(2011);
  std::vector<uint16_t> ids = {60042, 555};
  std::vector<XMLNode*>::iterator first = nodes.begin(), last = nodes.end();
  ASSERT_TRUE(table.decoded(first, last, ids));
  ASSERT_NE(table.getField(555), nullptr);
  EXPECT_EQ(table.getField(555)->getTid(), PROTO_NONE);
  EXPECT_EQ(table.getField(555)->getUINT32(), 123456u);
  EXPECT_EQ(table.getField(60042)->getTid(), PROTO_UINT8);  // through the prefix-0 fallback
}
