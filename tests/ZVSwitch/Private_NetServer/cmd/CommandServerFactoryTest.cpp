/*
 * Sends the command classes of the CMD_PRE_SERVER family through encoding and decoding and
 * compares what comes back with what was set. rows() is the central table: each row holds a field
 * layout plus lambdas that build and check one command, with most values derived from the field id
 * by small helpers. Further tests rewrite encoded bytes with repack() to act as an older sender or
 * to carry an unknown id. The suite registers one factory and an RS list provider before its first
 * test and removes both after its last, as decoding and the list fallback depend on them.
 */
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Private_NetServer/cmd/CmdBakRDCUnbindSrc.h"
#include "Private_NetServer/cmd/CmdBindSrc.h"
#include "Private_NetServer/cmd/CmdBroadcastDegree.h"
#include "Private_NetServer/cmd/CmdBroadcastIndexServer.h"
#include "Private_NetServer/cmd/CmdConfirmLink.h"
#include "Private_NetServer/cmd/CmdDCExit.h"
#include "Private_NetServer/cmd/CmdDCLinkTry.h"
#include "Private_NetServer/cmd/CmdDCOExited.h"
#include "Private_NetServer/cmd/CmdDCOReport.h"
#include "Private_NetServer/cmd/CmdGetLinkDC.h"
#include "Private_NetServer/cmd/CmdGetNofirewall.h"
#include "Private_NetServer/cmd/CmdGetRDCSrc.h"
#include "Private_NetServer/cmd/CmdGetRelayNum.h"
#include "Private_NetServer/cmd/CmdGetSeed.h"
#include "Private_NetServer/cmd/CmdManageDynamicPortal.h"
#include "Private_NetServer/cmd/CmdNotifyDCOExit.h"
#include "Private_NetServer/cmd/CmdRDCBindSrc.h"
#include "Private_NetServer/cmd/CmdRegisterDC.h"
#include "Private_NetServer/cmd/CmdRegisterRDC.h"
#include "Private_NetServer/cmd/CmdReportRDCSrcInfo.h"
#include "Private_NetServer/cmd/CmdReportRelayNum.h"
#include "Private_NetServer/cmd/CmdReportSeedServerState.h"
#include "Private_NetServer/cmd/CmdRequestMerge.h"
#include "Private_NetServer/cmd/CmdSaveSource.h"
#include "Private_NetServer/cmd/CmdSeedExist.h"
#include "Private_NetServer/cmd/CmdSeedTimeout.h"
#include "Private_NetServer/cmd/CmdSeedTried.h"
#include "Private_NetServer/cmd/CmdSendNewDC.h"
#include "Private_NetServer/cmd/CmdSendNewRDC.h"
#include "Private_NetServer/cmd/CmdSendNofirewall.h"
#include "Private_NetServer/cmd/CmdStartSeed.h"
#include "Private_NetServer/cmd/CmdTellDCOStart.h"
#include "Private_NetServer/cmd/CmdTellDCOver.h"
#include "Private_NetServer/cmd/CmdTellDCStart.h"
#include "Private_NetServer/cmd/CmdTestInfo.h"
#include "Private_NetServer/cmd/CmdTestInfoRes.h"
#include "Private_NetServer/cmd/CmdUnbindSrc.h"
#include "Private_NetServer/cmd/CmdUnlinkDC.h"
#include "Private_NetServer/cmd/CommandServerFactory.h"
#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/Source.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "common/LogCapture.h"
#include "common/CommandBlock.h"

using namespace P2P::NetServer;
using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

typedef std::vector<Proto_Addr> RSVec;

// Values by field id, so that a value read from the wrong field shows.
uint8_t u8Of(uint16_t f) { return static_cast<uint8_t>(f % 251 + 1); }
// The id unchanged, so a mixed-up 16-bit field shows its own source: 60083 read where 60015 was
// expected names the wrong field directly.
uint16_t u16Of(uint16_t f) { return f; }
// Unsigned arithmetic keeps this in range for every id, as 65535 gives only 65535007. Field 60075
// gives 60075007, which needs more than 16 bits, so a value cut to a shorter type shows.
uint32_t u32Of(uint16_t f) { return f * 1000u + 7; }
// The cast comes before the shift because shifting a 32-bit value by 33 is undefined. The id ends
// up entirely above bit 32, so a value cut to 32 bits would read as just 5.
uint64_t u64Of(uint16_t f) { return (static_cast<uint64_t>(f) << 33) | 5; }
// Only field 60001 has a UUID of its own. All other ids share one, so a mix-up between two of
// those would not show in the value.
const char* uuidOf(uint16_t f) {
  return f == 60001 ? "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9" : "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f";
}
// Field 60009 gives "text 60009". The result is a temporary, so a setter given its c_str() has to
// take the text before the statement ends.
std::string textOf(uint16_t f) { return "text " + std::to_string(f); }
Proto_Addr addrOf(uint16_t f) {
  Proto_Addr a;
  char text[64];
  std::snprintf(text, sizeof(text), "127.0.186.%d:%d:%d", f % 200 + 1, 6000 + f % 100, 7000 + f % 100);
  a.setAddr(text);
  return a;
}
// Two addresses, for the id and the one after it. Lists for neighbouring ids overlap by one entry
// but still differ: 60047 gives hosts 48 and 49, and 60048 gives 49 and 50. Swapped lists are
// therefore noticed.
RSVec addrsOf(uint16_t f) { return {addrOf(f), addrOf(static_cast<uint16_t>(f + 1))}; }
ACE_INET_Addr inetOf(uint16_t f) {
  ACE_INET_Addr a;
  a.set(static_cast<u_short>(5000 + f % 100), (127u << 24) | (186u << 8) | (f % 200 + 1));
  return a;
}
// The last entry is the largest 16-bit value, so a narrower or signed path would change it. Field
// 60060 gives 1, 60, 65535. There are three entries where addrsOf() gives two, so a codec that
// tied the lengths of two lists together would fail.
std::vector<uint16_t> u16sOf(uint16_t f) { return {1, static_cast<uint16_t>(f % 100), 65535}; }
// Zero comes first, to show that it is kept as a value and does not end the list. 0xfffffffe is
// one below the 32-bit maximum and would turn negative in a signed type.
std::vector<uint32_t> u32sOf(uint16_t f) { return {0, f, 0xfffffffeu}; }
// One identifier has the dashed form of 36 characters and the other is 40 hex digits, so the list
// encoding has to cope with differing lengths. The field id is ignored.
std::vector<std::string> uuidsOf(uint16_t) {
  return {"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", "0123456789abcdef0123456789abcdef01234567"};
}
// Only the UUID is filled in, which is why the row using it compares nothing but the UUID after
// decoding.
Source sourceOf(uint16_t) {
  Source s;
  s.setUUID("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f");
  return s;
}

// Checked downcast for the decoded command. On a wrong class it records a test failure and returns
// null, so a caller that reads fields tests the pointer first. Ownership does not move: the caller
// still releases the original command.
template <class C>
C* as(Command* cmd) {
  C* c = dynamic_cast<C*>(cmd);
  EXPECT_NE(c, nullptr);
  return c;
}

// The first two header values of encoded bytes: family x 1024 + id, version.
std::pair<unsigned, unsigned> header(const std::string& bytes) {
  // Sized for all of the bytes, because copy() refuses input larger than the free space of the
  // block.
  ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
  mb->copy(bytes.data(), bytes.size());
  // Stays 0, 0 when fewer than two values can be read, and no row expects that pair.
  std::pair<unsigned, unsigned> out(0, 0);
  {
    // The reader owns the nodes, and the inner scope destroys both before the block it was built
    // on is released.
    XMLProtocolInput in(mb);
    std::vector<XMLNode*>& nodes = in.getNodeList();
    if (nodes.size() >= 2) out = {nodes[0]->getUINT16(), nodes[1]->getUINT16()};
  }
  mb->release();
  return out;
}

// The command as a peer of version ver writes it: the header of encoded with
// that version, the body's count node (count when count >= 0) and the first
// `values` values; key, when not 0, replaces the header's family and id.
std::string repack(const std::string& encoded, uint16_t ver, int count, size_t values, uint16_t key = 0) {
  // Works on its own copy in a message block, so the string passed in stays unchanged and can be
  // repacked again with other arguments.
  ACE_Message_Block* mb = new ACE_Message_Block(encoded.size() + 1);
  mb->copy(encoded.data(), encoded.size());
  std::string out;
  {
    XMLProtocolInput in(mb);
    std::vector<XMLNode*>& nodes = in.getNodeList();
    XMLProtocolOutput w;
    ParentNode head(nullptr, 5, XMLNode::TYPE_UINT16);
    // The head holds family x 1024 + id in one 16-bit value. With key 0 the original value stays,
    // and with 4 x 1024 + 244 = 4340 the receiver sees id 244 of family 4.
    head.setValue_16(key != 0 ? key : nodes[0]->getUINT16());
    head.setNoName(true);
    w.setParent(head);
    LeafNode v(nullptr, XMLNode::TYPE_UINT16);
    // The one header value that is always replaced. The type and the 32-bit value after it are
    // copied from the original.
    v.setValue_16(ver);
    w.setLeaf(v);
    LeafNode t(nullptr, XMLNode::TYPE_UINT8);
    t.setValue_8(nodes[2]->getUINT8());
    w.setLeaf(t);
    LeafNode r(nullptr, XMLNode::TYPE_UINT32);
    r.setValue_32(nodes[3]->getUINT32());
    w.setLeaf(r);
    // A command without fields ends after its four header values, so there is no count to write
    // and no value to copy.
    if (nodes.size() > 4) {
      LeafNode n(nullptr, XMLNode::TYPE_UINT8);
      // A count of -1 keeps what the encoder wrote, even when fewer values follow. That is how a
      // test makes a message announce more than it carries. Otherwise the count is cut to 8 bits.
      n.setValue_8(count >= 0 ? static_cast<uint8_t>(count) : nodes[4]->getUINT8());
      w.setLeaf(n);
      // Values begin at node 5, behind the four header values and the count. The second condition
      // stops at the last node present, so asking for too many values copies what there is.
      for (size_t i = 0; i < values && 5 + i < nodes.size(); ++i) {
        XMLNode* value = nodes[5 + i];
        // Copies the raw bytes and their length, so a value of any type passes through without
        // being interpreted.
        LeafNode copy(nullptr, value->getCharValue(), value->getValueLen(), false);
        w.setLeaf(copy);
      }
    }
    // The output may be a chain of blocks, so the bytes of each are appended in turn. This happens
    // inside the scope because the writer w goes away with it.
    for (ACE_Message_Block* b = w.getMB(); b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  }
  mb->release();
  return out;
}

// What the provider below hands out. It stays empty until the version test fills it.
RSVec g_latest;
// Installed as the source of the latest RS list, which a decoded command falls back on when its
// message brings none. It replaces the content of out and returns 0.
int latestRS(RSVec& out) {
  out = g_latest;
  return 0;
}

// Registration is done once for the whole suite, because the registry and the field tables are
// process-wide and each test only reads them.
class ServerFactory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The registry owns it from here.
    (new CommandServerFactory())->registerToFactory();
    CmdCodedBase::setLatestRSProvider(&latestRS);
  }
  static void TearDownTestSuite() {
    // Takes back the pointer to latestRS(), so that commands of later suites in the same program
    // no longer get this list.
    CmdCodedBase::setLatestRSProvider(nullptr);
    CommandFactory::destroyFactory();
  }
};

// One expected field. Its place in the row's list matters as much as its id, since the layout test
// compares the ids as an ordered sequence.
struct Field {
  uint16_t id;
  PROTO_TID type;
};

// One schema row with a class: the command with every field of the row set,
// what the decoded one must read, and (for rows with text fields) those set
// empty and read back empty.
struct Row {
  // The id alone does not name a row: 213, for example, has one row for type 1 and another for
  // type 2, each with its own fields. The layout is therefore looked up by id and type together.
  uint16_t id;
  const char* name;
  uint8_t type;
  uint16_t version;
  // In the order of the registered row, which need not be the order in which the setters are
  // called.
  std::vector<Field> fields;
  // Returns a new command that the caller has to release(). The type is set before any field and
  // equals the type column of the row.
  std::function<CmdCodedBase*()> make;
  std::function<void(Command*)> check;
  // Null when a row has no text to blank. It goes together with checkBlank, which the test calls
  // without asking whenever this one is set.
  std::function<void(Command*)> blankTexts;
  std::function<void(Command*)> checkBlank;
};

// Builds the table anew on each call. Adding a row also means raising the expected 44 in the
// travel test and, for a new id, extending the list of kinds further down.
std::vector<Row> rows() {
  return {
      {201,
       "CmdSeedTimeout",
       4,
       2011,
       {{60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdSeedTimeout();
         c->setType(4);
         c->setSeedAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         // A wrong class has already been reported by as(). Leaving here avoids a null dereference
         // and lets the loop go on to the remaining rows.
         auto* c = as<CmdSeedTimeout>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSeedAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {202,
       "CmdStartSeed",
       1,
       2011,
       {{60000, PROTO_ID}, {20000, PROTO_UINT8}},
       [] {
         auto* c = new CmdStartSeed();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         // 20000 is the one field id of this table outside the 60000 range. The value is 20000 %
         // 251 + 1 = 172, and this formula never gives 0, so an unset byte cannot pass as a set
         // one.
         c->setStartKind(u8Of(20000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdStartSeed>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getStartKind(), u8Of(20000));
       },
       nullptr,
       nullptr},
      {203,
       "CmdSeedTried",
       4,
       2011,
       {{60000, PROTO_ID},
        {60047, PROTO_ADDR_VEC},
        {60048, PROTO_ADDR_VEC},
        {60075, PROTO_UINT32},
        {60062, PROTO_UINT32_VEC}},
       [] {
         auto* c = new CmdSeedTried();
         c->setType(4);
         c->setSourceUUID(uuidOf(60000));
         // Both lists have the same type, so only their content tells them apart: hosts 48 and 49
         // here against 49 and 50 in the untried list.
         c->setTriedSeeds(addrsOf(60047));
         c->setUntriedSeeds(addrsOf(60048));
         c->setSenderClock(u32Of(60075));
         c->setUntriedValues(u32sOf(60062));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdSeedTried>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         {
           RSVec v;
           // The list getters return 0 for success and fill the vector passed in. Each list gets a
           // fresh vector in its own scope, so no content of the previous one can satisfy the
           // comparison.
           EXPECT_EQ(c->getTriedSeeds(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           RSVec v;
           EXPECT_EQ(c->getUntriedSeeds(v), 0);
           EXPECT_EQ(v, addrsOf(60048));
         }
         EXPECT_EQ(c->getSenderClock(), u32Of(60075));
         {
           std::vector<uint32_t> v;
           EXPECT_EQ(c->getUntriedValues(v), 0);
           // Expects 0, 60062, 4294967294 back, in that order, next to address lists of two
           // entries each.
           EXPECT_EQ(v, u32sOf(60062));
         }
       },
       nullptr,
       nullptr},
      {204,
       "CmdSaveSource",
       1,
       2011,
       {{60002, PROTO_UINT8}, {60000, PROTO_ID}, {60009, PROTO_STR}, {60072, PROTO_UINT64}},
       [] {
         auto* c = new CmdSaveSource();
         c->setType(1);
         c->setKind(u8Of(60002));
         c->setSourceUUID(uuidOf(60000));
         // The text is a temporary that dies at the end of this statement, so the command must
         // have taken its content by then.
         c->setMtnBy(textOf(60009).c_str());
         // The value is wider than 32 bits, which makes this row and 205 the ones that exercise a
         // full 64-bit field.
         c->setReserved(u64Of(60072));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdSaveSource>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getKind(), u8Of(60002));
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getMtnBy(), textOf(60009));
         EXPECT_EQ(c->getReserved(), u64Of(60072));
       },
       [](Command* cmd) { static_cast<CmdSaveSource*>(cmd)->setMtnBy(""); },
       [](Command* cmd) {
         // Only the text was emptied before this second trip. The message must still decode: an
         // empty text keeps its place among the fields and does not count as a missing one.
         auto* c = as<CmdSaveSource>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getMtnBy(), "");
       }},
      {205,
       "CmdManageDynamicPortal",
       1,
       2011,
       {{60000, PROTO_ID}, {60040, PROTO_UINT8}, {60072, PROTO_UINT64}},
       [] {
         auto* c = new CmdManageDynamicPortal();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         // 60040 % 251 + 1 gives 52 here. The 64-bit field behind it shows that the one-byte value
         // does not shift what follows.
         c->setOperation(u8Of(60040));
         c->setReserved(u64Of(60072));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdManageDynamicPortal>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getOperation(), u8Of(60040));
         EXPECT_EQ(c->getReserved(), u64Of(60072));
       },
       nullptr,
       nullptr},
      {208,
       "CmdBroadcastDegree",
       4,
       2011,
       {{60015, PROTO_UINT16}},
       [] {
         auto* c = new CmdBroadcastDegree();
         c->setType(4);
         // The id itself, 60015, which lies above the signed 16-bit range and would come back
         // negative from a signed read.
         c->setDegree(u16Of(60015));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdBroadcastDegree>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getDegree(), u16Of(60015));
       },
       nullptr,
       nullptr},
      {209,
       "CmdSendNewDC",
       4,
       2011,
       {{60000, PROTO_ID}, {60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdSendNewDC();
         c->setType(4);
         c->setSourceUUID(uuidOf(60000));
         c->setNewDCAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdSendNewDC>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getNewDCAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {212,
       "CmdRegisterRDC",
       1,
       2011,
       {{60084, PROTO_UINT8},
        {60040, PROTO_UINT8},
        {60041, PROTO_STR},
        {60008, PROTO_ADDR},
        {60064, PROTO_UINT32},
        {60015, PROTO_UINT16}},
       [] {
         auto* c = new CmdRegisterRDC();
         c->setType(1);
         // Two one-byte fields stand side by side in this row. Their values differ, 96 for 60084
         // and 52 for 60040, so reading them in the wrong order fails.
         c->setRDCType(u8Of(60084));
         c->setOperation(u8Of(60040));
         c->setMacText(textOf(60041).c_str());
         c->setRDCAddr(addrOf(60008));
         // 60064007 does not fit into 16 bits, unlike the source number after it, which is sent as
         // 60015.
         c->setLoad(u32Of(60064));
         c->setSourceNum(u16Of(60015));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdRegisterRDC>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getRDCType(), u8Of(60084));
         EXPECT_EQ(c->getOperation(), u8Of(60040));
         EXPECT_EQ(c->getMacText(), textOf(60041));
         EXPECT_EQ(c->getRDCAddr(), addrOf(60008));
         EXPECT_EQ(c->getLoad(), u32Of(60064));
         EXPECT_EQ(c->getSourceNum(), u16Of(60015));
       },
       [](Command* cmd) { static_cast<CmdRegisterRDC*>(cmd)->setMacText(""); },
       [](Command* cmd) {
         auto* c = as<CmdRegisterRDC>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getMacText(), "");
       }},
      {213,
       "CmdReportRelayNum",
       1,
       2011,
       {{60000, PROTO_ID}, {60015, PROTO_UINT16}, {60083, PROTO_UINT16}, {60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdReportRelayNum();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         // Relay and seed number are both 16-bit and adjacent. They carry 60015 and 60083, so a
         // swap shows.
         c->setRelayNum(u16Of(60015));
         c->setSeedNum(u16Of(60083));
         c->setDCAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdReportRelayNum>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getRelayNum(), u16Of(60015));
         EXPECT_EQ(c->getSeedNum(), u16Of(60083));
         EXPECT_EQ(c->getDCAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {213,
       "CmdReportRelayNum",
       2,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60045, PROTO_INET_ADDR}},
       [] {
         auto* c = new CmdReportRelayNum();
         // The same class with its other layout. None of the type 1 fields are set here, and the
         // type 2 row must encode without them.
         c->setType(2);
         c->setRDCList(addrsOf(60047));
         c->setSeenAddr(inetOf(60045));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdReportRelayNum>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getRDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           ACE_INET_Addr v;
           // This getter answers true on success, unlike the list getters, which answer 0. The two
           // conventions must not be mixed up when a row is added.
           EXPECT_TRUE(c->getSeenAddr(v));
           EXPECT_EQ(v, inetOf(60045));
         }
       },
       nullptr,
       nullptr},
      {214,
       "CmdReportSeedServerState",
       1,
       2011,
       {{60040, PROTO_UINT8}, {60016, PROTO_UINT16}, {60084, PROTO_UINT8}, {60008, PROTO_ADDR}, {60001, PROTO_ID}},
       [] {
         auto* c = new CmdReportSeedServerState();
         c->setType(1);
         // The 16-bit load sits between two one-byte fields, 52 before it and 96 after it, so a
         // wrong width for the load would disturb the flag and everything behind it.
         c->setOperation(u8Of(60040));
         c->setLoad(u16Of(60016));
         c->setCDSFlag(u8Of(60084));
         c->setServerAddr(addrOf(60008));
         // Field 60001 is the one with its own UUID, so this check would notice the shared UUID of
         // field 60000 in its place.
         c->setNodeUUID(uuidOf(60001));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdReportSeedServerState>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getOperation(), u8Of(60040));
         EXPECT_EQ(c->getLoad(), u16Of(60016));
         EXPECT_EQ(c->getCDSFlag(), u8Of(60084));
         EXPECT_EQ(c->getServerAddr(), addrOf(60008));
         EXPECT_EQ(c->getNodeUUID(), uuidOf(60001));
       },
       nullptr,
       nullptr},
      {214,
       "CmdReportSeedServerState",
       2,
       2011,
       {{60045, PROTO_INET_ADDR}, {60009, PROTO_STR}, {60010, PROTO_UINT32}},
       [] {
         auto* c = new CmdReportSeedServerState();
         c->setType(2);
         c->setSeenAddr(inetOf(60045));
         c->setMtnBy(textOf(60009).c_str());
         // 60010007, placed after a text of variable length. It only reads correctly when the
         // length of the text was honoured.
         c->setRegionCode(u32Of(60010));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdReportSeedServerState>(cmd);
         if (c == nullptr) return;
         {
           ACE_INET_Addr v;
           EXPECT_TRUE(c->getSeenAddr(v));
           EXPECT_EQ(v, inetOf(60045));
         }
         EXPECT_EQ(c->getMtnBy(), textOf(60009));
         EXPECT_EQ(c->getRegionCode(), u32Of(60010));
       },
       [](Command* cmd) { static_cast<CmdReportSeedServerState*>(cmd)->setMtnBy(""); },
       [](Command* cmd) {
         // The region code follows the text in this row, so the emptied text is also tried in the
         // middle of a message and not only at its end.
         auto* c = as<CmdReportSeedServerState>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getMtnBy(), "");
       }},
      {216,
       "CmdConfirmLink",
       1,
       2011,
       {{60008, PROTO_ADDR}, {60000, PROTO_ID}},
       [] {
         auto* c = new CmdConfirmLink();
         c->setType(1);
         // The address comes before the UUID in this row, while rows such as 209 and 226 have them
         // the other way round. The layout test catches a swap in the registered order.
         c->setDCAddr(addrOf(60008));
         c->setSourceUUID(uuidOf(60000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdConfirmLink>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getDCAddr(), addrOf(60008));
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
       },
       nullptr,
       nullptr},
      {216,
       "CmdConfirmLink",
       2,
       2011,
       {{60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdConfirmLink();
         // Type 2 of this id has the address alone. Giving it the UUID as well would not match the
         // one-field row.
         c->setType(2);
         c->setDCAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdConfirmLink>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getDCAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {217,
       "CmdTellDCStart",
       1,
       2011,
       {{60008, PROTO_ADDR}, {60000, PROTO_ID}},
       [] {
         auto* c = new CmdTellDCStart();
         // Field for field the same layout as 216 type 1, so only the command id in the header
         // separates the two messages.
         c->setType(1);
         c->setDCAddr(addrOf(60008));
         c->setSourceUUID(uuidOf(60000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdTellDCStart>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getDCAddr(), addrOf(60008));
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
       },
       nullptr,
       nullptr},
      {218,
       "CmdTellDCOStart",
       1,
       2011,
       {{60000, PROTO_ID},
        {60008, PROTO_ADDR},
        {60027, PROTO_UINT32},
        {60018, PROTO_ADDR},
        {60047, PROTO_ADDR_VEC},
        {60048, PROTO_ADDR_VEC}},
       [] {
         auto* c = new CmdTellDCOStart();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         c->setSourceRSAddr(addrOf(60008));
         c->setByteRate(u32Of(60027));
         c->setDCAddr(addrOf(60018));
         // The row ends with two address lists in a row. The first must stop after its own two
         // entries for the second to begin correctly.
         c->setRDCList(addrsOf(60047));
         c->setRSList(addrsOf(60048));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdTellDCOStart>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getSourceRSAddr(), addrOf(60008));
         EXPECT_EQ(c->getByteRate(), u32Of(60027));
         EXPECT_EQ(c->getDCAddr(), addrOf(60018));
         {
           RSVec v;
           EXPECT_EQ(c->getRDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           RSVec v;
           EXPECT_EQ(c->getRSList(v), 0);
           EXPECT_EQ(v, addrsOf(60048));
         }
       },
       nullptr,
       nullptr},
      {219,
       "CmdGetRDCSrc",
       1,
       2011,
       {{60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdGetRDCSrc();
         c->setType(1);
         c->setRSAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetRDCSrc>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getRSAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {220,
       "CmdBroadcastIndexServer",
       4,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60048, PROTO_ADDR_VEC}},
       [] {
         auto* c = new CmdBroadcastIndexServer();
         c->setType(4);
         // Neighbouring field ids again, so the lists share host 49. They are told apart by their
         // first and last entries.
         c->setCDSServers(addrsOf(60047));
         c->setOtherServers(addrsOf(60048));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdBroadcastIndexServer>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getCDSServers(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           RSVec v;
           EXPECT_EQ(c->getOtherServers(v), 0);
           EXPECT_EQ(v, addrsOf(60048));
         }
       },
       nullptr,
       nullptr},
      {221,
       "CmdGetLinkDC",
       1,
       2011,
       {{60047, PROTO_ADDR_VEC}},
       [] {
         auto* c = new CmdGetLinkDC();
         c->setType(1);
         c->setDCList(addrsOf(60047));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetLinkDC>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
       },
       nullptr,
       nullptr},
      {221,
       "CmdGetLinkDC",
       2,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60060, PROTO_UINT16_VEC}},
       [] {
         auto* c = new CmdGetLinkDC();
         c->setType(2);
         c->setDCList(addrsOf(60047));
         // Three numbers, 1, 60 and 65535, beside a list of two addresses. Encoding does not
         // require the two lists to be equally long.
         c->setDegrees(u16sOf(60060));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetLinkDC>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           std::vector<uint16_t> v;
           EXPECT_EQ(c->getDegrees(v), 0);
           EXPECT_EQ(v, u16sOf(60060));
         }
       },
       nullptr,
       nullptr},
      {222,
       "CmdRegisterDC",
       1,
       2011,
       {{60000, PROTO_ID}, {60015, PROTO_UINT16}, {60083, PROTO_UINT16}, {60008, PROTO_ADDR}, {60069, PROTO_UINT8}},
       [] {
         auto* c = new CmdRegisterDC();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         c->setRelayNum(u16Of(60015));
         c->setSeedNum(u16Of(60083));
         c->setDCAddr(addrOf(60008));
         // 60069 % 251 + 1 = 81, the last field of the row, so it also confirms that everything
         // before it was consumed exactly.
         c->setRegisterKind(u8Of(60069));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdRegisterDC>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getRelayNum(), u16Of(60015));
         EXPECT_EQ(c->getSeedNum(), u16Of(60083));
         EXPECT_EQ(c->getDCAddr(), addrOf(60008));
         EXPECT_EQ(c->getRegisterKind(), u8Of(60069));
       },
       nullptr,
       nullptr},
      {222,
       "CmdRegisterDC",
       2,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60048, PROTO_ADDR_VEC}, {60023, PROTO_UINT8}, {60045, PROTO_INET_ADDR}},
       [] {
         auto* c = new CmdRegisterDC();
         c->setType(2);
         // The type 2 layout shares no field with type 1. It places a one-byte value, 35, between
         // the second list and the seen address.
         c->setDCList(addrsOf(60047));
         c->setRDCList(addrsOf(60048));
         c->setAccepted(u8Of(60023));
         c->setSeenAddr(inetOf(60045));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdRegisterDC>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           RSVec v;
           EXPECT_EQ(c->getRDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60048));
         }
         EXPECT_EQ(c->getAccepted(), u8Of(60023));
         {
           ACE_INET_Addr v;
           EXPECT_TRUE(c->getSeenAddr(v));
           EXPECT_EQ(v, inetOf(60045));
         }
       },
       nullptr,
       nullptr},
      {224,
       "CmdGetNofirewall",
       4,
       2012,
       {{60031, PROTO_UINT8}, {60047, PROTO_ADDR_VEC}, {60081, PROTO_STR}},
       [] {
         auto* c = new CmdGetNofirewall();
         c->setType(4);
         c->setHopsLeft(u8Of(60031));
         c->setVisited(addrsOf(60047));
         {
           RSVec rs = addrsOf(60081);
           c->setRSVec(rs);
         }
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetNofirewall>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getHopsLeft(), u8Of(60031));
         {
           RSVec v;
           EXPECT_EQ(c->getVisited(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           RSVec v;
           // No blank variant is given for this row although it has a text field. An empty list
           // text does not read back as empty but falls back to the provider's list, which has a
           // test of its own below.
           c->getRSVec(v);
           EXPECT_EQ(v, addrsOf(60081));
         }
       },
       nullptr,
       nullptr},
      {225,
       "CmdSendNofirewall",
       1,
       2012,
       {{60023, PROTO_UINT8}, {60008, PROTO_ADDR}, {60081, PROTO_STR}},
       [] {
         auto* c = new CmdSendNofirewall();
         c->setType(1);
         c->setPriority(u8Of(60023));
         c->setNodeAddr(addrOf(60008));
         {
           RSVec rs = addrsOf(60081);
           // The second of the two rows with an RS list. Both have version 2012, while every other
           // row has 2011.
           c->setRSVec(rs);
         }
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdSendNofirewall>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getPriority(), u8Of(60023));
         EXPECT_EQ(c->getNodeAddr(), addrOf(60008));
         {
           RSVec v;
           c->getRSVec(v);
           EXPECT_EQ(v, addrsOf(60081));
         }
       },
       nullptr,
       nullptr},
      {226,
       "CmdDCExit",
       4,
       2011,
       {{60000, PROTO_ID}, {60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdDCExit();
         c->setType(4);
         // The UUID first and then the address, the reverse of 216 type 1.
         c->setSourceUUID(uuidOf(60000));
         c->setDCAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdDCExit>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getDCAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {227,
       "CmdNotifyDCOExit",
       4,
       2011,
       {{60000, PROTO_ID}},
       [] {
         auto* c = new CmdNotifyDCOExit();
         c->setType(4);
         c->setSourceUUID(uuidOf(60000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdNotifyDCOExit>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
       },
       nullptr,
       nullptr},
      {229,
       "CmdReportRDCSrcInfo",
       1,
       2011,
       {{60008, PROTO_ADDR}, {60059, PROTO_ID_VEC}, {60047, PROTO_ADDR_VEC}, {60060, PROTO_UINT16_VEC}},
       [] {
         auto* c = new CmdReportRDCSrcInfo();
         c->setType(1);
         c->setRDCAddr(addrOf(60008));
         // Identifiers of 36 and 40 characters in one list, followed by two more lists. A fixed
         // entry length would break the second identifier and all that comes after.
         c->setSources(uuidsOf(60059));
         c->setOtherRDCs(addrsOf(60047));
         c->setFirstFlags(u16sOf(60060));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdReportRDCSrcInfo>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getRDCAddr(), addrOf(60008));
         {
           std::vector<std::string> v;
           EXPECT_EQ(c->getSources(v), 0);
           EXPECT_EQ(v, uuidsOf(60059));
         }
         {
           RSVec v;
           EXPECT_EQ(c->getOtherRDCs(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           std::vector<uint16_t> v;
           EXPECT_EQ(c->getFirstFlags(v), 0);
           // Three flags return although only two sources and two other RDCs were sent, so the
           // message itself does not tie them to the sources by count.
           EXPECT_EQ(v, u16sOf(60060));
         }
       },
       nullptr,
       nullptr},
      {230,
       "CmdTestInfo",
       4,
       2011,
       {{60066, PROTO_UINT16}, {60067, PROTO_STR}},
       [] {
         auto* c = new CmdTestInfo();
         c->setType(4);
         c->setTestCode(u16Of(60066));
         // "text 60067", the last field here. The blank variant below sends the same message with
         // the 16-bit code still set to 60066.
         c->setArgument(textOf(60067).c_str());
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdTestInfo>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getTestCode(), u16Of(60066));
         EXPECT_EQ(c->getArgument(), textOf(60067));
       },
       [](Command* cmd) { static_cast<CmdTestInfo*>(cmd)->setArgument(""); },
       [](Command* cmd) {
         auto* c = as<CmdTestInfo>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getArgument(), "");
       }},
      {231,
       "CmdTestInfoRes",
       4,
       2011,
       {{60068, PROTO_STR}},
       [] {
         // A message whose only field is a text, so its blank variant carries one empty value and
         // nothing else.
         auto* c = new CmdTestInfoRes();
         c->setType(4);
         c->setLine(textOf(60068).c_str());
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdTestInfoRes>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getLine(), textOf(60068));
       },
       [](Command* cmd) { static_cast<CmdTestInfoRes*>(cmd)->setLine(""); },
       [](Command* cmd) {
         auto* c = as<CmdTestInfoRes>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getLine(), "");
       }},
      {232,
       "CmdTellDCOver",
       1,
       2011,
       {{60000, PROTO_ID}},
       [] {
         auto* c = new CmdTellDCOver();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdTellDCOver>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
       },
       nullptr,
       nullptr},
      {233,
       "CmdGetRelayNum",
       1,
       2011,
       {{60059, PROTO_ID_VEC}},
       [] {
         auto* c = new CmdGetRelayNum();
         c->setType(1);
         // The list is the whole body of this request. The type 2 row repeats it and adds the
         // numbers.
         c->setSources(uuidsOf(60059));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetRelayNum>(cmd);
         if (c == nullptr) return;
         {
           std::vector<std::string> v;
           EXPECT_EQ(c->getSources(v), 0);
           EXPECT_EQ(v, uuidsOf(60059));
         }
       },
       nullptr,
       nullptr},
      {233,
       "CmdGetRelayNum",
       2,
       2011,
       {{60059, PROTO_ID_VEC}, {60062, PROTO_UINT32_VEC}},
       [] {
         auto* c = new CmdGetRelayNum();
         c->setType(2);
         c->setSources(uuidsOf(60059));
         // Three numbers for two sources: 0, 60062 and 4294967294. The lengths are again left
         // unequal.
         c->setRelayNums(u32sOf(60062));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetRelayNum>(cmd);
         if (c == nullptr) return;
         {
           std::vector<std::string> v;
           EXPECT_EQ(c->getSources(v), 0);
           EXPECT_EQ(v, uuidsOf(60059));
         }
         {
           std::vector<uint32_t> v;
           EXPECT_EQ(c->getRelayNums(v), 0);
           EXPECT_EQ(v, u32sOf(60062));
         }
       },
       nullptr,
       nullptr},
      {234,
       "CmdUnbindSrc",
       1,
       2011,
       {{60008, PROTO_ADDR}, {60000, PROTO_ID}},
       [] {
         auto* c = new CmdUnbindSrc();
         c->setType(1);
         // Address before UUID, as in 216 type 1 and 217.
         c->setRDCAddr(addrOf(60008));
         c->setSourceUUID(uuidOf(60000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdUnbindSrc>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getRDCAddr(), addrOf(60008));
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
       },
       nullptr,
       nullptr},
      {235,
       "CmdBindSrc",
       1,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60000, PROTO_ID}, {60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdBindSrc();
         c->setType(1);
         // The UUID stands between an address list and a single address, so the list must not
         // swallow what follows it.
         c->setRDCList(addrsOf(60047));
         c->setSourceUUID(uuidOf(60000));
         c->setRDCAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdBindSrc>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getRDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getRDCAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {236,
       "CmdSendNewRDC",
       1,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60000, PROTO_ID}, {60040, PROTO_UINT8}},
       [] {
         auto* c = new CmdSendNewRDC();
         c->setType(1);
         c->setRDCList(addrsOf(60047));
         c->setSourceUUID(uuidOf(60000));
         // Sent as 52 and expected back as 52: the whole byte is kept and not reduced to 0 or 1.
         c->setInList(u8Of(60040));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdSendNewRDC>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getRDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getInList(), u8Of(60040));
       },
       nullptr,
       nullptr},
      {237,
       "CmdBakRDCUnbindSrc",
       1,
       2011,
       {{60000, PROTO_ID}},
       [] {
         auto* c = new CmdBakRDCUnbindSrc();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdBakRDCUnbindSrc>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
       },
       nullptr,
       nullptr},
      {238,
       "CmdGetSeed",
       1,
       2011,
       {{60000, PROTO_ID}, {60083, PROTO_UINT16}},
       [] {
         auto* c = new CmdGetSeed();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         c->setSeedNum(u16Of(60083));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetSeed>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getSeedNum(), u16Of(60083));
       },
       nullptr,
       nullptr},
      {238,
       "CmdGetSeed",
       2,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60062, PROTO_UINT32_VEC}},
       [] {
         auto* c = new CmdGetSeed();
         c->setType(2);
         c->setSeedList(addrsOf(60047));
         // Travels beside two seed addresses but has three values, so the receiver gets both lists
         // at their own length.
         c->setSeedValues(u32sOf(60062));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdGetSeed>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getSeedList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         {
           std::vector<uint32_t> v;
           EXPECT_EQ(c->getSeedValues(v), 0);
           EXPECT_EQ(v, u32sOf(60062));
         }
       },
       nullptr,
       nullptr},
      {239,
       "CmdSeedExist",
       1,
       2011,
       {{60000, PROTO_ID}},
       [] {
         auto* c = new CmdSeedExist();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdSeedExist>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
       },
       nullptr,
       nullptr},
      {239,
       "CmdSeedExist",
       2,
       2011,
       {{60083, PROTO_UINT16}},
       [] {
         auto* c = new CmdSeedExist();
         c->setType(2);
         // The type 2 message carries only this number, 60083, whereas type 1 carries only a UUID.
         c->setSeedNum(u16Of(60083));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdSeedExist>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSeedNum(), u16Of(60083));
       },
       nullptr,
       nullptr},
      {240,
       "CmdRDCBindSrc",
       1,
       2011,
       {{60047, PROTO_ADDR_VEC}, {60000, PROTO_ID}, {60008, PROTO_ADDR}, {60088, PROTO_SOURCE}},
       [] {
         auto* c = new CmdRDCBindSrc();
         c->setType(1);
         c->setRDCList(addrsOf(60047));
         c->setSourceUUID(uuidOf(60000));
         c->setRSAddr(addrOf(60008));
         {
           // The one row with a PROTO_SOURCE field. It stands last, after an address list, a UUID
           // and a single address.
           Source s = sourceOf(60088);
           c->setSource(s);
         }
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdRDCBindSrc>(cmd);
         if (c == nullptr) return;
         {
           RSVec v;
           EXPECT_EQ(c->getRDCList(v), 0);
           EXPECT_EQ(v, addrsOf(60047));
         }
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getRSAddr(), addrOf(60008));
         {
           Source s;
           EXPECT_EQ(c->getSource(s), 0);
           // Compares the UUID alone, as nothing else was set on the source.
           EXPECT_EQ(s.getUUID(), sourceOf(60088).getUUID());
         }
       },
       nullptr,
       nullptr},
      {241,
       "CmdDCLinkTry",
       4,
       2011,
       {{60000, PROTO_ID}, {60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdDCLinkTry();
         c->setType(4);
         c->setSourceUUID(uuidOf(60000));
         c->setDCAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdDCLinkTry>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getDCAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {242,
       "CmdDCOExited",
       4,
       2011,
       {{60000, PROTO_ID}, {60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdDCOExited();
         // Type 4 here, while 243 has the same two fields under type 1. Id and type are what
         // separate these messages.
         c->setType(4);
         c->setSourceUUID(uuidOf(60000));
         c->setDCOAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdDCOExited>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getDCOAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
      {243,
       "CmdDCOReport",
       1,
       2011,
       {{60000, PROTO_ID}, {60008, PROTO_ADDR}},
       [] {
         auto* c = new CmdDCOReport();
         c->setType(1);
         c->setSourceUUID(uuidOf(60000));
         c->setDCOAddr(addrOf(60008));
         return static_cast<CmdCodedBase*>(c);
       },
       [](Command* cmd) {
         auto* c = as<CmdDCOReport>(cmd);
         if (c == nullptr) return;
         EXPECT_EQ(c->getSourceUUID(), uuidOf(60000));
         EXPECT_EQ(c->getDCOAddr(), addrOf(60008));
       },
       nullptr,
       nullptr},
  };
}

// For each row this compares the registered layout, then encodes a command, checks its header,
// decodes it and reads every field back. After that it tries a sender version that is too old and,
// where the row has texts, a second trip with them empty.
TEST_F(ServerFactory, EveryRowTravelsWithItsFields) {
  const std::vector<Row> table = rows();
  // A row lost from or added to the table without notice stops the test here.
  ASSERT_EQ(table.size(), 44u);
  ProtoUtil* util = ProtoUtil::instance();
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << row.id << " " << row.name << " type " << static_cast<int>(row.type));
    // The registered row holds these fields, in this order, of these types.
    const ProtoParaList* groups = util->getProtoPara(CMD_PRE_SERVER, row.id, row.type);
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), 1u);
    std::vector<uint16_t> ids, expected;
    // The field array is closed by a zero id unless it is completely full, so the loop needs the
    // upper bound as well as the zero test.
    for (int i = 0; i < ProtoPara::MAX_FIELDS && groups->front().fieldIDs[i] != 0; ++i) {
      ids.push_back(groups->front().fieldIDs[i]);
    }
    for (const Field& f : row.fields) {
      expected.push_back(f.id);
      // The type is looked up by family and field id, without the command, so a field id has one
      // type throughout the family.
      EXPECT_EQ(util->getTID(CMD_PRE_SERVER, f.id), f.type) << f.id;
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(groups->front().group, 1);
    EXPECT_EQ(groups->front().skip, 0);
    EXPECT_EQ(groups->front().protoVer, row.version);

    // Lives until the end of the loop body, because the blank variant changes and encodes this
    // same object again.
    CmdCodedBase* sent = row.make();
    EXPECT_EQ(sent->getIDPre(), CMD_PRE_SERVER);
    EXPECT_EQ(sent->getProtoVer(), row.version);
    const std::string bytes = zvtest::wireBytes(sent);
    ASSERT_FALSE(bytes.empty());
    // For row 201 the first value is 4 x 1024 + 201 = 4297 and the second is 2011.
    EXPECT_EQ(header(bytes), std::make_pair(4u * 1024u + row.id, static_cast<unsigned>(row.version)));
    // A new command that belongs to the test and has to be released, separately from the one that
    // was sent.
    Command* got = zvtest::fromWireBytes(bytes);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getCommandID(), row.id);
    EXPECT_EQ(got->getType(), row.type);
    row.check(got);
    got->release();

    // A peer older than every version this family speaks.
    EXPECT_EQ(zvtest::fromWireBytes(repack(bytes, 2010, -1, row.fields.size())), nullptr);

    if (row.blankTexts) {
      // Works on the object already encoded above. The earlier bytes are a separate string and
      // keep the full texts.
      row.blankTexts(sent);
      Command* blank = zvtest::fromWireBytes(zvtest::wireBytes(sent));
      ASSERT_NE(blank, nullptr);
      row.checkBlank(blank);
      blank->release();
    }
    sent->release();
  }
}

TEST_F(ServerFactory, ClassesTakeTheirKindAndTheVersionOfTheirRows) {
  // The type a class is expected to have when it is not a type 2 answer, listed by command id.
  struct Kind {
    uint16_t id;
    uint8_t type;
  };
  // Ids 223 and 228 have no row; a request of 202 may also be sent one-way.
  const std::vector<Kind> kinds = {{201, 4}, {202, 1}, {203, 4}, {204, 1}, {205, 1}, {208, 4}, {209, 4}, {212, 1},
                                   {213, 1}, {214, 1}, {216, 1}, {217, 1}, {218, 1}, {219, 1}, {220, 4}, {221, 1},
                                   {222, 1}, {223, 1}, {224, 4}, {225, 1}, {226, 4}, {227, 4}, {228, 1}, {229, 1},
                                   {230, 4}, {231, 4}, {232, 1}, {233, 1}, {234, 1}, {235, 1}, {236, 1}, {237, 1},
                                   {238, 1}, {239, 1}, {240, 1}, {241, 4}, {242, 4}, {243, 1}};
  // The 36 distinct ids of the table plus 223 and 228, which have no row.
  ASSERT_EQ(kinds.size(), 38u);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.id);
    // The two classes without a row are constructed directly, so their type is the one their
    // constructor gives.
    CmdCodedBase* cmd = k.id == 223   ? static_cast<CmdCodedBase*>(new CmdRequestMerge())
                        : k.id == 228 ? static_cast<CmdCodedBase*>(new CmdUnlinkDC())
                                      : nullptr;
    if (cmd == nullptr) {
      for (const Row& row : rows()) {
        // Type 2 rows are passed over, which leaves exactly one row for each id. make() therefore
        // runs once per kind, and the single release() below is enough.
        if (row.id == k.id && row.type != 2) cmd = row.make();
      }
    }
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->getCommandID(), k.id);
    EXPECT_EQ(cmd->getType(), k.type);
    // 224 and 225 are the ones whose rows include the RS list text.
    EXPECT_EQ(cmd->getProtoVer(), k.id == 224 || k.id == 225 ? 2012 : 2011);
    cmd->release();
  }
}

TEST_F(ServerFactory, ClassesWithoutRowsTravelEmpty) {
  CmdRequestMerge merge;
  CmdUnlinkDC unlink;
  // The originals are local objects reached through pointers, so only the decoded copies are
  // released.
  for (CmdCodedBase* cmd : std::vector<CmdCodedBase*>{&merge, &unlink}) {
    const std::string bytes = zvtest::wireBytes(cmd);
    ASSERT_FALSE(bytes.empty());
    Command* got = zvtest::fromWireBytes(bytes);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getCommandID(), cmd->getCommandID());
    // No body at all: the message consists of its header and still finds its class.
    EXPECT_EQ(got->getChild(), 0);
    got->release();
  }
}

TEST_F(ServerFactory, OtherFamiliesAndUnknownIds) {
  // A second factory that is not registered, so decoded() can be called directly without going
  // through the registry.
  CommandServerFactory factory;
  std::vector<XMLNode*> none;
  {
    zvtest::LogCapture log;
    // Clears the last error, so the check for type 0 shows that the call in between did not set
    // one.
    ErrorCode::setLastErrorCode(0, 0);
    // Id 243 is valid in this factory's own family, so the null is due to the family alone. It
    // comes without a log line or an error code.
    EXPECT_EQ(factory.decoded(none, CMD_PRE_SWITCH, 243), nullptr);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 0);
  }
  {
    // A row without a class reaches the factory, which drops it.
    zvtest::LogCapture log;
    // Right family but no class. Unlike the case above, the refusal is logged and leaves error
    // type 20 with code 35.
    EXPECT_EQ(factory.decoded(none, CMD_PRE_SERVER, 210), nullptr);
    EXPECT_NE(log.text().find("[CommandServerFactory::decoded] Don't support "
                              "this command pre 4 id 210"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 35);
  }
  // Every id without a class but with rows is registered, so it is the
  // family's factory that refuses it; 244 has neither and never reaches it.
  for (uint16_t id : {200, 206, 207, 210, 211, 215}) {
    EXPECT_NE(CommandFactory::find(CMD_PRE_SERVER, id), nullptr) << id;
  }
  {
    zvtest::LogCapture log;
    EXPECT_EQ(CommandFactory::find(CMD_PRE_SERVER, 244), nullptr);
    CmdDCOReport report;
    report.setSourceUUID(uuidOf(60000));
    report.setDCOAddr(addrOf(60008));
    const std::string bytes = zvtest::wireBytes(&report);
    // Both field values and the version are valid. Only the header value changes, to 4 x 1024 +
    // 244 = 4340, so the unknown id is the sole reason for the null.
    EXPECT_EQ(zvtest::fromWireBytes(repack(bytes, 2011, -1, 2, 4 * 1024 + 244)), nullptr);
    EXPECT_EQ(log.text().find("CommandServerFactory"), std::string::npos) << log.text();
  }
}

TEST_F(ServerFactory, RSListOfTheSearchByVersion) {
  // Three addresses, on hosts 2 to 4, while the list put into the command has two, on hosts 82 and
  // 83. The two sources cannot be confused in the comparisons.
  g_latest = {addrOf(1), addrOf(2), addrOf(3)};
  CmdGetNofirewall search;
  search.setHopsLeft(3);
  search.setVisited(addrsOf(60047));
  RSVec rs = addrsOf(60081);
  search.setRSVec(rs);
  const std::string bytes = zvtest::wireBytes(&search);

  // A sender of 2011 knows no RS-list field: the receiver's latest list.
  Command* old = zvtest::fromWireBytes(repack(bytes, 2011, 2, 2));
  // The repacked message has a count of 2 and carries only the hops and the visited list. It
  // decodes because its version, 2011, is below the 2012 of the row.
  ASSERT_NE(old, nullptr);
  CmdGetNofirewall* got = as<CmdGetNofirewall>(old);
  RSVec read;
  got->getRSVec(read);
  EXPECT_EQ(read, g_latest);
  // The fields that were sent still arrive. Only the absent list is replaced.
  EXPECT_EQ(got->getHopsLeft(), 3);
  old->release();

  // The same shortfall from a sender of the row's own version is refused.
  EXPECT_EQ(zvtest::fromWireBytes(repack(bytes, 2012, -1, 2)), nullptr);

  // An empty list text also falls back.
  RSVec empty;
  // Reuses the same command, so the hops and the visited list stay as they were and only the list
  // text changes.
  search.setRSVec(empty);
  Command* blank = zvtest::fromWireBytes(zvtest::wireBytes(&search));
  ASSERT_NE(blank, nullptr);
  // Without this the earlier result, already equal to g_latest, could make the next comparison
  // pass on its own.
  read.clear();
  as<CmdGetNofirewall>(blank)->getRSVec(read);
  EXPECT_EQ(read, g_latest);
  blank->release();
}

// The kept getters read the sender's own object after a setter call, with no encoding in between.
// Scalar, text and list values are each covered.
TEST_F(ServerFactory, KeptSenderStateFollowsTheSetters) {
  CmdRegisterDC reg;
  reg.setSourceUUID(uuidOf(60000));
  reg.setRegisterKind(3);
  EXPECT_EQ(reg.keptSourceUUID(), uuidOf(60000));
  EXPECT_EQ(reg.keptRegisterKind(), 3);
  CmdGetRelayNum relays;
  relays.setSources(uuidsOf(60059));
  EXPECT_EQ(relays.keptSources(), uuidsOf(60059));
  CmdDCOReport report;
  report.setSourceUUID(uuidOf(60000));
  EXPECT_EQ(report.keptSourceUUID(), uuidOf(60000));
  // The field no receiver reads is set from the start.
  CmdSaveSource save;
  // Row 204 has four fields, and only three are set here. setReserved() is not called, yet the
  // command must still encode to a non-empty message.
  save.setKind(16);
  save.setSourceUUID(uuidOf(60000));
  save.setMtnBy("CNC");
  EXPECT_FALSE(zvtest::wireBytes(&save).empty());
}

}  // namespace
