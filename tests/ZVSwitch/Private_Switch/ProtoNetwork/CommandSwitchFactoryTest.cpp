/*
 * Round-trips the switch family's commands through their wire form and checks what comes back,
 * including packets that are older, cut short or carry an unsupported id. The table from rows()
 * drives most tests: directions() splits a row into its request and, where present, its answer, a
 * command is made and turned into bytes, and the decoded copy is handed to the row's checker.
 * repack() rewrites such bytes so that a test can change the version, the count or the number of
 * values. Decoding depends on the factory that the fixture registers before each test and removes
 * afterwards. Commands are reference-released by the test that made or decoded them.
 */
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/ProtoNetwork/SwitchProtoSchema.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"

#include "common/LogCapture.h"
#include "common/SwitchLargest.h"
#include "common/SwitchSamples.h"
#include "common/CommandBlock.h"

using namespace zvtest::sw;
using P2P::Network::CmdCodedBase;
using P2P::Network::CommandFactory;
using P2P::Network::LeafNode;
using P2P::Network::ParentNode;
using P2P::Network::ProtoTable;
using P2P::Network::XMLNode;
using P2P::Network::XMLProtocolInput;
using P2P::Network::XMLProtocolOutput;
using P2P::System::ErrorCode;
using zvtest::LogCapture;

namespace {

// Shared between the fixture, which refills it in SetUp, and latestRS below, which hands it to the
// library. Tests compare against it to tell the provider's list from a list carried in a packet.
std::vector<Proto_Addr> g_latest;
// Installed as the provider for the latest list. The assignment replaces whatever the caller had
// in out, and the 0 reports success.
int latestRS(std::vector<Proto_Addr>& out) {
  out = g_latest;
  return 0;
}

// A received command as a peer of another version writes it: the header of
// encoded with version ver, then (unless count < -1) the body's count node
// (replaced by count when count >= 0) and the first `values` values.
const int kNoBody = -2;
// The two negative constants share the count parameter of repack with real counts, so real counts
// start at 0. With kSameCount the announced count stays as encoded even if fewer values follow,
// which is how a row is cut short.
const int kSameCount = -1;
// Parses the packet into nodes and writes a new one from them. Nodes 0 to 3 are prefix and id,
// version, type and request id; node 4 is the count and the values start at node 5. With count 1
// and values 1, for example, a body of two fields becomes a count node of 1 followed by node 5
// alone.
std::string repack(const std::string& encoded, uint16_t ver, int count, size_t values) {
  // The extra byte keeps the capacity above the data length, so copy has room for the whole packet
  // and the block is not zero-sized even for an empty string.
  ACE_Message_Block* mb = new ACE_Message_Block(encoded.size() + 1);
  mb->copy(encoded.data(), encoded.size());
  std::string out;
  {
    // The reader and writer live in this inner scope so that both are gone before the block they
    // worked from is released. The result is gathered into out before the scope closes.
    XMLProtocolInput in(mb);
    std::vector<XMLNode*>& nodes = in.getNodeList();
    XMLProtocolOutput w;
    // The header's first node is a parent announcing 5 children, the same value whatever is done
    // to the body. Prefix and id are copied unchanged from node 0.
    ParentNode head(nullptr, 5, XMLNode::TYPE_UINT16);
    head.setValue_16(nodes[0]->getUINT16());
    head.setNoName(true);
    w.setParent(head);
    LeafNode v(nullptr, XMLNode::TYPE_UINT16);
    // Version is the one header value that is replaced; type and request id are carried over from
    // the encoded packet. A decoder therefore sees the same command from a sender of another
    // version.
    v.setValue_16(ver);
    w.setLeaf(v);
    LeafNode t(nullptr, XMLNode::TYPE_UINT8);
    t.setValue_8(nodes[2]->getUINT8());
    w.setLeaf(t);
    LeafNode r(nullptr, XMLNode::TYPE_UINT32);
    r.setValue_32(nodes[3]->getUINT32());
    w.setLeaf(r);
    // Both conditions matter: the caller may ask for no body, and a packet without a body has no
    // node 4 to read. In either case the output ends after the request id.
    if (count != kNoBody && nodes.size() > 4) {
      LeafNode n(nullptr, XMLNode::TYPE_UINT8);
      // A count of 0 or more overrides the encoded one and is narrowed to 8 bits, so callers keep
      // it within 0 to 255. The count is written independently of how many values follow, which
      // lets the two disagree.
      n.setValue_8(count >= 0 ? static_cast<uint8_t>(count) : nodes[4]->getUINT8());
      w.setLeaf(n);
      // The second bound stops at the last value present, so asking for more values than the
      // packet holds just copies them all. With 3 values there are 8 nodes, and i runs over 0, 1
      // and 2.
      for (size_t i = 0; i < values && 5 + i < nodes.size(); ++i) {
        XMLNode* value = nodes[5 + i];
        // The value is copied as raw characters with its length, so no knowledge of the field's
        // type is needed and zero bytes inside it survive.
        LeafNode copy(nullptr, value->getCharValue(), value->getValueLen(), false);
        w.setLeaf(copy);
      }
    }
    // The written message may be a chain of blocks, so the bytes are collected along cont() and
    // not from the first block alone.
    for (ACE_Message_Block* b = w.getMB(); b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  }
  mb->release();
  return out;
}

// Casts to the class a row expects and records a failure if the command is of another one. For
// rows without fields to read, such as 142, 147 and 151, this cast is the whole check.
template <class C>
C* as(Command* cmd) {
  C* c = dynamic_cast<C*>(cmd);
  EXPECT_NE(c, nullptr);
  return c;
}

// Runs a getter that fills a message block, expects it to answer 0, and returns the block's
// content as a string. This lets block fields be compared with EXPECT_EQ; a field that is not set
// answers nonzero, as getLinkInfo does with -1 in a later test, and so fails here.
std::string blockOf(std::function<int(ACE_Message_Block&)> get) {
  ACE_Message_Block mb;
  EXPECT_EQ(get(mb), 0);
  return bytes(mb);
}

// Meant to be called as nodeUUID(c->getNode(rs(), n), n). The node is taken by reference, so its
// content is read after getNode has filled it, whichever argument is evaluated first. An empty
// handle gives an empty string, which then fails the caller's comparison.
std::string nodeUUID(int rc, const NodeSmartPt& n) {
  EXPECT_EQ(rc, 0);
  return n.node() != nullptr ? n.node()->getUUID() : std::string();
}

// Keeps the order of the nodes, so comparisons made with it also check the order in which a list
// was decoded. Each entry must hold a node, as it is dereferenced without a test.
std::vector<std::string> uuidsOf(const std::vector<NodeSmartPt>& nodes) {
  std::vector<std::string> out;
  for (const NodeSmartPt& n : nodes) out.push_back(n.node()->getUUID());
  return out;
}

// Turns addresses into their text form, so that lists compare by content and a mismatch is printed
// readably.
std::vector<std::string> texts(const std::vector<Proto_Addr>& v) {
  std::vector<std::string> out;
  for (const Proto_Addr& a : v) out.push_back(a.getAddrStr());
  return out;
}

// Equal means the same number of addresses in the same order.
bool sameInet(const std::vector<ACE_INET_Addr>& a, const std::vector<ACE_INET_Addr>& b) { return a == b; }

// Shared by ids 150 and 157, whose rows begin alike.
void checkRelayRequest(Command* cmd) {
  // The cast to CmdMultiCDSRelay also has to succeed for the command of id 157, so the class of
  // that id must stay derived from this one for the shared checks to work.
  CmdMultiCDSRelay* c = as<CmdMultiCDSRelay>(cmd);
  EXPECT_EQ(c->getSourceUUID(), kSource);
  std::vector<std::string> up, down;
  EXPECT_EQ(c->getUpstreamNodes(up), 0);
  EXPECT_EQ(up, (std::vector<std::string>{kNodeUUID, kPeerUUID}));
  EXPECT_EQ(c->getOP(), 1);
  EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }), "set");
  EXPECT_EQ(c->getDownstreamNodes(down), 0);
  EXPECT_EQ(down, std::vector<std::string>{kPeerUUID});
  EXPECT_EQ(c->getFlagByte(), 0);
  std::vector<ACE_INET_Addr> addrs;
  EXPECT_EQ(c->getUpstreamAddrs(addrs), 0);
  EXPECT_TRUE(sameInet(addrs, inets()));
}

// Serves as the answer check of both ids 150 and 157, so a field changed in one answer sample has
// to be changed in the other too.
void checkRelayAnswer(Command* cmd) {
  CmdMultiCDSRelay* c = as<CmdMultiCDSRelay>(cmd);
  EXPECT_EQ(c->getSpeedKB(), 1u);
  EXPECT_EQ(c->getResOP(), 1);
  EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }), "all");
  EXPECT_EQ(c->getResNodeUUID(), kNodeUUID);
}

// One command id of the family: its class's commands with every field of the
// request row and of the answer row set, and what the decoded ones must read.
struct Row {
  // The id without its prefix; on the wire it is combined with the prefix, as prefix times 1024
  // plus id.
  uint16_t id;
  // The type a freshly made request has before anything changes it. The rows with 4 have no
  // answer, but a row with 1 may lack one as well, as 117 and 135 do.
  uint8_t defaultType;
  // The protocol version a new command carries. It also selects rows for the cut-short test, which
  // looks at those with 2012 and skips the rest.
  uint16_t version;
  // Makes a new command on every call, so each test gets its own instance and has to release it.
  std::function<Command*()> request;
  std::function<void(Command*)> checkRequest;
  std::function<Command*()> answer;  // null: no answer row
  // Read only when answer is set, so it is null wherever answer is null.
  std::function<void(Command*)> checkAnswer;
};

// Builds the table anew on each call. A row lists id, default type, version, request maker and
// checker, then answer maker and checker. A new command class needs a row here, and the class
// count in the fuzz seed test has to follow. The expected values mirror the request and answer
// sample makers, so the two change together.
std::vector<Row> rows() {
  return {
      {126, 1, 2011, requestGetDC,
       [](Command* cmd) {
         CmdGetDC* c = as<CmdGetDC>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getDCMode(), 3);
         EXPECT_EQ(c->getRS(), 4);
         EXPECT_EQ(c->getMtnBy(), "cnc");
         EXPECT_EQ(c->getRegionCode(), 86u);
         EXPECT_EQ(c->getTag(), "NA");
         // The text form is host, then two ports, so this one comparison covers all three parts of
         // the address.
         EXPECT_EQ(std::string(c->getNodeAddr().getAddrStr()), "127.0.0.40:6000:6001");
         EXPECT_EQ(c->getFirewall(), 0x11);
         EXPECT_EQ(c->getNATType(), 5);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
       },
       [] { return asAnswer(answerGetDC()); },
       [](Command* cmd) {
         CmdGetDC* c = as<CmdGetDC>(cmd);
         EXPECT_EQ(c->getRS(), 2);
         // All eight bytes differ, so a swapped byte order or a lost half of the 64-bit number
         // would show.
         EXPECT_EQ(c->getCurIndex(), 0x1122334455667788ull);
         EXPECT_EQ(c->getIndexBase(), 77u);
         RSVec dcs, rdcs;
         EXPECT_EQ(c->getDCList(dcs), 0);
         EXPECT_EQ(texts(dcs), texts(rs2()));
         EXPECT_EQ(c->getRDCList(rdcs), 0);
         EXPECT_EQ(texts(rdcs), texts(rs()));
         std::vector<ACE_INET_Addr> udp, tcp;
         EXPECT_EQ(c->getUDPRelayList(udp), 0);
         EXPECT_TRUE(sameInet(udp, inets()));
         EXPECT_EQ(c->getTCPRelayList(tcp), 0);
         EXPECT_TRUE(sameInet(tcp, {inet(0x7F000023, 7003)}));
         ACE_INET_Addr seen;
         EXPECT_TRUE(c->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F000024, 7004));
       }},
      {127, 1, 2011, requestAddRelay,
       [](Command* cmd) {
         CmdAddRelay* c = as<CmdAddRelay>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         // The expected string is built with an explicit length of sizeof minus one. That drops
         // the array's final byte and keeps zero bytes inside, where a plain C string would end
         // early.
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getLinkInfo(mb); }),
                   std::string(kLinkInfo, sizeof(kLinkInfo) - 1));
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
         // Reads the node filled by the line above, so the order matters. The remote address is
         // asked for with the same rs() list that the node was decoded with.
         EXPECT_EQ(std::string(n.node()->getRemoteAddr(rs()).getAddrStr()), "127.0.0.31:6668:6669");
         std::vector<uint32_t> known;
         EXPECT_EQ(c->getU32List(known), 0);
         EXPECT_EQ(known, (std::vector<uint32_t>{0x7F000001, 0x7F000002}));
         EXPECT_EQ(c->getHasToken(), 1);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getToken(mb); }),
                   std::string(kToken, sizeof(kToken) - 1));
       },
       [] { return asAnswer(answerAddRelay()); },
       [](Command* cmd) {
         CmdAddRelay* c = as<CmdAddRelay>(cmd);
         std::vector<NodeSmartPt> nodes;
         EXPECT_EQ(c->getNodeList(rs(), nodes), 0);
         EXPECT_EQ(uuidsOf(nodes), (std::vector<std::string>{kNodeUUID, kPeerUUID}));
         std::vector<uint8_t> flags;
         EXPECT_EQ(c->getByteList(flags), 0);
         // One flag per node of the list above: two nodes, two flags, in the same order.
         EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0}));
       }},
      {103, 1, 2011, requestGetOC,
       [](Command* cmd) {
         CmdGetOC* c = as<CmdGetOC>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getOP(), 1);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
         EXPECT_EQ(c->getBufIndex(), 123456789u);
         EXPECT_EQ(c->getRS(), 4);
         std::vector<uint32_t> known;
         EXPECT_EQ(c->getU32List(known), 0);
         EXPECT_EQ(known, std::vector<uint32_t>{0x7F000003});
         EXPECT_EQ(c->getHasToken(), 0);
         // An empty token block is a field all the same.
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getToken(mb); }), "");
         EXPECT_EQ(c->getFreeCapability(), 9);
       },
       [] { return asAnswer(answerGetOC()); },
       [](Command* cmd) {
         CmdGetOC* c = as<CmdGetOC>(cmd);
         std::vector<NodeSmartPt> nodes;
         EXPECT_EQ(c->getNodeList(rs(), nodes), 0);
         EXPECT_EQ(uuidsOf(nodes), std::vector<std::string>{kPeerUUID});
         ACE_INET_Addr seen;
         EXPECT_TRUE(c->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F000025, 7005));
         std::vector<uint8_t> flags;
         EXPECT_EQ(c->getByteList(flags), 0);
         EXPECT_EQ(flags, std::vector<uint8_t>{3});
       }},
      {105, 1, 2011, requestCheckOC,
       [](Command* cmd) {
         CmdCheckOC* c = as<CmdCheckOC>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getBufIndex(), 42u);
         EXPECT_EQ(c->getRS(), 4);
         EXPECT_EQ(c->getFreeCapability(), 7);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
       },
       [] { return asAnswer(answerCheckOC()); },
       [](Command* cmd) { EXPECT_EQ(as<CmdCheckOC>(cmd)->getResult(), 3); }},
      {113, 1, 2012, requestCreateAC,
       [](Command* cmd) {
         CmdCreateAC* c = as<CmdCreateAC>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         EXPECT_EQ(c->getRS(), 4);
         std::vector<uint32_t> ids;
         EXPECT_EQ(c->getU32List(ids), 0);
         EXPECT_EQ(ids, (std::vector<uint32_t>{11, 12, 13}));
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getLinkInfo(mb); }),
                   std::string(kLinkInfo, sizeof(kLinkInfo) - 1));
       },
       [] { return asAnswer(answerCreateAC()); },
       [](Command* cmd) {
         CmdCreateAC* c = as<CmdCreateAC>(cmd);
         EXPECT_EQ(c->getRS(), 100);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getLinkInfo(mb); }), "answer-info");
       }},
      {114, 4, 2011, requestFailedIndex,
       [](Command* cmd) {
         CmdFailedIndex* c = as<CmdFailedIndex>(cmd);
         EXPECT_EQ(c->getFailType(), 0);
         // The length of 8 is needed because the data holds zero bytes; without it the expected
         // string would stop after its first byte.
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }),
                   std::string("\x40\x00\x00\x00\x05\x01\x08\x10", 8));
       },
       nullptr, nullptr},
      {117, 1, 2011, requestAddTCPAC,
       [](Command* cmd) {
         CmdAddTCPAC* c = as<CmdAddTCPAC>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kPeerUUID);
         EXPECT_EQ(c->getBufIndex(), 99u);
         EXPECT_EQ(c->getRS(), 4);
       },
       nullptr, nullptr},
      {141, 1, 2012, requestForPartner,
       [](Command* cmd) {
         CmdForPartner* c = as<CmdForPartner>(cmd);
         EXPECT_EQ(c->getOP(), 1);
         EXPECT_EQ(c->getPartnerOP(), 3);
         EXPECT_EQ(c->getBufIndex(), 555u);
         // A single zero byte, which differs from an empty block. The length of 1 is what keeps it
         // from collapsing to an empty string.
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }), std::string("\0", 1));
       },
       [] { return asAnswer(answerForPartner()); },
       [](Command* cmd) {
         CmdForPartner* c = as<CmdForPartner>(cmd);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }), "pushed");
       }},
      {107, 4, 2012, requestAddNATOC,
       [](Command* cmd) {
         CmdAddNATOC* c = as<CmdAddNATOC>(cmd);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         ACE_INET_Addr a;
         EXPECT_TRUE(c->getInetAddr(a));
         EXPECT_EQ(a, inet(0x7F000026, 7006));
         RSVec list;
         // The arguments are the field id and the version from which a sender's own list counts.
         // This command is decoded with version 2012, so the list comes from the packet; a 2011
         // sender would yield g_latest instead.
         c->getRSVec(60081, 2012, list);
         EXPECT_EQ(texts(list), texts(rs2()));
       },
       nullptr, nullptr},
      {101, 1, 2012, requestCheckAlive,
       [](Command* cmd) {
         CmdCheckAlive* c = as<CmdCheckAlive>(cmd);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         RSVec list;
         c->getRSVec(60081, 2012, list);
         EXPECT_EQ(texts(list), texts(rs2()));
       },
       nullptr, nullptr},
      {134, 1, 2011, requestCDSRegister,
       [](Command* cmd) {
         CmdCDSRegister* c = as<CmdCDSRegister>(cmd);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
         std::vector<std::string> ids;
         EXPECT_EQ(c->getUUIDList(ids), 0);
         EXPECT_EQ(ids, (std::vector<std::string>{kSource, kSource2}));
         EXPECT_EQ(c->getName(), "sync-tag");
       },
       [] { return asAnswer(answerCDSRegister()); },
       [](Command* cmd) {
         CmdCDSRegister* c = as<CmdCDSRegister>(cmd);
         std::vector<std::string> ids;
         EXPECT_EQ(c->getUUIDList(ids), 0);
         EXPECT_EQ(ids, std::vector<std::string>{kSource2});
         ACE_INET_Addr seen;
         EXPECT_TRUE(c->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F000027, 7007));
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kPeerUUID);
       }},
      {135, 1, 2011, requestCDSPush,
       [](Command* cmd) {
         std::vector<std::string> ids;
         EXPECT_EQ(as<CmdCDSPush>(cmd)->getUUIDList(ids), 0);
         EXPECT_EQ(ids, uuids());
       },
       nullptr, nullptr},
      {145, 1, 2011, requestCDSStopDownload,
       [](Command* cmd) {
         CmdCDSStopDownload* c = as<CmdCDSStopDownload>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getOP(), 2);
       },
       nullptr, nullptr},
      {147, 4, 2011, requestCDSStartSpeedTest, [](Command* cmd) { as<CmdCDSStartSpeedTest>(cmd); }, nullptr,
       nullptr},
      {152, 1, 2011, requestCheckDRAlive,
       [](Command* cmd) {
         CmdCheckDRAlive* c = as<CmdCheckDRAlive>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getOP(), 0);
       },
       [] { return asAnswer(answerCheckDRAlive()); },
       [](Command* cmd) {
         CmdCheckDRAlive* c = as<CmdCheckDRAlive>(cmd);
         EXPECT_EQ(c->getOP(), 3);
         uint8_t high = 0, low = 0;
         c->getCapability(high, low);
         // The high part is expected in place, as 0xA0 and not shifted down to 0x0A, while the low
         // part is 0x0B. Joined with a bitwise or they give 0xAB.
         EXPECT_EQ(high, 0xA0);
         EXPECT_EQ(low, 0x0B);
       }},
      {110, 1, 2011, requestGetIndexServer, [](Command* cmd) { EXPECT_EQ(as<CmdGetIndexServer>(cmd)->getCount(), 128); },
       [] { return asAnswer(answerGetIndexServer()); },
       [](Command* cmd) {
         CmdGetIndexServer* c = as<CmdGetIndexServer>(cmd);
         RSVec a, b;
         EXPECT_EQ(c->getAddrList(a), 0);
         EXPECT_EQ(texts(a), texts(rs()));
         EXPECT_EQ(c->getIndexServerList(b), 0);
         EXPECT_EQ(texts(b), texts(rs2()));
       }},
      {153, 1, 2012, requestGetNodeUUID,
       [](Command* cmd) {
         CmdGetNodeUUID* c = as<CmdGetNodeUUID>(cmd);
         EXPECT_EQ(std::string(c->getNodeAddr().getAddrStr()), "127.0.0.41:6010:6011");
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
       },
       [] { return asAnswer(answerGetNodeUUID()); },
       [](Command* cmd) { EXPECT_EQ(as<CmdGetNodeUUID>(cmd)->getNodeUUID(), kPeerUUID); }},
      {154, 1, 2011, requestExchangeNodeInfo,
       [](Command* cmd) {
         CmdExchangeNodeInfo* c = as<CmdExchangeNodeInfo>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
       },
       [] { return asAnswer(answerExchangeNodeInfo()); },
       [](Command* cmd) {
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(as<CmdExchangeNodeInfo>(cmd)->getNode(rs(), n), n), kPeerUUID);
       }},
      {155, 1, 2011, requestSimpleOP,
       [](Command* cmd) {
         CmdSimpleOP* c = as<CmdSimpleOP>(cmd);
         EXPECT_EQ(c->getOP(), 2);
         EXPECT_EQ(c->getSourceUUID(), kSource);
       },
       [] { return asAnswer(answerSimpleOP()); },
       [](Command* cmd) { EXPECT_EQ(as<CmdSimpleOP>(cmd)->getSourceUUID(), ""); }},
      {143, 1, 2011, requestDecrySessionKey,
       [](Command* cmd) {
         CmdDecrySessionKey* c = as<CmdDecrySessionKey>(cmd);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getRsaPublicKey(mb); }), "public-key");
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getSessionKeyByPKI(mb); }), "key-for-rs");
         EXPECT_EQ(c->getKeyType(), 2);
         EXPECT_EQ(c->getKeyMode(), 2);
       },
       [] { return asAnswer(answerDecrySessionKey()); },
       [](Command* cmd) {
         CmdDecrySessionKey* c = as<CmdDecrySessionKey>(cmd);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getSessionKeyByTmpPKI(mb); }), "key-for-requester");
         EXPECT_EQ(c->getKeyType(), 1);
         EXPECT_EQ(c->getKeyMode(), 2);
       }},
      {108, 1, 2011, requestGetMetaData,
       [](Command* cmd) {
         CmdGetMetaData* c = as<CmdGetMetaData>(cmd);
         EXPECT_EQ(c->getFlags16(), 0xFFFF);
         EXPECT_EQ(c->getMetaName(), "INDX#2_4;RAWMETA");
         EXPECT_EQ(c->getMetaNum(), 3);
       },
       [] { return asAnswer(answerGetMetaData()); },
       [](Command* cmd) { EXPECT_EQ(as<CmdGetMetaData>(cmd)->getMetaName(), "INDX1#1_3"); }},
      {148, 1, 2011, requestMultiCDSDownload,
       [](Command* cmd) {
         CmdMultiCDSDownload* c = as<CmdMultiCDSDownload>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }),
                   std::string("\x00\x01\x00\x01\x00\x00", 6));
         std::string sync;
         EXPECT_EQ(c->getDedicatedSyncCDS(sync), 0);
         EXPECT_EQ(sync, kNodeUUID);
         EXPECT_EQ(c->getOP(), 1);
         EXPECT_EQ(c->getUserType(), 0);
       },
       [] { return asAnswer(answerMultiCDSDownload()); },
       [](Command* cmd) {
         CmdMultiCDSDownload* c = as<CmdMultiCDSDownload>(cmd);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }), "held");
         EXPECT_EQ(c->getSpeedKB(), 700u);
         EXPECT_EQ(c->getRS(), 6);
         EXPECT_EQ(c->getResNodeUUID(), kPeerUUID);
       }},
      {149, 1, 2012, requestMultiCDSUpload,
       [](Command* cmd) {
         CmdMultiCDSUpload* c = as<CmdMultiCDSUpload>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getOP(), 0);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
       },
       [] { return asAnswer(answerMultiCDSUpload()); },
       [](Command* cmd) {
         CmdMultiCDSUpload* c = as<CmdMultiCDSUpload>(cmd);
         EXPECT_EQ(c->getSpeedKB(), 1200u);
         EXPECT_EQ(c->getStateCode(), 4111);
         EXPECT_EQ(c->getNodeUUID(), kPeerUUID);
       }},
      {150, 1, 2011, requestMultiCDSRelay, checkRelayRequest, [] { return asAnswer(answerMultiCDSRelay()); },
       checkRelayAnswer},
      {157, 1, 2011, requestMultiCDSRelayEx,
       [](Command* cmd) {
         // Runs the checks shared with id 150 first and then reads the two fields that only this
         // command adds.
         checkRelayRequest(cmd);
         CmdMultiCDSRelayEx* c = as<CmdMultiCDSRelayEx>(cmd);
         ACE_INET_Addr target;
         EXPECT_EQ(c->getTargetAddr(target), 0);
         EXPECT_EQ(target, inet(0x7F000028, 7008));
         EXPECT_TRUE(c->isForwarded());
       },
       [] { return asAnswer(answerMultiCDSRelayEx()); }, checkRelayAnswer},
      {100, 1, 2012, requestGetRDCEx,
       [](Command* cmd) {
         CmdGetRDCEx* c = as<CmdGetRDCEx>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getHasToken(), 1);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getToken(mb); }),
                   std::string(kToken, sizeof(kToken) - 1));
         // The last character lies outside ASCII, so the comparison fails if the text is narrowed
         // to single bytes on the way.
         EXPECT_EQ(c->getDomainLimit(), L"CDS\u57df");
       },
       [] { return asAnswer(answerGetRDCEx()); },
       [](Command* cmd) {
         CmdGetRDCEx* c = as<CmdGetRDCEx>(cmd);
         EXPECT_EQ(c->getIPAddress(), 0x7F000029u);
         EXPECT_EQ(c->getPort(), 7009);
         RSVec rdcs;
         EXPECT_EQ(c->getRDCList(rdcs), 0);
         EXPECT_EQ(texts(rdcs), texts(rs2()));
         EXPECT_EQ(c->getMtnBy(), "UNK");
         EXPECT_EQ(c->getRegionCode(), 2000u);
       }},
      {102, 1, 2011, requestGetSourceInfo,
       [](Command* cmd) { EXPECT_EQ(as<CmdGetSourceInfo>(cmd)->getSourceUUID(), kSource); },
       [] { return asAnswer(answerGetSourceInfo()); },
       [](Command* cmd) {
         P2P::Network::Source s;
         EXPECT_EQ(as<CmdGetSourceInfo>(cmd)->getSource(s), 0);
         P2P::Network::Source full;
         // The expected source is filled by the same helper that the record limit test uses, so
         // the fields compared here are at their largest size and a truncated one would differ.
         fillFullSource(full);
         EXPECT_EQ(s.getName(), full.getName());
         // Wrapping both sides in std::wstring makes this a comparison of the text itself.
         EXPECT_EQ(std::wstring(s.getURL()), std::wstring(full.getURL()));
         EXPECT_EQ(s.getStrOtherURL(), full.getStrOtherURL());
         EXPECT_EQ(s.getFileName(), full.getFileName());
         EXPECT_EQ(s.getCreatedBy(), full.getCreatedBy());
         EXPECT_EQ(s.getStrAttrEx(), full.getStrAttrEx());
         EXPECT_EQ(s.getEncryUUID(), kSource2);
         EXPECT_EQ(s.getDistTag(), std::string(44, 'd'));
         // 65536 is the first value that no longer fits in 16 bits, so a step narrowed on the way
         // would read as 0.
         EXPECT_EQ(s.getStep(), 65536u);
         EXPECT_EQ(s.getOriginalLen(), 734003200ull);
       }},
      {104, 1, 2011, requestGpDC, [](Command* cmd) { EXPECT_EQ(as<CmdGpDC>(cmd)->getSourceUUID(), kSource); },
       [] { return asAnswer(answerGpDC()); },
       [](Command* cmd) { EXPECT_EQ(std::string(as<CmdGpDC>(cmd)->getNodeAddr().getAddrStr()), "127.0.0.42:6020:6021"); }},
      {133, 1, 2011, requestPingOtherDC,
       [](Command* cmd) { EXPECT_EQ(as<CmdPingOtherDC>(cmd)->getSourceUUID(), kSource2); }, nullptr, nullptr},
      {128, 1, 2011, requestRemoveDC,
       [](Command* cmd) {
         CmdRemoveDC* c = as<CmdRemoveDC>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(std::string(c->getNodeAddr().getAddrStr()), "127.0.0.43:6030:6031");
       },
       [] { return asAnswer(answerRemoveDC()); },
       [](Command* cmd) {
         RSVec dcs;
         EXPECT_EQ(as<CmdRemoveDC>(cmd)->getDCList(dcs), 0);
         EXPECT_EQ(texts(dcs), texts(rs2()));
       }},
      {130, 4, 2011, requestRelayExit,
       [](Command* cmd) {
         CmdRelayExit* c = as<CmdRelayExit>(cmd);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         EXPECT_EQ(c->getSourceUUID(), kSource);
       },
       nullptr, nullptr},
      {129, 1, 2011, requestRelayReport,
       [](Command* cmd) {
         CmdRelayReport* c = as<CmdRelayReport>(cmd);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }),
                   std::string(kLinkInfo, sizeof(kLinkInfo) - 1));
         EXPECT_EQ(c->getSourceUUID(), kSource);
       },
       [] { return asAnswer(answerRelayReport()); },
       [](Command* cmd) {
         CmdRelayReport* c = as<CmdRelayReport>(cmd);
         std::vector<std::string> ids;
         EXPECT_EQ(c->getUUIDList(ids), 0);
         EXPECT_EQ(ids, std::vector<std::string>{kPeerUUID});
         std::vector<NodeSmartPt> nodes;
         EXPECT_EQ(c->getNodeList(rs(), nodes), 0);
         EXPECT_EQ(uuidsOf(nodes), std::vector<std::string>{kPeerUUID});
         EXPECT_EQ(blockOf([c](ACE_Message_Block& mb) { return c->getPISet(mb); }),
                   std::string("\x80\x20\x7F\x00\x00\x2C\x1B\x5A\x1B\x5B\x01", 11));
         ACE_INET_Addr seen;
         EXPECT_TRUE(c->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F00002A, 7010));
       }},
      {124, 1, 2011, requestPortalRegister,
       [](Command* cmd) {
         CmdPortalRegister* c = as<CmdPortalRegister>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
         EXPECT_EQ(c->getTag(), "NA");
       },
       [] { return asAnswer(answerPortalRegister()); },
       [](Command* cmd) {
         CmdPortalRegister* c = as<CmdPortalRegister>(cmd);
         EXPECT_EQ(c->getRS(), 3);
         std::vector<NodeSmartPt> nodes;
         EXPECT_EQ(c->getNodeList(rs(), nodes), 0);
         // The peer comes first here, the reverse of the node list of id 127, so the decoded order
         // has to be the written one and not some fixed order.
         EXPECT_EQ(uuidsOf(nodes), (std::vector<std::string>{kPeerUUID, kNodeUUID}));
         ACE_INET_Addr seen;
         EXPECT_TRUE(c->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F00002B, 7011));
       }},
      {109, 1, 2011, requestPortalReport,
       [](Command* cmd) {
         CmdPortalReport* c = as<CmdPortalReport>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         // The upper half is 1 and the lower half 2, so exchanged halves would be noticed.
         EXPECT_EQ(c->getCurIndex(), 0x0000000100000002ull);
       },
       [] { return asAnswer(answerPortalReport()); },
       [](Command* cmd) {
         CmdPortalReport* c = as<CmdPortalReport>(cmd);
         RSVec rdcs;
         EXPECT_EQ(c->getRDCList(rdcs), 0);
         EXPECT_EQ(texts(rdcs), texts(rs()));
         ACE_INET_Addr seen;
         EXPECT_TRUE(c->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F00002C, 7012));
       }},
      {112, 4, 2011, requestPortalUnregister,
       [](Command* cmd) {
         CmdPortalUnregister* c = as<CmdPortalUnregister>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         EXPECT_EQ(c->getTag(), "NA");
         // Empty lists are fields all the same.
         std::vector<uint32_t> v;
         // An empty list still answers 0. That separates it from a field that was not set at all.
         EXPECT_EQ(c->getU32List(v), 0);
         EXPECT_TRUE(v.empty());
         std::vector<ACE_INET_Addr> a;
         EXPECT_EQ(c->getInetAddrList(a), 0);
         EXPECT_TRUE(a.empty());
       },
       nullptr, nullptr},
      {123, 1, 2011, requestGetPortal,
       [](Command* cmd) {
         CmdGetPortal* c = as<CmdGetPortal>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
       },
       [] { return asAnswer(answerGetPortal()); },
       [](Command* cmd) {
         std::vector<NodeSmartPt> nodes;
         EXPECT_EQ(as<CmdGetPortal>(cmd)->getNodeList(rs(), nodes), 0);
         EXPECT_EQ(uuidsOf(nodes), std::vector<std::string>{kPeerUUID});
       }},
      {106, 1, 2011, requestSeedReport,
       [](Command* cmd) {
         CmdSeedReport* c = as<CmdSeedReport>(cmd);
         std::vector<std::string> ids;
         EXPECT_EQ(c->getUUIDList(ids), 0);
         EXPECT_EQ(ids, (std::vector<std::string>{kSource, kSource2}));
         EXPECT_EQ(c->getFirewall(), 0x10);
         EXPECT_EQ(c->getNATType(), 3);
         EXPECT_EQ(c->getOP(), 1);
         EXPECT_EQ(std::string(c->getNodeAddr().getAddrStr()), "127.0.0.44:6040:6041");
       },
       [] { return asAnswer(answerSeedReport()); },
       [](Command* cmd) {
         ACE_INET_Addr seen;
         EXPECT_TRUE(as<CmdSeedReport>(cmd)->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F00002D, 7013));
       }},
      {111, 4, 2011, requestSeedExit,
       [](Command* cmd) { EXPECT_EQ(std::string(as<CmdSeedExit>(cmd)->getNodeAddr().getAddrStr()), "127.0.0.45:6050:6051"); },
       nullptr, nullptr},
      {136, 1, 2011, requestRecCDS,
       [](Command* cmd) { EXPECT_EQ(std::string(as<CmdRecCDS>(cmd)->getNodeAddr().getAddrStr()), "127.0.0.46:6060:6061"); },
       [] { return asAnswer(answerRecCDS()); },
       [](Command* cmd) {
         ACE_INET_Addr seen;
         EXPECT_TRUE(as<CmdRecCDS>(cmd)->getInetAddr(seen));
         EXPECT_EQ(seen, inet(0x7F00002E, 7014));
       }},
      {118, 1, 2012, requestGetPeerNode,
       [](Command* cmd) {
         RSVec list;
         as<CmdGetPeerNode>(cmd)->getRSVec(60081, 2012, list);
         EXPECT_EQ(texts(list), texts(rs2()));
       },
       [] { return asAnswer(answerGetPeerNode()); },
       [](Command* cmd) {
         NodeSmartPt n;
         // The node is read against rs2(), the list the request of this id carries, whereas the
         // other node checks in the table use rs().
         EXPECT_EQ(nodeUUID(as<CmdGetPeerNode>(cmd)->getNode(rs2(), n), n), kPeerUUID);
       }},
      {131, 4, 2012, requestNodeInfoChange,
       [](Command* cmd) {
         CmdNodeInfoChange* c = as<CmdNodeInfoChange>(cmd);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
         RSVec list;
         c->getRSVec(60081, 2012, list);
         EXPECT_EQ(texts(list), texts(rs()));
       },
       nullptr, nullptr},
      {137, 1, 2011, requestPeerTry,
       [](Command* cmd) {
         CmdPeerTry* c = as<CmdPeerTry>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         NodeSmartPt n;
         EXPECT_EQ(nodeUUID(c->getNode(rs(), n), n), kNodeUUID);
       },
       nullptr, nullptr},
      {121, 4, 2011, requestKickLink, [](Command* cmd) { EXPECT_EQ(as<CmdKickLink>(cmd)->getOP(), 3); }, nullptr,
       nullptr},
      {142, 4, 2011, requestRemovePartner, [](Command* cmd) { as<CmdRemovePartner>(cmd); }, nullptr, nullptr},
      {151, 4, 2011, requestStopInfoPush, [](Command* cmd) { as<CmdStopInfoPush>(cmd); }, nullptr, nullptr},
      {132, 1, 2011, requestLoadPIFailed,
       [](Command* cmd) {
         CmdLoadPIFailed* c = as<CmdLoadPIFailed>(cmd);
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
         P2P::Network::IndexTandem r;
         EXPECT_EQ(c->getPIRange(r), 0);
         // Both ends lie above 32 bits: 0x100000000 is 2 to the power of 32. An end cut to 32 bits
         // would come back as 0 or 0x10.
         EXPECT_EQ(r, P2P::Network::IndexTandem(0x100000000ull, 0x100000010ull));
         EXPECT_EQ(c->getSourceUUID(), "");
       },
       nullptr, nullptr},
      {138, 1, 2011, requestStateMonitor, [](Command* cmd) { as<CmdStateMonitor>(cmd); },
       [] { return asAnswer(answerStateMonitor()); },
       [](Command* cmd) {
         CmdStateMonitor* c = as<CmdStateMonitor>(cmd);
         EXPECT_EQ(c->getStateCode(), 1030);
         EXPECT_EQ(c->getName(), "CPU_95");
       }},
      {140, 1, 2011, requestMetaName,
       [](Command* cmd) {
         CmdMetaName* c = as<CmdMetaName>(cmd);
         EXPECT_EQ(c->getSourceUUID(), kSource);
         EXPECT_EQ(c->getMetaNum(), 2);
       },
       [] { return asAnswer(answerMetaName()); },
       [](Command* cmd) {
         CmdMetaName* c = as<CmdMetaName>(cmd);
         EXPECT_EQ(c->getNames(), "INDX|RAWMETA");
         std::vector<uint16_t> counts;
         EXPECT_EQ(c->getCountList(counts), 0);
         // Two counts for the two names joined by a bar in the string above, in the same order.
         EXPECT_EQ(counts, (std::vector<uint16_t>{5, 1}));
         EXPECT_EQ(c->getMetaLen(), 4096u);
       }},
      {156, 1, 2012, requestRelayNodeUUID,
       [](Command* cmd) {
         CmdRelayNodeUUID* c = as<CmdRelayNodeUUID>(cmd);
         ACE_INET_Addr target;
         EXPECT_EQ(c->getTargetAddr(target), 0);
         EXPECT_EQ(target, inet(0x7F00002F, 7015));
         // The relay command of id 157 expects true here, so the two rows together cover both
         // values of the flag.
         EXPECT_FALSE(c->isForwarded());
         EXPECT_EQ(std::string(c->getNodeAddr().getAddrStr()), "127.0.0.47:6070:6071");
         EXPECT_EQ(c->getNodeUUID(), kNodeUUID);
       },
       [] { return asAnswer(answerRelayNodeUUID()); },
       [](Command* cmd) { EXPECT_EQ(as<CmdRelayNodeUUID>(cmd)->getNodeUUID(), kPeerUUID); }},
  };
}

// The number of fields of the row the command's type selects.
size_t rowSize(Command* cmd) {
  const P2P::Network::ProtoParaList* list =
      P2P::Network::ProtoUtil::instance()->getProtoPara(3, cmd->getCommandID(), cmd->getType());
  if (list == nullptr || list->empty()) return 0;
  size_t n = 0;
  while (n < P2P::Network::ProtoPara::MAX_FIELDS && list->front().fieldIDs[n] != 0) ++n;
  // The bound is tested before the array is read, so a row that uses every slot and has no closing
  // 0 does not run past its end.
  return n;
}

// Needs a command whose rowSize is above 0. With 0, the index would wrap around and the list might
// have no front row, so callers test the size first.
uint16_t lastField(Command* cmd) {
  const P2P::Network::ProtoParaList* list =
      P2P::Network::ProtoUtil::instance()->getProtoPara(3, cmd->getCommandID(), cmd->getType());
  return list->front().fieldIDs[rowSize(cmd) - 1];
}

class CommandSwitchFactoryTest : public ::testing::Test {
 protected:
  // The system comes up before the factory registers, and the provider is set last, once g_latest
  // is filled. The factory is created with plain new and not deleted here, because after a
  // successful registration it is destroyFactory in TearDown that disposes of it. A failed
  // registration skips the test body, but TearDown still runs.
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ASSERT_EQ((new CommandSwitchFactory())->registerToFactory(), 0);
    g_latest = {addr("127.0.0.50:9000:9001")};
    CmdCodedBase::setLatestRSProvider(&latestRS);
  }
  // Undoes SetUp in reverse order. The provider is cleared first so that the library keeps no
  // pointer to latestRS between tests, and the factories go before the system beneath them.
  void TearDown() override {
    CmdCodedBase::setLatestRSProvider(nullptr);
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  // Each direction of a row: the command, its bytes, its checks.
  struct Direction {
    const char* name;
    std::function<Command*()> make;
    std::function<void(Command*)> check;
  };
  // Gives one entry for the request and a second only if the row has an answer maker. The
  // functions are copied, so the entries do not depend on the row staying alive.
  static std::vector<Direction> directions(const Row& row) {
    std::vector<Direction> out = {{"request", row.request, row.checkRequest}};
    if (row.answer) out.push_back({"answer", row.answer, row.checkAnswer});
    return out;
  }
};

}  // namespace

TEST_F(CommandSwitchFactoryTest, EveryRowEncodesAndDecodesBackEqual) {
  // The temporary vector from rows() lives for the whole loop, so the reference to its element
  // stays valid in the body.
  for (const Row& row : rows()) {
    for (const Direction& d : directions(row)) {
      SCOPED_TRACE(testing::Message() << "id " << row.id << " " << d.name);
      Command* cmd = d.make();
      EXPECT_EQ(cmd->getIDPre(), P2P::Network::CMD_PRE_SWITCH);
      EXPECT_EQ(cmd->getCommandID(), row.id);
      EXPECT_EQ(cmd->getProtoVer(), row.version);
      // Only requests are compared with the row's type; an answer passed through asAnswer, and its
      // type is checked further down against the decoded copy instead.
      if (std::string(d.name) == "request") EXPECT_EQ(cmd->getType(), row.defaultType);
      // A recognisable number is set before encoding, so that its return below proves that the
      // request id travelled in the header.
      cmd->setRequestID(4711);
      const std::string bytes = zvtest::wireBytes(cmd);
      ASSERT_FALSE(bytes.empty());

      Command* back = zvtest::fromWireBytes(bytes);
      ASSERT_NE(back, nullptr);
      // Dereferencing gives the dynamic classes, so this checks that the factory chose the exact
      // class and not merely a related one.
      EXPECT_EQ(typeid(*back), typeid(*cmd));
      EXPECT_EQ(back->getCommandID(), row.id);
      EXPECT_EQ(back->getType(), cmd->getType());
      EXPECT_EQ(back->getRequestID(), 4711u);
      EXPECT_EQ(back->getProtoVer(), row.version);
      // The decoded command must hold as many fields as the row lists, which catches a field that
      // was dropped or added even if no checker reads it.
      EXPECT_EQ(TablePeek::of(back).getFieldSize(), rowSize(cmd));
      d.check(back);
      // Written again, the decoded command gives the same bytes.
      EXPECT_EQ(zvtest::wireBytes(back), bytes);
      back->release();
      cmd->release();
    }
  }
}

TEST_F(CommandSwitchFactoryTest, AnUnsetFieldRefusesTheEncoding) {
  for (const Row& row : rows()) {
    for (const Direction& d : directions(row)) {
      Command* cmd = d.make();
      // A command without row fields has nothing to unset, and lastField must not be called for
      // it. It is released here because the rest of the loop body is skipped.
      if (rowSize(cmd) == 0) {
        cmd->release();
        continue;
      }
      SCOPED_TRACE(testing::Message() << "id " << row.id << " " << d.name);
      // Taking away the last field means that the earlier ones are still complete, so the refusal
      // can be due to this one alone.
      TablePeek::of(cmd).setField(lastField(cmd), nullptr);
      LogCapture log;
      ACE_Message_Block* mb = new ACE_Message_Block(256);
      // encoded is called directly, and not through wireBytes, because its own result is what is
      // tested. The block stays with the test in either case and is released below.
      EXPECT_FALSE(cmd->encoded(mb));
      EXPECT_NE(log.text().find("is not set"), std::string::npos) << log.text();
      mb->release();
      cmd->release();
    }
  }
}

// Every row at its largest still travels to UDP slot 0 in one datagram. The
// rows beyond one pooled block's payload are listed: they need the slot-0
// block sized to the command.
TEST_F(CommandSwitchFactoryTest, EveryRowAtItsLargestFitsOneSlotZeroDatagram) {
  using P2P::Network::UDPPackageV5;
  std::string beyondPooled;
  for (const Row& row : rows()) {
    for (const Direction& d : directions(row)) {
      SCOPED_TRACE(testing::Message() << "id " << row.id << " " << d.name);
      // largest fills the fresh command up to its greatest size and returns a command to use in
      // its place, so one release at the end is enough.
      Command* cmd = largest(d.make());
      const std::string bytes = zvtest::wireBytes(cmd);
      ASSERT_FALSE(bytes.empty());
      // The limit counts the package header as well as the command, and a datagram of exactly the
      // maximum size passes.
      EXPECT_LE(bytes.size() + UDPPackageV5::HEAD_SIZE, UDPPackageV5::MAX_DATAGRAM);
      if (bytes.size() > UDPPackageV5::MAX_POOLED_PAYLOAD) {
        // Each entry is a space, the id, the direction and the size. An answer of id 150 with 1500
        // bytes would be added as " 150ans:1500". The first letter of the direction's name decides
        // between the two labels.
        beyondPooled += " " + std::to_string(row.id) + (d.name[0] == 'r' ? "req:" : "ans:") +
                        std::to_string(bytes.size());
      }
      Command* back = zvtest::fromWireBytes(bytes);
      ASSERT_NE(back, nullptr);
      std::string which;
      // Compares field by field, since the row checkers expect the ordinary sample values and
      // would not match the enlarged ones. On a difference, which receives the field to print.
      EXPECT_TRUE(sameFields(cmd, back, &which)) << "field " << which;
      back->release();
      cmd->release();
    }
  }
  // Leaves the list in the test report as well as on the console. It is informative only: a row in
  // it does not fail the test.
  RecordProperty("beyond_pooled_block", beyondPooled);
  std::printf("rows beyond one pooled block:%s\n", beyondPooled.c_str());
}

// Pins the sizes that the largest-command helpers produce. If a helper began to return shorter
// lists, the datagram test above would still pass while covering less, and this test would show
// it.
TEST_F(CommandSwitchFactoryTest, TheLargestListsAreTheNamedSizes) {
  ProtoAny ids(largestIdList(), SwitchCmdField::UUID_LIST_BLOCK);
  std::vector<std::string> back;
  ids.getUUIDVec(back);
  EXPECT_EQ(back.size(), 41u);  // all a 1024-byte uuid list takes of 40-character ids
  ProtoAny nodes(rs(), largestNodeList());
  std::vector<NodeSmartPt> readNodes;
  nodes.getNodeVec(rs(), readNodes);
  EXPECT_EQ(readNodes.size(), 15u);
}

// A row cut short is accepted only from a sender older than the command's
// highest row version (2012 for these ids).
TEST_F(CommandSwitchFactoryTest, ARowCutShortDecodesOnlyFromAnOlderSender) {
  for (const Row& row : rows()) {
    // The other rows have 2011 as their version, so a 2011 sender would not be older than them and
    // the first half of this test would not apply.
    if (row.version != 2012) continue;
    for (const Direction& d : directions(row)) {
      SCOPED_TRACE(testing::Message() << "id " << row.id << " " << d.name);
      Command* cmd = d.make();
      const size_t n = rowSize(cmd);
      const std::string full = zvtest::wireBytes(cmd);
      LogCapture log;
      // The count still announces n while n - 1 values follow. For id 107 that is a count of 3
      // with two values. Version 2011 is below 2012, so the decoder accepts it and keeps the
      // fields it found.
      Command* older = zvtest::fromWireBytes(repack(full, 2011, kSameCount, n - 1));
      ASSERT_NE(older, nullptr);
      EXPECT_EQ(TablePeek::of(older).getFieldSize(), n - 1);
      older->release();
      // The same cut packet, differing only in its version node. A sender of the current version
      // is expected to write the complete row, so the missing value makes the decoding fail.
      EXPECT_EQ(zvtest::fromWireBytes(repack(full, 2012, kSameCount, n - 1)), nullptr);
      cmd->release();
    }
  }
}

TEST_F(CommandSwitchFactoryTest, Version2010IsRefusedWithABodyAndDecodesUnsetWithout) {
  for (const Row& row : rows()) {
    for (const Direction& d : directions(row)) {
      Command* cmd = d.make();
      const size_t n = rowSize(cmd);
      const std::string full = zvtest::wireBytes(cmd);
      // The bytes and the field count are already taken, so the command can be released before the
      // skip below without a second release on that path.
      cmd->release();
      if (n == 0) continue;
      SCOPED_TRACE(testing::Message() << "id " << row.id << " " << d.name);
      {
        LogCapture log;
        // The body is complete here, with the full count and all values, so the version alone
        // causes the refusal.
        EXPECT_EQ(zvtest::fromWireBytes(repack(full, 2010, kSameCount, n)), nullptr);
        EXPECT_NE(log.text().find("proto version:2010 not support!"), std::string::npos) << log.text();
      }
      // Dropping the count node along with the values leaves only the header. That decodes even
      // for version 2010, to a command of the right id with no fields set.
      Command* bare = zvtest::fromWireBytes(repack(full, 2010, kNoBody, 0));
      ASSERT_NE(bare, nullptr);
      EXPECT_EQ(TablePeek::of(bare).getFieldSize(), 0u);
      bare->release();
    }
  }
}

// The source sample is the largest a Source field carries: a byte more and
// the record is refused.
TEST_F(CommandSwitchFactoryTest, TheFullSourceSampleIsAtTheRecordLimit) {
  // With 0 the sample sits exactly at the limit and must log nothing about it; with 1 it is one
  // byte longer and must be reported.
  for (size_t over : {0, 1}) {
    SCOPED_TRACE(over);
    P2P::Network::Source s;
    fillFullSource(s, over);
    CmdGetSourceInfo answer;
    LogCapture log;
    answer.setSource(&s);
    // Both sides are booleans, so one line checks both passes: the message is present exactly when
    // over is 1.
    EXPECT_EQ(log.text().find("over its limit of 1024") != std::string::npos, over == 1) << log.text();
  }
}

TEST_F(CommandSwitchFactoryTest, SpeedTestStartDecodesWithAnEmptyBody) {
  Command* cmd = requestCDSStartSpeedTest();
  const std::string bytes = zvtest::wireBytes(cmd);
  cmd->release();
  // Keeps the header and leaves out even the count node, so this covers a packet that ends after
  // the request id. The type is copied by repack, which is why the one-way type can be checked
  // below.
  Command* back = zvtest::fromWireBytes(repack(bytes, 2011, kNoBody, 0));
  ASSERT_NE(back, nullptr);
  EXPECT_NE(dynamic_cast<CmdCDSStartSpeedTest*>(back), nullptr);
  EXPECT_EQ(back->getProtoVer(), 2011);
  EXPECT_EQ(back->getType(), Command::TYPE_ONEWAY);
  back->release();
}

TEST_F(CommandSwitchFactoryTest, ACreateACAnswerCountingOneFieldLeavesTheLinkInformationUnset) {
  Command* cmd = asAnswer(answerCreateAC());
  const std::string bytes = zvtest::wireBytes(cmd);
  cmd->release();
  // Here the count itself is 1 and one value follows, so the packet agrees with itself and is
  // accepted although its version is 2012. The cut-short test differs in that the count promises
  // more than is there.
  Command* back = zvtest::fromWireBytes(repack(bytes, 2012, 1, 1));
  ASSERT_NE(back, nullptr);
  CmdCreateAC* c = as<CmdCreateAC>(back);
  EXPECT_EQ(c->getRS(), 100);
  ACE_Message_Block mb;
  // A field that was never decoded answers -1, while a set but empty one answers 0 with an empty
  // block.
  EXPECT_EQ(c->getLinkInfo(mb), -1);
  EXPECT_EQ(TablePeek::of(back).getFieldSize(), 1u);
  back->release();
}

TEST_F(CommandSwitchFactoryTest, RSListOfAnOlderSenderIsTheLatestOne) {
  Command* cmd = requestAddNATOC();
  const std::string bytes = zvtest::wireBytes(cmd);
  cmd->release();
  struct Case {
    uint16_t ver;
    RSVec expected;
  };
  // The packet is the same in both cases apart from its version. From 2011 the list in the packet
  // is passed over and the provider's g_latest is returned; from 2012 the packet's own rs2()
  // counts.
  const Case cases[] = {{2011, g_latest}, {2012, rs2()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ver);
    // Three values are the whole row of this command, so the 2012 case is not refused as cut
    // short.
    Command* back = zvtest::fromWireBytes(repack(bytes, c.ver, kSameCount, 3));
    ASSERT_NE(back, nullptr);
    RSVec list;
    as<CmdAddNATOC>(back)->getRSVec(60081, 2012, list);
    EXPECT_EQ(texts(list), texts(c.expected));
    back->release();
  }
}

TEST_F(CommandSwitchFactoryTest, RefusedPrefixesAndIds) {
  // A separate factory that is not registered, used to call decoded directly. The result then
  // depends on this class alone and not on how the registry finds a factory.
  CommandSwitchFactory factory;
  Command* cmd = requestGetOC();
  const std::string bytes = zvtest::wireBytes(cmd);
  cmd->release();
  ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
  mb->copy(bytes.data(), bytes.size());
  {
    XMLProtocolInput in(mb);
    LogCapture log;
    // The last error outlives a single call, so it is cleared first; otherwise an earlier failure
    // could be mistaken for the result of this one.
    ErrorCode::setLastErrorCode(0, 0);
    // Id 103 is a known one, so the prefix is the only reason for the null result. A foreign
    // prefix is declined quietly, with no log text and no error set, unlike the unsupported ids
    // below.
    EXPECT_EQ(factory.decoded(in.getNodeList(), P2P::Network::CMD_PRE_SERVER, 103), nullptr);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 0);
  }
  mb->release();

  // Ids with rows but no class, and one that has neither row nor class.
  const uint16_t refused[] = {115, 116, 119, 120, 122, 125, 139, 144, 146, 199};
  for (uint16_t id : refused) {
    SCOPED_TRACE(id);
    // Only the header is kept, so nothing in a body can influence the outcome. The id inside it is
    // then overwritten to match the one passed to decoded.
    std::string packet = repack(bytes, 2011, kNoBody, 0);
    // The first node: flag, child count, then prefix x 1024 + id, little-endian.
    const uint16_t number = static_cast<uint16_t>(3 * 1024 + id);
    // For id 115 the number is 3072 + 115 = 3187, or 0x0C73, so byte 2 becomes 0x73 and byte 3
    // becomes 0x0C.
    packet[2] = static_cast<char>(number & 0xFF);
    packet[3] = static_cast<char>(number >> 8);
    mb = new ACE_Message_Block(packet.size() + 1);
    mb->copy(packet.data(), packet.size());
    XMLProtocolInput in(mb);
    LogCapture log;
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(factory.decoded(in.getNodeList(), P2P::Network::CMD_PRE_SWITCH, id), nullptr);
    EXPECT_NE(log.text().find("Don't support this command pre 3 id " + std::to_string(id)), std::string::npos)
        << log.text();
    // For an id of its own prefix the factory both logs and sets the last error, so callers can
    // tell this refusal from a foreign prefix.
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 35);
    mb->release();
  }
}

TEST_F(CommandSwitchFactoryTest, RegistrationEntersEveryRowIdAndTheFourWithout) {
  // Starts with the ids that have to be registered apart from the table and then adds the id of
  // each table row. An id with several rows is simply looked up more than once.
  std::vector<uint16_t> expected = {108, 147, 151, 142};
  for (uint32_t i = 0; i < PROTO_PARAS_SWITCH_COUNT; ++i) expected.push_back(PROTO_PARAS_SWITCH[i].cmdID);
  for (uint16_t id : expected) EXPECT_NE(CommandFactory::find(P2P::Network::CMD_PRE_SWITCH, id), nullptr) << id;
  LogCapture log;
  // The ids next to the family's range, which runs from 100 to 157 in rows(), must stay unknown.
  EXPECT_EQ(CommandFactory::find(P2P::Network::CMD_PRE_SWITCH, 158), nullptr);
  EXPECT_EQ(CommandFactory::find(P2P::Network::CMD_PRE_SWITCH, 99), nullptr);
  // The family's own field types, and the common ones as every family has them.
  P2P::Network::ProtoUtil* util = P2P::Network::ProtoUtil::instance();
  EXPECT_EQ(util->getTID(3, 10000), P2P::Network::PROTO_INET_ADDR_VEC);
  EXPECT_EQ(util->getTID(3, 10021), P2P::Network::PROTO_ID_VEC);
  EXPECT_EQ(util->getTID(3, 10023), P2P::Network::PROTO_WSTR);
  // An id inside the family's range of field ids that has no type, which shows that the lookup
  // reports this instead of taking a neighbour's type.
  EXPECT_EQ(util->getTID(3, 10012), P2P::Network::PROTO_NONE);
  EXPECT_EQ(util->getTID(3, 60088), P2P::Network::PROTO_SOURCE);
  // The version kept per command id, matching the version column of rows(): 2012 for id 100 and
  // 2011 for id 147.
  EXPECT_EQ(util->getCmdProtoVer(3, 100), 2012);
  EXPECT_EQ(util->getCmdProtoVer(3, 147), 2011);
}

// A second registration answers 1 and leaves the family as it was: the rows
// are not filed twice, so commands still decode.
TEST_F(CommandSwitchFactoryTest, ASecondRegistrationChangesNothing) {
  CommandFactory* first = CommandFactory::find(P2P::Network::CMD_PRE_SWITCH, 103);
  // Held by a unique_ptr because a refused registration leaves the object with the caller, unlike
  // the accepted one in SetUp.
  std::unique_ptr<CommandSwitchFactory> second(new CommandSwitchFactory());
  EXPECT_EQ(second->registerToFactory(), 1);
  EXPECT_EQ(CommandFactory::find(P2P::Network::CMD_PRE_SWITCH, 103), first);
  // Id 108 is one of those registered apart from the table, so together with 103 both ways of
  // entering an id are seen to keep the first factory.
  EXPECT_EQ(CommandFactory::find(P2P::Network::CMD_PRE_SWITCH, 108), first);
  for (const Row& row : rows()) {
    if (row.id != 103) continue;
    Command* cmd = row.request();
    const std::string bytes = zvtest::wireBytes(cmd);
    ASSERT_FALSE(bytes.empty());
    // Finding the old factory does not show whether the field rows were changed, so one command is
    // also taken through encoding, decoding and its checker.
    Command* back = zvtest::fromWireBytes(bytes);
    ASSERT_NE(back, nullptr);
    row.checkRequest(back);
    back->release();
    cmd->release();
  }
}

// The fuzz target starts from one encoded command of every class.
TEST_F(CommandSwitchFactoryTest, TheFuzzSeedsReachEveryClass) {
  std::set<std::string> expected, reached;
  for (const Row& row : rows()) {
    Command* cmd = row.request();
    // typeid of the dereferenced pointer names the dynamic class. Using a set means that several
    // commands of one class count once.
    expected.insert(typeid(*cmd).name());
    cmd->release();
  }
  // There are 49 rows, so this size also states that no two rows share a class. Adding a command
  // class changes the number and calls for a seed file too.
  EXPECT_EQ(expected.size(), 49u);
  // The directory comes from a macro set outside this code and has to exist, otherwise the test
  // ends at the next line.
  DIR* dir = opendir(ZV_SWITCH_FUZZ_SEEDS);
  ASSERT_NE(dir, nullptr);
  for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
    // Passes over the entries for the directory itself and its parent, and other names that begin
    // with a dot.
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string(ZV_SWITCH_FUZZ_SEEDS) + "/" + e->d_name, std::ios::binary);
    // Stream buffer iterators take every byte, including those that look like white space. The
    // parentheses around the first argument keep the line from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Command* cmd = zvtest::fromWireBytes(bytes);
    EXPECT_NE(cmd, nullptr) << e->d_name;
    // typeid on a dereferenced null pointer would throw, so a seed that does not decode is
    // reported by the line above and then skipped, and the remaining seeds are still read.
    if (cmd == nullptr) continue;
    reached.insert(typeid(*cmd).name());
    cmd->release();
  }
  closedir(dir);
  // Equality works in both directions: a class without a seed fails, and so does a seed that
  // decodes to a class not in the table.
  EXPECT_EQ(reached, expected);
}
