/*
 * Exercises ProtoAny, a value with a type id and a message block, by encoding values, reading them
 * back and comparing bytes, error codes and log text. Values reach the getters by two routes:
 * wire() encodes a value, parses the body and hands the node to decoded(), while rawValue() puts
 * hand-written bytes straight under a type id, so cut or contradictory records can be tried. The
 * last error code is state shared between calls, so the tests clear it before the step they judge.
 * Node fields are kept per address list, and the same kRs is passed when a node is filled, written
 * and read. The source tests build plain records with Rec, deflate them with zlib and check which
 * items the reader applies before a record ends.
 */
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
typedef std::vector<Proto_Addr> RsList;

namespace {

// Lower case with dashes is the form the getters return; an id given in upper case is expected
// back as this text. It takes 16 bytes in binary form.
const char* const kUuid = "0123abcd-4567-89ef-0123-456789abcdef";
// Forty hex digits, so 20 bytes in binary form. Records tell the two id shapes apart by a marker,
// U (0x55) for the UUID and S (0x53) for this one.
const char* const kDigest = "00112233445566778899aabbccddeeff01234567";

using zvtest::LogCapture;
using zvtest::hex;
using zvtest::unhex;

// The text is ip:port:port. EXPECT is used because ASSERT can't return from a function with a
// result, so a text that fails to parse is reported and the address is returned anyway.
Proto_Addr addr(const char* text) {
  Proto_Addr a;
  EXPECT_EQ(a.setAddr(text), 0) << text;
  return a;
}

// The ip is a number in host order, so 0x7F000005 stands for 127.0.0.5. The port comes first, as
// in the ACE constructor.
ACE_INET_Addr inet(unsigned short port, uint32_t ip) { return ACE_INET_Addr(port, static_cast<ACE_UINT32>(ip)); }

const RsList kRs = {addr("127.0.0.1:6666:6667")};

// The unread bytes of the value's block.
std::string valueBytes(const ProtoAny& v) {
  // getMB() hands out a reference of its own on the shared block, which is why the bytes are
  // copied first and the block is then released. Without the release the block would outlive its
  // values. An empty value has no block at all and gives an empty string.
  ACE_Message_Block* mb = v.getMB();
  if (mb == nullptr) return std::string();
  std::string s(mb->rd_ptr(), mb->length());
  mb->release();
  return s;
}

// Skips the codec, so the bytes may be cut or inconsistent. The local block ends with this
// function while the result is read later, so after setMB() the value must hold the data by
// itself. The extra byte keeps the block's size above zero when bytes is empty.
ProtoAny rawValue(PROTO_TID tid, const std::string& bytes) {
  ACE_Message_Block mb(bytes.size() + 1);
  mb.copy(bytes.data(), bytes.size());
  ProtoAny v;
  v.setMB(tid, &mb);
  return v;
}

std::string encodeBody(const ProtoAny& v) {
  XMLProtocolOutput out;
  v.encoded(out);
  std::string bytes;
  // A long value, such as the 6000-character text below, can spread over several chained blocks,
  // so the whole chain is gathered and not just its head.
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) bytes.append(b->rd_ptr(), b->length());
  return bytes;
}

// The value as a peer receives it: written into a body as one node, parsed by
// the node decoder and taken over by decoded().
ProtoAny wire(const ProtoAny& v) {
  std::string body = encodeBody(v);
  ACE_Message_Block mb(body.size() + 1);
  mb.copy(body.data(), body.size());
  XMLProtocolInput in(&mb);
  EXPECT_TRUE(in.goodbit());
  std::vector<XMLNode*>::iterator first = in.getNodeList().begin();
  std::vector<XMLNode*>::iterator last = in.getNodeList().end();
  ProtoAny r;
  // The type id is not part of the body, so it has to be supplied from outside; here it comes from
  // the value that was sent. decoded() takes first by reference and moves it past the node it
  // used.
  EXPECT_TRUE(r.decoded(v.getTid(), first, last));
  // Reaching last shows that the value filled exactly one node and left nothing behind in the
  // body.
  EXPECT_TRUE(first == last);
  return r;
}

// The last error outlives the call that set it. Without clearing, a 10 left by an earlier step
// would be taken for the result of the next one.
void clearError() { ErrorCode::setLastErrorCode(0, 0); }
int lastError() { return ErrorCode::getLastErrorCode().getErrorCode(); }

// A peer node with every field of a node record set.
NodeInformation* makeNode(const char* id, const char* remote) {
  // Created with new; each caller puts the node into a NodeSmartPt and none deletes it directly.
  NodeInformation* n = new NodeInformation();
  n->setUUID(id);
  n->setType(0x11);
  n->setCoreVer(0x01020304);
  n->setLocalAddr(addr("127.0.0.9:1000:1001"));
  Proto_Addr r = addr(remote);
  n->setRemoteAddr(kRs, r);
  n->setFirewallValue(kRs, 0x10);
  n->setNATType(kRs, 3);
  n->setMtnBy(kRs, "ABC");
  n->setRegionCode(kRs, 0x12345678);
  return n;
}

void expectNode(NodeInformation* n, const char* id, const char* remote) {
  // A failed ASSERT leaves only this helper. That keeps the null pointer from being used below,
  // while the calling test goes on.
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->getUUID(), id);
  EXPECT_EQ(n->getType(), 0x11);
  EXPECT_EQ(n->getCoreVer(), 0x01020304u);
  EXPECT_STREQ(n->getLocalAddr().getAddrStr(), "127.0.0.9:1000:1001");
  EXPECT_STREQ(n->getRemoteAddr(kRs).getAddrStr(), remote);
  EXPECT_EQ(n->getFirewallValue(kRs), 0x10);
  EXPECT_EQ(n->getNATType(kRs), 3);
  EXPECT_EQ(n->getMtnBy(kRs), "ABC");
  EXPECT_EQ(n->getRegionCode(kRs), 0x12345678u);
}

}  // namespace

// Each row pairs a constructor with the getter of the same type. The type id is checked both
// before and after the trip, and the getter then has to return the original without raising an
// error.
TEST(ProtoAny, EveryTypeCodeRoundTripsThroughTheWire) {
  NodeInformation* node = makeNode(kUuid, "10.1.2.3:20:21");
  NodeSmartPt holder;
  // The node row captures the bare pointer, so holder has to stay alive until the loop over the
  // cases is done.
  holder.setNode(node, false);
  NodeSmartPt second;
  second.setNode(makeNode(kDigest, "10.9.9.9:30:31"), false);
  // Zero bytes at the start and in the middle would cut the data short if any step treated it as a
  // C string.
  unsigned char raw[] = {0x00, 0xFF, 0x10, 0x00, 0x7F};
  Source src;
  src.setUUID(kUuid);
  src.setURL(L"http://127.0.0.1/live");
  src.setBitRate(500000);

  struct Case {
    const char* name;
    PROTO_TID tid;
    // A function and not a finished value, so each value is built inside the loop, under the trace
    // of its own row.
    std::function<ProtoAny()> make;
    // Takes the value by non-const reference because reading can use it up; the single-value
    // getters move past the node they read.
    std::function<void(ProtoAny&)> check;
  } cases[] = {
      {"uint8", PROTO_UINT8, [] { return ProtoAny(static_cast<uint8_t>(200)); },
       [](ProtoAny& v) { EXPECT_EQ(v.getUINT8(), 200); }},
      {"uint16", PROTO_UINT16, [] { return ProtoAny(static_cast<uint16_t>(0xBEEF)); },
       [](ProtoAny& v) { EXPECT_EQ(v.getUINT16(), 0xBEEF); }},
      {"uint32", PROTO_UINT32, [] { return ProtoAny(static_cast<uint32_t>(0xDEADBEEF)); },
       [](ProtoAny& v) { EXPECT_EQ(v.getUINT32(), 0xDEADBEEFu); }},
      {"uint64", PROTO_UINT64, [] { return ProtoAny(static_cast<uint64_t>(0x0123456789ABCDEFull)); },
       [](ProtoAny& v) { EXPECT_EQ(v.getUINT64(), 0x0123456789ABCDEFull); }},
      {"text", PROTO_STR, [] { return ProtoAny("hello world", false); },
       [](ProtoAny& v) { EXPECT_EQ(v.getSTR(), "hello world"); }},
      {"text longer than a codec block", PROTO_STR, [] { return ProtoAny(std::string(6000, 'x').c_str(), false); },
       [](ProtoAny& v) { EXPECT_EQ(v.getSTR(), std::string(6000, 'x')); }},
      {"wide text", PROTO_WSTR, [] { return ProtoAny(L"h\u00e9llo \u2603 \U0001F600"); },
       [](ProtoAny& v) { EXPECT_EQ(v.getWSTR(), L"h\u00e9llo \u2603 \U0001F600"); }},
      {"uuid id", PROTO_ID, [] { return ProtoAny("0123ABCD-4567-89EF-0123-456789ABCDEF", true); },
       [](ProtoAny& v) { EXPECT_EQ(v.getSTR(), kUuid); }},
      {"digest id", PROTO_ID, [] { return ProtoAny("00112233445566778899AABBCCDDEEFF01234567", true); },
       [](ProtoAny& v) { EXPECT_EQ(v.getSTR(), kDigest); }},
      {"address", PROTO_ADDR, [] { return ProtoAny(addr("192.168.1.2:8080:9090")); },
       [](ProtoAny& v) { EXPECT_STREQ(v.getProtoAddr().getAddrStr(), "192.168.1.2:8080:9090"); }},
      {"uint16 list", PROTO_UINT16_VEC, [] { return ProtoAny(std::vector<uint16_t>{1, 0, 65535}); },
       [](ProtoAny& v) {
         std::vector<uint16_t> out;
         v.getUINT16Vec(out);
         EXPECT_EQ(out, (std::vector<uint16_t>{1, 0, 65535}));
       }},
      {"uint32 list", PROTO_UINT32_VEC, [] { return ProtoAny(std::vector<uint32_t>{7, 0xFFFFFFFF}); },
       [](ProtoAny& v) {
         std::vector<uint32_t> out;
         v.getUINT32Vec(out);
         EXPECT_EQ(out, (std::vector<uint32_t>{7, 0xFFFFFFFF}));
       }},
      {"node", PROTO_NODE, [node] { return ProtoAny(kRs, node); },
       [](ProtoAny& v) {
         NodeSmartPt out;
         v.getNode(kRs, out);
         expectNode(out.node(), kUuid, "10.1.2.3:20:21");
       }},
      {"node list", PROTO_NODE_VEC, [holder, second] { return ProtoAny(kRs, std::vector<NodeSmartPt>{holder, second}); },
       [](ProtoAny& v) {
         std::vector<NodeSmartPt> out;
         v.getNodeVec(kRs, out);
         ASSERT_EQ(out.size(), 2u);
         expectNode(out[0].node(), kUuid, "10.1.2.3:20:21");
         expectNode(out[1].node(), kDigest, "10.9.9.9:30:31");
       }},
      {"id list", PROTO_ID_VEC, [] { return ProtoAny(std::vector<std::string>{kUuid, kDigest}, 1024); },
       [](ProtoAny& v) {
         std::vector<std::string> out;
         v.getUUIDVec(out);
         EXPECT_EQ(out, (std::vector<std::string>{kUuid, kDigest}));
       }},
      {"address list", PROTO_ADDR_VEC,
       [] { return ProtoAny(std::vector<Proto_Addr>{addr("1.2.3.4:5:6"), addr("255.255.255.255:65535:0")}); },
       [](ProtoAny& v) {
         std::vector<Proto_Addr> out;
         v.getProtoAddrVec(out);
         ASSERT_EQ(out.size(), 2u);
         EXPECT_STREQ(out[0].getAddrStr(), "1.2.3.4:5:6");
         EXPECT_STREQ(out[1].getAddrStr(), "255.255.255.255:65535:0");
       }},
      {"inet address", PROTO_INET_ADDR, [] { return ProtoAny(inet(8080, 0x7F000005)); },
       [](ProtoAny& v) {
         ACE_INET_Addr out;
         // The ip and port come back as two separate numbers, so both are compared, along with the
         // address family.
         v.getInetAddr(out);
         EXPECT_EQ(out.get_ip_address(), 0x7F000005u);
         EXPECT_EQ(out.get_port_number(), 8080);
         EXPECT_EQ(out.get_type(), AF_INET);
       }},
      {"inet address list", PROTO_INET_ADDR_VEC,
       [] { return ProtoAny(std::vector<ACE_INET_Addr>{inet(1, 0x7F000006), inet(65535, 0x7F000007)}); },
       [](ProtoAny& v) {
         std::vector<ACE_INET_Addr> out;
         v.getInetAddrVec(out);
         ASSERT_EQ(out.size(), 2u);
         EXPECT_EQ(out[0].get_ip_address(), 0x7F000006u);
         EXPECT_EQ(out[0].get_port_number(), 1);
         EXPECT_EQ(out[1].get_ip_address(), 0x7F000007u);
         EXPECT_EQ(out[1].get_port_number(), 65535);
       }},
      {"range", PROTO_INDEX_TANDEM, [] { return ProtoAny(IndexTandem(1ull << 40, 7)); },
       [](ProtoAny& v) {
         IndexTandem out;
         v.getIndexTandem(out);
         EXPECT_EQ(out, IndexTandem(1ull << 40, 7));
       }},
      {"range list", PROTO_INDEX_TANDEM_VEC,
       [] { return ProtoAny(std::vector<IndexTandem>{{5, 7}, {1ull << 32, UINT64_MAX}, {0, 1ull << 33}}); },
       [](ProtoAny& v) {
         // The three ranges need different record lengths: 5..7 fits in 32 bits and takes 9 bytes,
         // the second needs a high part for both numbers and takes 17, the third only for its
         // second number and takes 13. A reader that moved on by a fixed step would lose its
         // place.
         std::vector<IndexTandem> out;
         v.getIndexTandemVec(out);
         EXPECT_EQ(out, (std::vector<IndexTandem>{{5, 7}, {1ull << 32, UINT64_MAX}, {0, 1ull << 33}}));
       }},
      {"bytes", PROTO_BYTES,
       [&raw] {
         ACE_Message_Block mb(reinterpret_cast<char*>(raw), sizeof raw);
         // A block laid over existing memory starts with its write pointer at the beginning, so
         // its length is 0. Moving the pointer on by five makes the bytes count as content.
         mb.wr_ptr(sizeof raw);
         return ProtoAny(&mb);
       },
       [&raw](ProtoAny& v) { EXPECT_EQ(valueBytes(v), std::string(reinterpret_cast<char*>(raw), sizeof raw)); }},
      {"source", PROTO_SOURCE, [&src] { return ProtoAny(&src); },
       [](ProtoAny& v) {
         Source out;
         v.getSource(out);
         EXPECT_EQ(out.getUUID(), kUuid);
         EXPECT_EQ(std::wstring(out.getURL()), L"http://127.0.0.1/live");
         EXPECT_EQ(out.getBitRate(), 500000u);
       }},
      {"uint8 list", PROTO_UINT8_VEC, [] { return ProtoAny(std::vector<uint8_t>{0, 1, 255}); },
       [](ProtoAny& v) {
         std::vector<uint8_t> out;
         v.getUINT8Vec(out);
         EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 255}));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoAny v = c.make();
    EXPECT_EQ(v.getTid(), c.tid);
    ProtoAny got = wire(v);
    EXPECT_EQ(got.getTid(), c.tid);
    // Cleared after the trip, so the check at the end of the loop speaks of the getter alone.
    clearError();
    c.check(got);
    EXPECT_EQ(lastError(), 0);
  }
}

// Fixes the exact bytes. Single numbers are nodes with the low byte first: 0x0409 becomes 62 09
// 04. Lists start with a two-byte count and put the high byte first: 1 and 0x0203 become 0002 0001
// 0203. A range starts with a flag byte, where 02 announces a high part for the first number and
// 01 one for the second. In an id list, an unusable text takes the single byte 00, so the count
// still matches the entries.
TEST(ProtoAny, WireBytes) {
  struct Case {
    const char* name;
    ProtoAny value;
    const char* hex;
  } cases[] = {
      {"uint8 5", ProtoAny(static_cast<uint8_t>(5)), "6e05"},
      {"uint16 0x0409", ProtoAny(static_cast<uint16_t>(0x0409)), "620904"},
      {"range 5..7", ProtoAny(IndexTandem(5, 7)), "000000000500000007"},
      {"range from 2^32", ProtoAny(IndexTandem(1ull << 32, 7)), "020000000100000000" "00000007"},
      {"range to 2^32", ProtoAny(IndexTandem(5, 1ull << 32)), "01000000050000000100000000"},
      {"uint16 list", ProtoAny(std::vector<uint16_t>{1, 0x0203}), "000200010203"},
      {"address list", ProtoAny(std::vector<Proto_Addr>{addr("1.2.3.4:5:6")}), "0001010203040005" "0006"},
      {"id list", ProtoAny(std::vector<std::string>{kUuid, "short"}, 1024),
       "0002" "55" "0123abcd456789ef0123456789abcdef" "00"},
      {"bad id", ProtoAny("0123456789", true), ""},
  };
  for (auto& c : cases) EXPECT_EQ(hex(valueBytes(c.value)), c.hex) << c.name;
  // In a command body a value travels as one unnamed byte-string node.
  EXPECT_EQ(hex(encodeBody(ProtoAny(static_cast<uint8_t>(5)))), "6c026e05");
}

// Ids are checked in both directions: the node name chosen on writing, and the text that comes
// back. A text that is neither a UUID nor a 40-digit id leaves the value empty, but its type id is
// PROTO_ID all the same.
TEST(ProtoAny, IdTexts) {
  struct Case {
    const char* in;
    const char* name;  // of the node in the value, "" for an empty value
    const char* out;
  } cases[] = {
      {"0123ABCD-4567-89EF-0123-456789ABCDEF", "U", kUuid},
      {"00112233445566778899AABBCCDDEEFF01234567", "S", kDigest},
      {"0123456789", "", ""},
      {"0123abcd+4567+89ef+0123+456789abcdef", "", ""},  // 36 characters, not a UUID
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    ProtoAny v(c.in, true);
    EXPECT_EQ(v.getTid(), PROTO_ID);
    std::string bytes = valueBytes(v);
    if (*c.name == '\0') {
      EXPECT_TRUE(bytes.empty()) << (c.in ? c.in : "null");
    } else {
      ASSERT_GE(bytes.size(), 2u);
      // Inside a node the name is stored with its bits inverted, so U (0x55) travels as 0xAA. The
      // cast brings the int that the operator yields back to one character. In id lists and node
      // records the marker is stored plainly.
      EXPECT_EQ(static_cast<char>(~bytes[1]), *c.name);  // the name travels
    }
    clearError();
    EXPECT_EQ(v.getSTR(), c.out);
    // Reading an empty value gives an empty text and counts as no error. Bytes that are present
    // but don't form the expected node are an error, as MissingNodesAreErrors shows.
    EXPECT_EQ(lastError(), 0);
  }
  // An "S" node of 16 bytes is a UUID sent by its digits.
  ProtoAny legacy;
  ACE_Message_Block bytes(16);
  std::string uuidBin = unhex("0123abcd456789ef0123456789abcdef");
  bytes.copy(uuidBin.data(), 16);
  {
    // The inner scope ends the output before the value is read, so the value must keep hold of the
    // node's bytes on its own.
    XMLProtocolOutput out;
    LeafNode leaf("S", bytes.rd_ptr(), 16, false);
    out.setLeaf(leaf);
    legacy.setMB(PROTO_ID, out.getMB());
  }
  // The name S alone would point to a 40-digit id. The length decides: 20 bytes give 40 digits,
  // while these 16 are formatted as a UUID with dashes.
  EXPECT_EQ(legacy.getSTR(), kUuid);
  // Another type id reads no text.
  ProtoAny other = rawValue(PROTO_UINT32, valueBytes(ProtoAny("abc", false)));
  EXPECT_EQ(other.getSTR(), "");
}

// Lists too long for their block are cut, and the count in front must be what was written, not
// what was asked for. For the types other than ids, the numbers fit a writer that adds elements
// while fewer than 960 bytes are used: 479 uint16 values end at 2 + 958 = 960, while 239 uint32
// values end at 958 and so let in one more, the 240th. The 51 ids of 17 bytes end at 869, so id
// lists stop by a different limit.
TEST(ProtoAny, ListsCutAtTheirBlockStateTheCountWritten) {
  std::vector<NodeSmartPt> nodes;
  // One record made by makeNode() takes 48 bytes, so thirty would need 2 + 1440 bytes, more than
  // the 1024 a block may hold. Twenty end at 962.
  for (int i = 0; i < 30; ++i) {
    NodeSmartPt h;
    h.setNode(makeNode(kUuid, "10.1.2.3:20:21"), false);
    nodes.push_back(h);
  }
  struct Case {
    const char* name;
    std::function<ProtoAny()> make;
    // Serves twice: as the count stored in the block and as the number of elements the reader must
    // return.
    size_t written;
    std::function<size_t(ProtoAny&)> read;
  } cases[] = {
      {"500 uint16", [] { return ProtoAny(std::vector<uint16_t>(500, 7)); }, 479,
       [](ProtoAny& v) { std::vector<uint16_t> o; v.getUINT16Vec(o); return o.size(); }},
      {"1000 uint8", [] { return ProtoAny(std::vector<uint8_t>(1000, 7)); }, 958,
       [](ProtoAny& v) { std::vector<uint8_t> o; v.getUINT8Vec(o); return o.size(); }},
      {"300 uint32", [] { return ProtoAny(std::vector<uint32_t>(300, 7)); }, 240,
       [](ProtoAny& v) { std::vector<uint32_t> o; v.getUINT32Vec(o); return o.size(); }},
      {"200 addresses", [] { return ProtoAny(std::vector<Proto_Addr>(200, addr("1.2.3.4:5:6"))); }, 120,
       [](ProtoAny& v) { std::vector<Proto_Addr> o; v.getProtoAddrVec(o); return o.size(); }},
      {"200 inet addresses", [] { return ProtoAny(std::vector<ACE_INET_Addr>(200, inet(5, 0x7F000001))); },
       160, [](ProtoAny& v) { std::vector<ACE_INET_Addr> o; v.getInetAddrVec(o); return o.size(); }},
      {"200 ranges", [] { return ProtoAny(std::vector<IndexTandem>(200, IndexTandem(1, 2))); }, 107,
       [](ProtoAny& v) { std::vector<IndexTandem> o; v.getIndexTandemVec(o); return o.size(); }},
      {"100 ids", [] { return ProtoAny(std::vector<std::string>(100, kUuid), 1024); }, 51,
       [](ProtoAny& v) { std::vector<std::string> o; v.getUUIDVec(o); return o.size(); }},
      {"30 nodes", [&nodes] { return ProtoAny(kRs, nodes); }, 20,
       [](ProtoAny& v) { std::vector<NodeSmartPt> o; v.getNodeVec(kRs, o); return o.size(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearError();
    ProtoAny v;
    {
      // Captures only what is logged while the list is built; v is declared outside this scope so
      // that it survives for the checks below.
      LogCapture log;
      v = c.make();
      EXPECT_NE(log.text().find("[ProtoAny::set]list of"), std::string::npos);
    }
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_NETWORK);
    EXPECT_EQ(lastError(), 10);
    std::string bytes = valueBytes(v);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_LE(bytes.size(), 1024u);
    // The count is stored high byte first. The casts matter where char is signed: 479 is 01 DF,
    // and DF would otherwise widen to a negative number and spoil the result.
    EXPECT_EQ((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]), c.written);
    // The reader finds every element it was told of, and no error.
    clearError();
    ProtoAny got = wire(v);
    EXPECT_EQ(c.read(got), c.written);
    EXPECT_EQ(lastError(), 0);
  }
  // A list that fits reports nothing.
  clearError();
  // 2 + 478 * 2 = 958 bytes, just short of the 960 at which the cut lists above stop.
  ProtoAny fits(std::vector<uint16_t>(478, 1));
  EXPECT_EQ(lastError(), 0);
  // Below the 1024-byte block an id list is not written at all.
  ProtoAny keep(static_cast<uint8_t>(9));
  keep.set(std::vector<std::string>{kUuid}, 1023);
  // Both the type id and the content stay as they were, which differs from a refused source, where
  // the type id changes.
  EXPECT_EQ(keep.getTid(), PROTO_UINT8);
  EXPECT_EQ(keep.getUINT8(), 9);
}

// Here the count promises more than the block holds. Readers keep the whole elements found before
// the gap and drop a partial one; apart from the two silent rows they also log and set error 10.
TEST(ProtoAny, OverAnnouncedListsStopAtTheMissingElement) {
  struct Case {
    const char* name;
    PROTO_TID tid;
    const char* hex;
    std::function<size_t(ProtoAny&)> read;
    const char* log;  // nullptr: a silent stop
  } cases[] = {
      {"uint16", PROTO_UINT16_VEC, "0005" "0001" "0002" "00",
       [](ProtoAny& v) { std::vector<uint16_t> o; v.getUINT16Vec(o); return o.size(); },
       "[ProtoAny::getUINT16Vec]Unexpected ended"},
      {"uint32 no count", PROTO_UINT32_VEC, "00",
       [](ProtoAny& v) { std::vector<uint32_t> o; v.getUINT32Vec(o); return o.size(); },
       "[ProtoAny::getUINT32Vec]Unexpected ended"},
      {"uint8", PROTO_UINT8_VEC, "0003" "0102",
       [](ProtoAny& v) { std::vector<uint8_t> o; v.getUINT8Vec(o); return o.size(); },
       "[ProtoAny::getUINT8Vec]Unexpected ended"},
      {"addresses", PROTO_ADDR_VEC, "0002" "0102030400050006" "01020304",
       [](ProtoAny& v) { std::vector<Proto_Addr> o; v.getProtoAddrVec(o); return o.size(); },
       "[ProtoAny::getProtoAddrVec]Unexpected ended"},
      {"inet addresses", PROTO_INET_ADDR_VEC, "0002" "7f0000010005",
       [](ProtoAny& v) { std::vector<ACE_INET_Addr> o; v.getInetAddrVec(o); return o.size(); },
       "[ProtoAny::getInetAddrVec]Unexpected ended"},
      {"ids", PROTO_ID_VEC, "0003" "55" "0123abcd456789ef0123456789abcdef" "53" "0011",
       [](ProtoAny& v) { std::vector<std::string> o; v.getUUIDVec(o); return o.size(); },
       "[ProtoAny::getUUIDVec]Unexpected ended"},
      {"ids with an unknown marker", PROTO_ID_VEC, "0002" "00" "55" "0123abcd456789ef0123456789abcdef",
       [](ProtoAny& v) { std::vector<std::string> o; v.getUUIDVec(o); return o.size(); }, nullptr},
      {"ranges", PROTO_INDEX_TANDEM_VEC, "0003" "000000000500000007" "03" "0000000100000002",
       [](ProtoAny& v) { std::vector<IndexTandem> o; v.getIndexTandemVec(o); return o.size(); }, nullptr},
  };
  // Matched to the rows by position, so both tables must keep the same order and length. The first
  // row announces 5 values but holds 1, 2 and half of a third, which gives 2. The second lacks
  // even a whole count, which gives 0. The last has one whole range and then one whose flag 03
  // calls for 16 bytes where only 8 follow, which gives 1.
  const size_t expected[] = {2, 0, 2, 1, 1, 1, 1, 1};
  size_t i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoAny v = rawValue(c.tid, unhex(c.hex));
    clearError();
    LogCapture log;
    EXPECT_EQ(c.read(v), expected[i++]);
    if (c.log != nullptr) {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
      EXPECT_EQ(lastError(), 10);
    } else {
      EXPECT_EQ(log.text(), "");
      // A range cut short inside a list ends the list quietly, whereas the same cut in a single
      // range sets error 10, as RangeRecords shows.
      EXPECT_EQ(lastError(), 0);
    }
  }
}

// Follows the flag byte through complete and cut records. With flag 03 and only 00000001 00000002
// behind it, the first number is complete as 0x100000002 and the second stays 0. With flag 01,
// then 5 and one more part, the second has its high part but no low part, so it is 0 as well. A
// length other than 1 + 4k makes the reader reject the whole record, even the parts that could be
// read.
TEST(ProtoAny, RangeRecords) {
  struct Case {
    const char* hex;
    IndexTandem out;
    bool error;
  } cases[] = {
      {"000000000500000007", {5, 7}, false},
      {"0000000005", {5, 5}, false},                        // the one-piece short form
      {"02000000010000000000000007", {1ull << 32, 7}, false},
      {"030000000100000002", {0x100000002ull, 0}, true},    // announces 17 bytes, holds 9
      {"01000000050000000100", {0, 0}, true},               // not 1 + 4k bytes
      {"010000000500000001", {5, 0}, true},                 // a high part of second and nothing more
      {"", {0, 0}, false},
  };
  for (const auto& c : cases) {
    ProtoAny v = rawValue(PROTO_INDEX_TANDEM, unhex(c.hex));
    // Starts at 99 so that the expected zeros prove the getter overwrites its result, even for an
    // empty or refused record.
    IndexTandem out(99, 99);
    clearError();
    LogCapture log;
    v.getIndexTandem(out);
    EXPECT_EQ(out, c.out) << c.hex;
    EXPECT_EQ(lastError(), c.error ? 10 : 0) << c.hex;
    EXPECT_EQ(log.text().find("[ProtoAny::getIndexTandem]Unexpected ended") != std::string::npos, c.error);
    // The record is spent either way.
    EXPECT_EQ(valueBytes(v), "");
  }
}

TEST(ProtoAny, NodeRecords) {
  NodeSmartPt sent;
  sent.setNode(makeNode(kUuid, "10.1.2.3:20:21"), false);
  ProtoAny v(kRs, sent.node());
  EXPECT_EQ(hex(valueBytes(v)),
            "55" "0123abcd456789ef0123456789abcdef"  // id
            "10" "03" "414243" "12345678"            // firewall, NAT, tag, region
            "0a010203" "0014" "0015"                 // outside address
            "7f000009" "03e8" "03e9"                 // local address
            "03" "11" "01020304");                   // constant, roles, core version
  const std::string full = valueBytes(v);
  // The core version is the last four bytes, so this offset, 44 of 48, lies just behind the role
  // byte. It is also the shortest length that is still accepted.
  const size_t afterRole = full.size() - 4;

  struct Case {
    const char* name;
    std::string bytes;
    // Decides how many nodes the list reader returns. The single getter hands out a node in either
    // case, so it can't be used to tell a refusal.
    bool accepted;
    // Refusal and error are separate: a record whose outside ip is 0 is complete, so it is refused
    // without an error. That row keeps the first 1 + 16 + 1 + 1 + 3 + 4 = 26 bytes, writes four
    // zeros and goes on from byte 30.
    bool error;
    // A record that stops behind the role byte is accepted with core version 0. The value is
    // compared only for accepted rows.
    unsigned int coreVer;
  } cases[] = {
      {"whole", full, true, false, 0x01020304},
      {"ends after the role byte", full.substr(0, afterRole), true, false, 0},
      {"ends before the role byte", full.substr(0, afterRole - 1), false, true, 0},
      {"outside ip 0", full.substr(0, 1 + 16 + 1 + 1 + 3 + 4) + std::string(4, '\0') + full.substr(30), false, false, 0},
      {"id cut short", full.substr(0, 10), false, true, 0},
      {"addresses cut short", full.substr(0, 30), false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NodeSmartPt> out;
    // The length 2 is given because the count starts with a zero byte, at which a plain C string
    // would end. The list announces two records: the complete one and then the one under test.
    std::string list = std::string("\x00\x02", 2) + full + c.bytes;
    ProtoAny one = rawValue(PROTO_NODE, c.bytes);
    ProtoAny many = rawValue(PROTO_NODE_VEC, list);
    clearError();
    LogCapture log;
    NodeSmartPt got;
    one.getNode(kRs, got);
    ASSERT_NE(got.node(), nullptr);  // kept even when refused
    if (c.accepted) {
      EXPECT_EQ(got.node()->getCoreVer(), c.coreVer);
    }
    EXPECT_EQ(log.text().find("[ProtoAny::decodeNode]Unexpected ended") != std::string::npos, c.error);
    // Checked before the list is read, since that second read goes over the same record and could
    // change the code.
    EXPECT_EQ(lastError(), c.error ? 10 : 0);
    many.getNodeVec(kRs, out);
    // A refused record is dropped and ends the list; the one before it stays.
    EXPECT_EQ(out.size(), c.accepted ? 2u : 1u);
    expectNode(out[0].node(), kUuid, "10.1.2.3:20:21");
  }
}

TEST(ProtoAny, NodeWithoutTagTravelsAsUNK) {
  NodeInformation* n = makeNode(kDigest, "10.1.2.3:20:21");
  NodeSmartPt holder;
  holder.setNode(n, false);
  // The tag has a fixed place of three bytes with no length in front, which an empty text can't
  // fill. Writing the node puts UNK there.
  n->setMtnBy(kRs, "");
  ProtoAny v = wire(ProtoAny(kRs, n));
  EXPECT_EQ(n->getMtnBy(kRs), "UNK");  // the sender's own description now holds it
  NodeSmartPt got;
  v.getNode(kRs, got);
  EXPECT_EQ(got.node()->getMtnBy(kRs), "UNK");
  EXPECT_EQ(got.node()->getUUID(), kDigest);

  // A node without a usable id still writes a record its readers can parse.
  NodeSmartPt noId;
  noId.setNode(makeNode("", "10.1.2.3:20:21"), false);
  // holder now carries the 40-digit id and the tag UNK. The empty holder comes last and must not
  // be counted either, or the reader would look for a third record.
  std::vector<NodeSmartPt> nodes{noId, holder, NodeSmartPt()};
  std::vector<NodeSmartPt> out;
  ProtoAny list = wire(ProtoAny(kRs, nodes));
  list.getNodeVec(kRs, out);
  ASSERT_EQ(out.size(), 2u);  // the empty holder is not written
  EXPECT_EQ(out[0].node()->getUUID(), "");
  // The core version stands at the very end of the record, so reading it correctly shows that the
  // missing id did not shift the fields behind it.
  EXPECT_EQ(out[0].node()->getCoreVer(), 0x01020304u);
  EXPECT_EQ(out[1].node()->getUUID(), kDigest);
  // No node: no record.
  EXPECT_EQ(valueBytes(ProtoAny(kRs, static_cast<NodeInformation*>(nullptr))), "");
}

TEST(ProtoAny, NodeFormGettersReadOnce) {
  ProtoAny v = wire(ProtoAny(static_cast<uint32_t>(77)));
  clearError();
  EXPECT_EQ(v.getUINT32(), 77u);
  // The first read moved past the node, so the value is now empty: the result is 0 and no error is
  // raised. A caller that needs the number twice has to keep it.
  EXPECT_EQ(v.getUINT32(), 0u);
  EXPECT_EQ(lastError(), 0);
  // List getters leave the block as it was.
  ProtoAny list = wire(ProtoAny(std::vector<uint16_t>{1, 2}));
  std::vector<uint16_t> out;
  list.getUINT16Vec(out);
  // List getters append and don't clear the vector they are given, so the second call adds the
  // same two numbers again. A caller that reuses a vector has to empty it first.
  list.getUINT16Vec(out);
  EXPECT_EQ(out, (std::vector<uint16_t>{1, 2, 1, 2}));
}

// Bytes are present but don't hold the nodes the getter needs. Each getter then returns its
// default, logs under its own name and sets error 10. The two address rows use well-formed nodes
// in the wrong number: an inet address is made of two nodes, the other address type is not.
TEST(ProtoAny, MissingNodesAreErrors) {
  std::string notANode = "\xff";  // a flag byte of an unknown type
  struct Case {
    const char* name;
    PROTO_TID tid;
    std::string bytes;
    std::function<void(ProtoAny&)> read;
    const char* log;
  } cases[] = {
      {"uint8", PROTO_UINT8, notANode, [](ProtoAny& v) { EXPECT_EQ(v.getUINT8(), 0); },
       "[ProtoAny::getUINT8]Unexpected ended"},
      {"uint64", PROTO_UINT64, notANode, [](ProtoAny& v) { EXPECT_EQ(v.getUINT64(), 0u); },
       "[ProtoAny::getUINT64]Unexpected ended"},
      {"text", PROTO_STR, notANode, [](ProtoAny& v) { EXPECT_EQ(v.getSTR(), ""); }, "[ProtoAny::getSTR]Unexpected ended"},
      {"wide", PROTO_WSTR, notANode, [](ProtoAny& v) { EXPECT_EQ(v.getWSTR(), L""); },
       "[ProtoAny::getWSTR]Unexpected ended"},
      {"address of two nodes", PROTO_ADDR, valueBytes(ProtoAny(inet(80, 0x7F000001))),
       [](ProtoAny& v) { EXPECT_EQ(v.getProtoAddr().getIntIP(), 0u); }, "[ProtoAny::getProtoAddr]Unexpected ended"},
      {"inet address of one node", PROTO_INET_ADDR, valueBytes(ProtoAny(static_cast<uint32_t>(5))),
       [](ProtoAny& v) {
         ACE_INET_Addr out(99, "127.0.0.3");
         v.getInetAddr(out);
         // On failure the caller's address keeps its port, unlike getIndexTandem(), which
         // overwrites its result even then.
         EXPECT_EQ(out.get_port_number(), 99);
       },
       "[ProtoAny::getInetAddr]Unexpected ended"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoAny v = rawValue(c.tid, c.bytes);
    clearError();
    LogCapture log;
    c.read(v);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    EXPECT_EQ(lastError(), 10);
  }
  // No node left for decoded().
  std::vector<XMLNode*> none;
  std::vector<XMLNode*>::iterator first = none.begin(), last = none.end();
  ProtoAny v;
  clearError();
  LogCapture log;
  // Both iterators are equal, so there is no node to take over, and decoded() reports that by
  // returning false.
  EXPECT_FALSE(v.decoded(PROTO_UINT8, first, last));
  EXPECT_NE(log.text().find("[ProtoAny::decoded]Unexpected data"), std::string::npos);
  EXPECT_EQ(lastError(), 10);
  // The type id is set even though decoding failed, so it says nothing about success; the return
  // value does.
  EXPECT_EQ(v.getTid(), PROTO_UINT8);
}

// Copying a value shares its data block and doesn't duplicate the bytes.
TEST(ProtoAny, CopiesShareOneLockedBlock) {
  ProtoAny a(static_cast<uint16_t>(5));
  ProtoAny b(a);
  ProtoAny c;
  c = a;
  ACE_Message_Block* ma = a.getMB();
  ACE_Message_Block* mb = b.getMB();
  ACE_Message_Block* mc = c.getMB();
  EXPECT_EQ(ma->data_block(), mb->data_block());
  EXPECT_EQ(ma->data_block(), mc->data_block());
  // The lock is one static object of the class, which guards the reference count whenever copies
  // are made or released.
  EXPECT_EQ(ma->locking_strategy(), &ProtoAny::lock_protoany_mb_adapter_);
  // Three values hold the block, and the three getMB() calls added one reference each, 3 + 3 = 6.
  // Those three have to be released by the caller.
  EXPECT_EQ(ma->reference_count(), 6);
  ma->release();
  mb->release();
  mc->release();
  // Comparison looks at the type ids only.
  EXPECT_TRUE(ProtoAny(static_cast<uint8_t>(1)) == ProtoAny(static_cast<uint8_t>(2)));
  EXPECT_TRUE(ProtoAny(static_cast<uint8_t>(1)) < ProtoAny(static_cast<uint16_t>(1)));
  // A copy into a caller's block holds the unread bytes and one byte more.
  ACE_Message_Block out(3);
  a.getMB(out);
  // The block was made for 3 bytes and had to grow: the content 62 05 00 takes three and one is
  // left spare. The size is the capacity, not the length.
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(hex(std::string(out.rd_ptr(), out.length())), "620500");
  ProtoAny empty;
  EXPECT_EQ(empty.getMB(), nullptr);
  empty.getMB(out);
  // An empty value leaves the caller's block untouched, so the three bytes from the copy before
  // are still in it.
  EXPECT_EQ(out.length(), 3u);
  EXPECT_EQ(encodeBody(empty), "");
  // A chained block is held whole.
  ACE_Message_Block head(2), tail(2);
  head.copy("ab", 2);
  tail.copy("cd", 2);
  head.cont(&tail);
  ProtoAny joined(&head);
  head.cont(nullptr);
  // valueBytes() looks at the first block only, so seeing all four bytes means the chain was
  // joined into a single block.
  EXPECT_EQ(valueBytes(joined), "abcd");
}

// ---- source records

namespace {

// A plain source record, built byte by byte in the record's layout.
struct Rec {
  // The bytes collected so far. Each helper appends to them and returns the record, so calls can
  // be chained in item order.
  std::string b;
  // Keeps the low eight bits only, which lets u16() pass its whole value for the second byte:
  // 0x0102 gives 01 and then 02. All wider numbers are built on this, high byte first.
  Rec& u8(unsigned v) {
    b += static_cast<char>(v & 0xFF);
    return *this;
  }
  Rec& u16(unsigned v) { return u8(v >> 8).u8(v); }
  Rec& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Rec& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
  // One length byte and then the text, without a terminator. The text must stay within 255 bytes,
  // since 256 would be written as length 0.
  Rec& text(const std::string& s) {
    u8(static_cast<unsigned>(s.size()));
    b += s;
    return *this;
  }
  // Like text() but with a four-byte length; used for the key and the two ids near the end of a
  // record.
  Rec& blob(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b += s;
    return *this;
  }
};

// Items 1 to 18 of a record for a file.
Rec items1to18() {
  Rec r;
  // The eighth item holds only the low 16 bits of the region code, 0x0102 out of the 0x00030102
  // set by fill(). The full value follows as item 31.
  r.u32(300000).text("http://127.0.0.1/f").u8(1).u8(4).u8(5).text("Film").text("ABC").u16(0x0102).u64(0);
  r.text("RM 12 tallpack 0").text("http://127.0.0.2/a http://127.0.0.3/b").u32(1000).u32(2000);
  r.text("f\xc3\xa9.bin").text("me").u64(123456789012ull).u8(0).u8(150);
  return r;
}

std::string deflate(const std::string& plain) {
  // compressBound() gives the largest size the result can need, so compress2() can't run out of
  // room. n goes in as that capacity and comes back as the real length, to which the string is
  // then cut.
  std::string out(compressBound(plain.size()), '\0');
  uLongf n = out.size();
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(plain.data()),
                      plain.size(), 9),
            Z_OK);
  out.resize(n);
  return out;
}

ProtoAny sourceValue(const std::string& plain) { return rawValue(PROTO_SOURCE, deflate(plain)); }

// A source with every field of the record away from its initial value.
void fill(Source& s) {
  s.setUUID(kDigest);
  s.setEncryUUID("1111222233334444555566667777888899990000");
  s.setBitRate(300000);
  s.setURL(L"http://127.0.0.1/f");
  s.setCfgNum(4);
  s.setSourceType(5);
  // The record holds this name without its extension, so Film is what the layout contains and what
  // a reader gets.
  s.setName(L"Film.mkv");
  s.setMtnBy("ABC");
  s.setRegionCode(0x00030102);
  // The attribute pairs are joined by spaces into one text in the order they are set, giving RM 12
  // tallpack 0 together with the next line.
  s.setAttrEx("RM", "12");
  s.setAttrEx("tallpack", "0");
  s.setStrOtherURL(L"http://127.0.0.2/a http://127.0.0.3/b");
  s.setCreateSec(1000);
  s.setExpireSec(2000);
  s.setFileName(L"f\u00e9.bin", false);
  s.setCreatedBy(L"me");
  s.setOriginalLen(123456789012ull);
  s.setWriteDisc(false);
  s.setPISec(150);
  s.setDistTag("dist");
  s.setStep(8192);
  s.setBEncry(true);
  s.setBPasswordProtected(true);
  s.setSRCEncryFileLen(123456789100ull);
  s.setEncryMode(P2P::SecurityAPI::SessionKey::MODE_ECB);
  s.setEncryType(P2P::SecurityAPI::SessionKey::KEY_3DES);
  char key[] = "0123456789abcdef";
  // The length is passed as 16 because the array has a seventeenth byte, the terminator, which is
  // not part of the key.
  s.setEncryBLK(key, 16);
  s.setBMulfile(true);
}

// The record fill() must produce, in the record's own layout.
std::string filledLayout() {
  Rec r = items1to18();
  r.text("").text("dist").u32(8192).u8(1).u8(1).u64(123456789100ull).u8(1).u8(1);
  // The key comes first, then the id set by setEncryUUID() and then the one set by setUUID(). Both
  // ids are stored as their 40 characters and not as 20 binary bytes, unlike in node records.
  r.blob("0123456789abcdef").blob("1111222233334444555566667777888899990000").blob(kDigest).u8(1).u32(0x00030102);
  return r.b;
}

}  // namespace

// Inflates the record with a separate program, so a mistake shared by the writer and reader here
// can't hide. It needs /bin/sh and python3 on the machine that runs the test.
TEST(ProtoAnySource, RecordInflatesWithPythonZlibToItsLayout) {
  Source s;
  fill(s);
  ProtoAny v(&s);
  ASSERT_EQ(v.getTid(), PROTO_SOURCE);
  const std::string packed = valueBytes(v);
  ASSERT_FALSE(packed.empty());
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("record.z"), packed);
  std::string out;
  // The file path follows the quoted program and so reaches it as sys.argv[1]. The assertion
  // requires one complete zlib stream with nothing behind it; if it fails, the exit code is not 0
  // and the test shows the output.
  int rc = zvtest::runProgram("/bin/sh",
                              {"-c", "python3 -c 'import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
                                     "z=zlib.decompressobj(); p=z.decompress(d); "
                                     "assert z.eof and not z.unused_data; print(p.hex())' " +
                                         dir.file("record.z")},
                              &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, hex(filledLayout()) + "\n");
}

TEST(ProtoAnySource, EveryFieldRoundTrips) {
  Source s;
  fill(s);
  ProtoAny v = wire(ProtoAny(&s));
  Source got;
  clearError();
  v.getSource(got);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(got.getOriginalUUID(), kDigest);
  EXPECT_EQ(got.getEncryUUID(), "1111222233334444555566667777888899990000");
  EXPECT_EQ(got.getBitRate(), 300000u);
  EXPECT_EQ(std::wstring(got.getURL()), L"http://127.0.0.1/f");
  EXPECT_EQ(got.getCfgNum(), 4);
  EXPECT_EQ(got.getSourceType(), 5);
  EXPECT_EQ(got.getName(), L"Film");
  EXPECT_EQ(got.getMtnBy(), "ABC");
  EXPECT_EQ(got.getRegionCode(), 0x00030102u);  // the full value of the last item
  EXPECT_EQ(got.getStrAttrEx(), "RM 12 tallpack 0");
  EXPECT_EQ(got.getStrOtherURL(), L"http://127.0.0.2/a http://127.0.0.3/b");
  EXPECT_EQ(got.getCreateSec(), 1000);
  EXPECT_EQ(got.getExpireSec(), 2000);
  EXPECT_EQ(got.getFileName(), L"f\u00e9.bin");
  EXPECT_EQ(got.getCreatedBy(), L"me");
  EXPECT_EQ(got.getOriginalLen(), 123456789012ull);
  EXPECT_FALSE(got.getWriteDisc());
  EXPECT_EQ(got.getPISec(), 150);
  EXPECT_EQ(got.getDistTag(), "dist");
  EXPECT_EQ(got.getStep(), 8192u);
  EXPECT_TRUE(got.getBEncry());
  EXPECT_TRUE(got.getBPasswordProtected());
  EXPECT_EQ(got.getSRCEncryFileLen(), 123456789100ull);
  EXPECT_EQ(got.getEncryMode(), P2P::SecurityAPI::SessionKey::MODE_ECB);
  EXPECT_EQ(got.getEncryType(), P2P::SecurityAPI::SessionKey::KEY_3DES);
  ACE_Message_Block& key = got.getEncryBLK();
  EXPECT_EQ(std::string(key.rd_ptr(), key.length()), "0123456789abcdef");
  EXPECT_TRUE(got.getBMulfile());
  EXPECT_TRUE(got.isValid());
  // The reader leaves the value unread.
  EXPECT_EQ(valueBytes(v), valueBytes(ProtoAny(&s)));
}

// Records may end early, and past item 18 no ending is logged or sets an error; only isValid()
// tells them apart. Item 19 is needed, and a text cut inside item 20 is not accepted, while a
// number cut inside item 21 is merely skipped. In these rows, once item 22 is present, everything
// up to item 30 has to follow. Item 31 is optional.
TEST(ProtoAnySource, OlderSendersEndEarly) {
  const std::string upTo18 = items1to18().b;
  const std::string upTo19 = upTo18 + Rec().text("").b;
  const std::string upTo20 = upTo19 + Rec().text("dist").b;
  const std::string upTo21 = upTo20 + Rec().u32(8192).b;
  const std::string upTo22 = upTo21 + Rec().u8(1).b;
  const std::string upTo26 = upTo22 + Rec().u8(1).u64(77).u8(1).u8(1).b;
  const std::string upTo29 = upTo26 + Rec().blob("key").blob("e").blob("o").b;
  const std::string upTo30 = upTo29 + Rec().u8(1).b;
  struct Case {
    const char* name;
    std::string plain;
    bool ok;
    std::string distTag;
    unsigned int step;
    // 0x0102 comes from the short item 8 and stays in place unless item 31 replaces it with the
    // full value.
    unsigned int region;
  } cases[] = {
      {"ends after 18", upTo18, false, "", 0, 0x0102},
      {"ends after 19", upTo19, true, "", 0, 0x0102},
      {"ends inside 20", upTo19 + Rec().u8(4).b + "di", false, "", 0, 0x0102},
      {"ends after 20", upTo20, true, "dist", 0, 0x0102},
      {"ends inside 21", upTo20 + std::string(2, '\0'), true, "dist", 0, 0x0102},
      {"ends after 21", upTo21, true, "dist", 8192, 0x0102},
      {"ends after 22", upTo22, false, "dist", 8192, 0x0102},
      {"ends after 26", upTo26, false, "dist", 8192, 0x0102},
      {"item 27 announces more", upTo26 + Rec().u32(9).b + "key", false, "dist", 8192, 0x0102},
      {"ends after 29", upTo29, false, "dist", 8192, 0x0102},
      {"ends after 30", upTo30, true, "dist", 8192, 0x0102},
      {"with 31", upTo30 + Rec().u32(0x00AB0102).b, true, "dist", 8192, 0x00AB0102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoAny v = sourceValue(c.plain);
    Source got;
    clearError();
    LogCapture log;
    v.getSource(got);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(lastError(), 0);
    // The complete items were applied...
    EXPECT_EQ(got.getFileName(), L"f\u00e9.bin");
    EXPECT_EQ(got.getPISec(), 150);
    EXPECT_EQ(got.getDistTag(), c.distTag);
    // A 0 in the table means that the record brought no step, in which case the source's own
    // initial value is left unchecked.
    if (c.step != 0) {
      EXPECT_EQ(got.getStep(), c.step);
    }
    EXPECT_EQ(got.getRegionCode(), c.region);
    // ...and only some endings make the description complete.
    got.setUUID(kDigest);
    EXPECT_EQ(got.isValid(), c.ok);
  }
}

// Covers records that break off within items 1 to 18. Items before the break are applied, the
// broken one is not, and the source never becomes valid.
TEST(ProtoAnySource, BadRecordsStopAtTheBadItem) {
  const std::string head = items1to18().b;
  struct Case {
    const char* name;
    // Two rows cut the head at the created-by item, found by its length byte 2 followed by me.
    // Adding 2 to that position keeps the length and the m, so the item starts but is not
    // complete; without it, the item is missing altogether.
    std::string plain;
    // Not every refusal is an error: a URL of 201 bytes, over the limit of 200, and a created-by
    // text cut after its first letter both end the reading silently.
    bool error;  // an item of 1 to 18 missing
    std::wstring url;
    std::wstring fileName;
  } cases[] = {
      {"empty", std::string(), true, L"", L""},
      {"ends inside the bit rate", head.substr(0, 3), true, L"", L""},
      {"URL announces more than it holds", head.substr(0, 4) + Rec().u8(30).b + "http", true, L"", L""},
      {"URL over its limit", Rec().u32(1).u8(201).b + std::string(201, 'u'), false, L"", L""},
      {"ends before the created-by", head.substr(0, head.find("\x02me")), true, L"http://127.0.0.1/f",
       L"f\u00e9.bin"},
      {"created-by cut short", head.substr(0, head.find("\x02me") + 2), false, L"http://127.0.0.1/f",
       L"f\u00e9.bin"},
      {"ends before the PI seconds", head.substr(0, head.size() - 1), true, L"http://127.0.0.1/f", L"f\u00e9.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoAny v = sourceValue(c.plain);
    Source got;
    clearError();
    LogCapture log;
    v.getSource(got);
    EXPECT_EQ(log.text().find("[ProtoAny::getSource]Unexpected ended") != std::string::npos, c.error) << log.text();
    EXPECT_EQ(lastError(), c.error ? 10 : 0);
    EXPECT_EQ(std::wstring(got.getURL()), c.url);
    EXPECT_EQ(got.getFileName(), c.fileName);
    // Id and length are supplied here so that neither can be the reason for the source being
    // invalid.
    got.setUUID(kDigest);
    got.setOriginalLen(1);
    EXPECT_FALSE(got.isValid());
  }
}

TEST(ProtoAnySource, OversizeInputsAreRefused) {
  // A key larger than the key block ends the record there, with an error.
  {
    std::string plain = items1to18().b + Rec().text("").text("").u32(1).u8(0).u8(0).u64(0).u8(2).u8(2).b +
                        Rec().blob(std::string(257, 'k')).blob("e").blob("o").u8(1).b;
    ProtoAny v = sourceValue(plain);
    Source got;
    clearError();
    LogCapture log;
    v.getSource(got);
    EXPECT_NE(log.text().find("[Source::setEncryBLK]"), std::string::npos);
    EXPECT_EQ(lastError(), 10);
    EXPECT_EQ(got.getEncryBLK().length(), 0u);
    // The record does carry an e here and a 1 for the next check; both staying at their initial
    // values shows that nothing behind the key was applied.
    EXPECT_EQ(got.getEncryUUID(), "");
    EXPECT_FALSE(got.getBMulfile());
  }
  // A stream that inflates past the record's buffer is not read at all.
  {
    // Two thousand zeros deflate to very little, so the compressed size gives no hint. The limit
    // has to apply to the inflated data.
    std::string plain = items1to18().b + std::string(2000, '\0');
    ProtoAny v = sourceValue(plain);
    Source got;
    v.getSource(got);
    EXPECT_EQ(std::wstring(got.getURL()), L"");
    // The record says 300000, so 409600 is the source's initial value and shows that not even the
    // first item was applied.
    EXPECT_EQ(got.getBitRate(), 409600u);
  }
  // Garbage that is no zlib stream.
  {
    ProtoAny v = rawValue(PROTO_SOURCE, "not a zlib stream");
    Source got;
    v.getSource(got);
    EXPECT_EQ(got.getName(), L"Unnamed");
  }
  // Writing: a text over its limit, or a record over 1024 bytes, keeps the old value.
  struct Case {
    const char* name;
    // Limits count UTF-8 bytes, not characters: 101 characters of two bytes make 202, over the 200
    // allowed for a URL. The attribute row adds up to 1 + 1 + 99 = 101 with the space between name
    // and value. The last row would deflate to a small size, so the 1024 bytes are measured before
    // compression.
    std::function<void(Source&)> spoil;
  } cases[] = {
      {"URL of 201 bytes", [](Source& s) { s.setURL(std::wstring(201, L'u').c_str()); }},
      {"URL of 101 two-byte characters", [](Source& s) { s.setURL(std::wstring(101, L'\u00e9').c_str()); }},
      {"created-by of 101 bytes", [](Source& s) { s.setCreatedBy(std::wstring(101, L'c').c_str()); }},
      {"attributes of 101 bytes", [](Source& s) { s.setAttrEx("k", std::string(99, 'v').c_str()); }},
      {"record over 1024 bytes", [](Source& s) { s.setUUID(std::string(1000, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoAny v(static_cast<uint8_t>(7));
    Source s;
    c.spoil(s);
    clearError();
    LogCapture log;
    v.set(&s);
    // The type id changes even when the record is refused. Only the block is kept, here the uint8
    // node 6e 07 from the constructor, so the error code is what tells a caller about the failure.
    EXPECT_EQ(v.getTid(), PROTO_SOURCE);
    EXPECT_EQ(hex(valueBytes(v)), "6e07");
    EXPECT_EQ(lastError(), 10);
    EXPECT_NE(log.text().find("[ProtoAny::set]source"), std::string::npos);
  }
  // At its limits a record is still written.
  Source edge;
  // 100 characters of two bytes are exactly 200 bytes, the largest URL accepted. The created-by
  // text below is likewise at its limit of 100.
  edge.setURL(std::wstring(100, L'\u00e9').c_str());
  edge.setCreatedBy(std::wstring(100, L'c').c_str());
  ProtoAny v(&edge);
  Source got;
  v.getSource(got);
  EXPECT_EQ(std::wstring(got.getURL()), std::wstring(100, L'\u00e9'));
  EXPECT_EQ(got.getCreatedBy(), std::wstring(100, L'c'));
}
