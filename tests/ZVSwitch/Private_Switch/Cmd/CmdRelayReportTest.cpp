#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdRelayReport.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SwitchControl/SwitchController.h"

#include "common/LogCapture.h"
#include "common/RecordingParts.h"
#include "common/ScriptedNetServer.h"
#include "common/TestUtil.h"
#include "common/UnsetAnswerField.h"
#include "common/UpkeepNode.h"

using P2P::Network::Proto_Addr;
using P2P::Switch::CmdRelayReport;

namespace {

// A decoder written apart from ours, from the block's layout, in Python's
// struct: it prints the same text as describe() below, or "bad".
const char* kPythonDecoder = R"PY(
import struct, sys
b = bytes.fromhex(sys.argv[1])
def need(o, n):
    if o + n > len(b): print("bad"); sys.exit(0)
def ip(v): return "%d.%d.%d.%d" % (v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255)
need(0, 2)
f0, f1 = b[0], b[1]
a, d, m, s = (f0 >> 4) & 7, f0 & 15, f1 >> 5, f1 & 31
o = 2
out = []
def addrs(n):
    global o
    r = []
    for _ in range(n):
        need(o, 8); v, t, u = struct.unpack_from(">IHH", b, o); o += 8
        r.append("%s:%d:%d" % (ip(v), t, u))
    return ",".join(r)
out.append("dc=" + (addrs(1) if f0 & 0x80 else "-"))
out.append("other=" + addrs(a))
out.append("drop=" + addrs(d))
p = []
for _ in range(m):
    need(o, 9); r, hi, lo = struct.unpack_from(">BII", b, o); o += 9
    p.append("%d/%d" % (r, (hi << 32) | lo))
out.append("peers=" + ",".join(p))
n = []
for _ in range(s):
    need(o, 6); v, pt = struct.unpack_from(">IH", b, o); o += 6
    n.append("%s:%d" % (ip(v), pt))
out.append("nat=" + ",".join(n))
out.append("designated=%d" % (b[o] if o < len(b) else 0))
print(";".join(out))
)PY";

std::string pythonDecode(const std::string& block) {
  std::string out;
  EXPECT_EQ(zvtest::runProgram("/usr/bin/python3", {"-c", kPythonDecoder, zvtest::hex(block)}, &out), 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string ipText(uint32_t v) {
  std::ostringstream s;
  s << (v >> 24) << '.' << ((v >> 16) & 255) << '.' << ((v >> 8) & 255) << '.' << (v & 255);
  return s.str();
}

std::string addrText(const Proto_Addr& a) {
  return ipText(a.getIntIP()) + ":" + std::to_string(a.getTCPPort()) + ":" + std::to_string(a.getUDPPort());
}

std::string describe(const CmdRelayReport::AnswerBlock& b) {
  auto list = [](const std::vector<Proto_Addr>& v) {
    std::string s;
    for (const Proto_Addr& a : v) s += (s.empty() ? "" : ",") + addrText(a);
    return s;
  };
  std::string peers, nat;
  for (size_t i = 0; i < b.roles.size(); ++i)
    peers += (i ? "," : "") + std::to_string(b.roles[i]) + "/" + std::to_string(b.positions[i]);
  for (size_t i = 0; i < b.natAddrs.size(); ++i)
    nat += (i ? "," : "") + ipText(b.natAddrs[i].get_ip_address()) + ":" +
           std::to_string(b.natAddrs[i].get_port_number());
  return "dc=" + (b.hasDC ? addrText(b.dcAddr) : std::string("-")) + ";other=" + list(b.otherDCs) +
         ";drop=" + list(b.dropDCs) + ";peers=" + peers + ";nat=" + nat +
         ";designated=" + std::to_string(b.designated);
}

Proto_Addr dcAt(unsigned last, unsigned short tcp = 8100, unsigned short udp = 8101) {
  Proto_Addr a;
  a.setIP((127u << 24) | (50u << 8) | last);
  a.setTCPPort(tcp);
  a.setUDPPort(udp);
  return a;
}

std::vector<Proto_Addr> dcs(size_t n, unsigned first) {
  std::vector<Proto_Addr> v;
  for (size_t i = 0; i < n; ++i) v.push_back(dcAt(first + static_cast<unsigned>(i), 8000 + i, 9000 + i));
  return v;
}

std::vector<ACE_INET_Addr> nats(size_t n) {
  std::vector<ACE_INET_Addr> v;
  for (size_t i = 0; i < n; ++i) v.emplace_back(static_cast<u_short>(7000 + i), (127u << 24) | (50u << 8) | (100 + i));
  return v;
}

const Proto_Addr kOwn = dcAt(1);

CmdRelayReport::AnswerBlock decodeOk(const std::string& bytes) {
  CmdRelayReport::AnswerBlock b;
  EXPECT_EQ(CmdRelayReport::decodeAnswerBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), b), 0);
  return b;
}

}  // namespace

// Past every field's width: 8 other DCs, 16 to drop, 8 peers, 32 NAT entries
// travel as 7, 15, 7 and 31, and Python reads what we read.
TEST(CmdRelayReportBlockTest, RoundTripAtTheCapsAgreesWithPython) {
  std::vector<uint8_t> roles;
  std::vector<uint64_t> positions;
  for (unsigned i = 0; i < 8; ++i) {
    roles.push_back(static_cast<uint8_t>(2 + i));
    positions.push_back((uint64_t(i + 1) << 32) | (0xfffffff0u + i));
  }
  std::string block;
  ASSERT_EQ(CmdRelayReport::encodeAnswerBlock(kOwn, dcAt(2), dcs(8, 10), dcs(16, 30), roles, positions, nats(32),
                                              true, block),
            0);
  EXPECT_EQ(block.size(), 2u + 8 + 8 * 7 + 8 * 15 + 9 * 7 + 6 * 31 + 1);
  const CmdRelayReport::AnswerBlock b = decodeOk(block);
  EXPECT_TRUE(b.hasDC);
  EXPECT_EQ(b.dcAddr, dcAt(2));
  EXPECT_EQ(b.otherDCs, dcs(7, 10));
  EXPECT_EQ(b.dropDCs, dcs(15, 30));
  EXPECT_EQ(b.roles, std::vector<uint8_t>(roles.begin(), roles.begin() + 7));
  EXPECT_EQ(b.positions, std::vector<uint64_t>(positions.begin(), positions.begin() + 7));
  ASSERT_EQ(b.natAddrs.size(), 31u);
  EXPECT_EQ(b.natAddrs[30].get_port_number(), 7030);
  EXPECT_EQ(b.designated, 1);
  EXPECT_EQ(pythonDecode(block), describe(b));
}

// What the encoder leaves out, each checked by the Python reader too.
TEST(CmdRelayReportBlockTest, EncoderCases) {
  struct Case {
    const char* name;
    Proto_Addr dc;
    size_t roles, positions;
    int rc;
    const char* python;  // nullptr: nothing written
  };
  const Case cases[] = {
      {"no DC address: bit 7 clear", Proto_Addr(), 1, 1, 0,
       "dc=-;other=127.0.50.10:8000:9000;drop=;peers=4/5;nat=127.0.50.100:7000;designated=0"},
      {"the DC's own outside address is not announced", kOwn, 1, 1, 0,
       "dc=-;other=127.0.50.10:8000:9000;drop=;peers=4/5;nat=127.0.50.100:7000;designated=0"},
      {"another DC is announced", dcAt(3), 1, 1, 0,
       "dc=127.0.50.3:8100:8101;other=127.0.50.10:8000:9000;drop=;peers=4/5;nat=127.0.50.100:7000;designated=0"},
      {"more roles than positions", dcAt(3), 2, 1, -1, nullptr},
      {"more positions than roles", dcAt(3), 0, 1, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string block = "stale";
    const int rc = CmdRelayReport::encodeAnswerBlock(kOwn, c.dc, dcs(1, 10), {}, std::vector<uint8_t>(c.roles, 4),
                                                     std::vector<uint64_t>(c.positions, 5), nats(1), false, block);
    EXPECT_EQ(rc, c.rc);
    if (c.python == nullptr) {
      EXPECT_TRUE(block.empty());
      continue;
    }
    EXPECT_EQ(pythonDecode(block), c.python);
    EXPECT_EQ(describe(decodeOk(block)), c.python);
  }
}

// Blocks built by Python's struct, read by our decoder.
TEST(CmdRelayReportBlockTest, DecoderCases) {
  struct Case {
    const char* name;
    const char* pack;  // Python expression giving the bytes
    int rc;
    const char* expect;
  };
  const Case cases[] = {
      {"ends after the NAT entries: designated 0",
       "struct.pack('>BB', 0x10, 0x21) + struct.pack('>IHH', 0x7f003205, 1, 2) + struct.pack('>BII', 6, 1, 2)"
       " + struct.pack('>IH', 0x7f003264, 3)",
       0, "dc=-;other=127.0.50.5:1:2;drop=;peers=6/4294967298;nat=127.0.50.100:3;designated=0"},
      {"DC address and designated",
       "struct.pack('>BB', 0x81, 0) + struct.pack('>IHHIHH', 0x7f003202, 80, 81, 0x7f003203, 82, 83) + b'\\x01'",
       0, "dc=127.0.50.2:80:81;other=;drop=127.0.50.3:82:83;peers=;nat=;designated=1"},
      {"empty block", "b''", -1, ""},
      {"only the first byte", "b'\\x00'", -1, ""},
      {"counts but no entries", "struct.pack('>BB', 0x70, 0)", -1, ""},
      {"DC address cut short", "struct.pack('>BBIH', 0x80, 0, 0x7f003202, 80)", -1, ""},
      {"peer entry cut short", "struct.pack('>BBBI', 0, 0x20, 4, 1)", -1, ""},
      {"trailing bytes after the flag are ignored", "struct.pack('>BBBB', 0, 0, 1, 9)", 0,
       "dc=-;other=;drop=;peers=;nat=;designated=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hexOut;
    ASSERT_EQ(zvtest::runProgram("/usr/bin/python3",
                                 {"-c", std::string("import struct,sys\nsys.stdout.write((") + c.pack + ").hex())"},
                                 &hexOut),
              0)
        << hexOut;
    const std::string bytes = zvtest::unhex(hexOut);
    CmdRelayReport::AnswerBlock b;
    b.designated = 7;
    EXPECT_EQ(CmdRelayReport::decodeAnswerBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), b),
              c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(describe(b), c.expect);
      EXPECT_EQ(pythonDecode(bytes), c.expect);
    } else {
      EXPECT_EQ(describe(b), describe(CmdRelayReport::AnswerBlock()));
      EXPECT_EQ(pythonDecode(bytes), "bad");
    }
  }
}

// ---- the handlers: at the DC against a scripted server-role double, at
// the relay with a source point whose connection part records its tries.

namespace {

using P2P::Network::Command;

ACE_INET_Addr inetAt(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

const char kRelay[] = "1111111111111111111111111111111111111111";
// A node uuid (uuid lists carry uuids only) for n.
std::string uuidOf(unsigned n) {
  char text[41];
  std::snprintf(text, sizeof text, "%040x", n);
  return text;
}

// A link-information block as a relay writes it.
std::string linkInfo(uint64_t position, uint8_t freeCapability, uint8_t roleState, uint8_t dcoPri) {
  ACE_Message_Block block(256);
  P2P::Switch::TandemSet set;
  P2P::Switch::SwitchController::wrapLinkInfoToPush(16, 1, position, 0, 0, freeCapability, roleState, dcoPri, false,
                                                    0, 0, 16384, set, block);
  return std::string(block.rd_ptr(), block.length());
}

void setBlock(CmdRelayReport& cmd, const std::string& bytes) {
  ACE_Message_Block block(bytes.size() + 1);
  block.copy(bytes.data(), bytes.size());
  cmd.setPISet(&block);
}

P2P::Network::CmdResponseError* errorOf(uint16_t type, unsigned code) {
  auto* err = new P2P::Network::CmdResponseError();
  err->setErrorType(type);
  err->setErrorCode(code);
  return err;
}

class CmdRelayReportHandlerTest : public zvtest::UpkeepNode {
 protected:
  // A relay's report handled here: the one answer.
  struct Handled {
    int rc = 0;
    uint16_t errorType = 0;
    unsigned errorCode = 0;  // 0: no error answer
    CmdRelayReport::AnswerBlock block;
    std::vector<std::string> natUUIDs;
    std::vector<std::string> peers;
    ACE_INET_Addr seen;
  };
  Handled report(const std::string* info, bool addrInCall = true) {
    CmdRelayReport* cmd = new CmdRelayReport();
    cmd->setNodeUUID(kRelay);
    cmd->setSourceUUID(SRC);
    if (info != nullptr) setBlock(*cmd, *info);
    cmd->setRequestID(61);
    incoming.setAddresses(inetAt("127.0.50.60", 5160), inetAt("127.0.50.61", 5161));
    ACE_INET_Addr from = inetAt("127.0.50.62", 5162);
    const size_t before = onRequest.size();
    Handled h;
    h.rc = cmd->do_request(&incoming, addrInCall ? &from : nullptr);
    cmd->release();
    EXPECT_EQ(onRequest.size(), before + 1);
    if (onRequest.size() != before + 1) return h;
    if (auto* err = onRequest.as<P2P::Network::CmdResponseError>(before)) {
      h.errorType = err->getErrorType();
      h.errorCode = err->getErrorCode();
      return h;
    }
    CmdRelayReport* answer = onRequest.as<CmdRelayReport>(before);
    EXPECT_NE(answer, nullptr);
    if (answer == nullptr) return h;
    ACE_Message_Block raw;
    EXPECT_EQ(answer->getPISet(raw), 0);
    EXPECT_EQ(CmdRelayReport::decodeAnswerBlock(reinterpret_cast<const uint8_t*>(raw.rd_ptr()), raw.length(), h.block),
              0);
    answer->getUUIDList(h.natUUIDs);
    std::vector<P2P::Network::NodeSmartPt> nodes;
    answer->getNodeList(rs, nodes);
    for (const auto& n : nodes) h.peers.push_back(n.node()->getUUID());
    EXPECT_TRUE(answer->getInetAddr(h.seen));
    return h;
  }
};

}  // namespace

TEST_F(CmdRelayReportHandlerTest, WithoutServerRolesAnswers3296) {
  const std::string info = linkInfo(100, 3, 4, 9);
  EXPECT_EQ(report(&info).errorCode, 3296u);
}

// The DC's refusals, in the order it checks.
TEST_F(CmdRelayReportHandlerTest, Refusals) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  const std::string good = linkInfo(100, 3, 4, 9);
  const std::string bad = std::string("\x05", 1) + good.substr(1);
  struct Case {
    const char* name;
    const std::string* info;
    std::function<void(zvtest::ScriptedNetServer::Report&)> script;
    uint16_t type;
    unsigned code;
  } cases[] = {
      {"no link information", nullptr, nullptr, 20, 3289},
      {"link information that does not parse", &bad, nullptr, 20, 3221},
      {"the relay is not registered", &good, [](zvtest::ScriptedNetServer::Report& r) { r.result = -3008; }, 20,
       3008},
      {"not this DC's source", &good, [](zvtest::ScriptedNetServer::Report& r) { r.result = -3005; }, 20, 3005},
      {"more roles than positions", &good,
       [](zvtest::ScriptedNetServer::Report& r) {
         r.roles = {4, 4};
         r.positions = {1};
         r.peers = {"p1", "p2"};
       },
       90, 3289},
      {"more peers than roles", &good,
       [](zvtest::ScriptedNetServer::Report& r) {
         r.roles = {4};
         r.positions = {1};
         r.peers = {"p1", "p2"};
       },
       90, 3289},
      {"more NAT uuids than addresses", &good,
       [](zvtest::ScriptedNetServer::Report& r) { r.natUUIDs = {"n1", "n2"}; r.natAddrs = nats(1); }, 90, 3289},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> g(net->lock);
      net->report = zvtest::ScriptedNetServer::Report();
      if (c.script) c.script(net->report);
    }
    const Handled h = report(c.info);
    EXPECT_EQ(h.rc, 1);
    EXPECT_EQ(h.errorType, c.type);
    EXPECT_EQ(h.errorCode, c.code);
  }
}

// The DC's outputs go into the answer; the parsed link values into the report.
// An answer left with an unset field is not sent: the relay gets the error
// (20, 10) at once instead of waiting out its retries.
TEST_F(CmdRelayReportHandlerTest, AnAnswerThatDoesNotEncodeIsAnsweredWithError10) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  {
    std::lock_guard<std::mutex> g(net->lock);
    net->rsList = rs;
    net->report.newDC = dcAt(3);
  }
  const std::string info = linkInfo(65537, 3, 4, 9);
  zvtest::UnsetAnswerField unset;
  zvtest::LogCapture log;
  Handled h = report(&info);
  EXPECT_EQ(h.rc, -1);
  EXPECT_EQ(h.errorType, 20);
  EXPECT_EQ(h.errorCode, 10u);
  EXPECT_NE(log.text().find(zvtest::unsetAnswerLog(129)), std::string::npos) << log.text();
}

TEST_F(CmdRelayReportHandlerTest, TheAnswerCarriesTheDCsOutputs) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  {
    std::lock_guard<std::mutex> g(net->lock);
    net->rsList = rs;
    net->report.newDC = dcAt(3);
    net->report.added = dcs(2, 10);
    net->report.removed = dcs(1, 30);
    // Nine peers: the block has entries for seven, the node list names all.
    for (unsigned i = 0; i < 9; ++i) {
      net->report.roles.push_back(static_cast<uint8_t>(i));
      net->report.positions.push_back(1000 + i);
      net->report.peers.push_back(uuidOf(0x100 + i));
    }
    net->report.natUUIDs = {uuidOf(0x200), uuidOf(0x201)};
    net->report.natAddrs = nats(2);
    net->report.chosen = true;
  }
  const std::string info = linkInfo(65537, 3, 4, 9);
  Handled h = report(&info);
  ASSERT_EQ(h.errorCode, 0u);
  EXPECT_EQ(net->reports, std::vector<std::string>({std::string(SRC) + " " + std::string(kRelay) + " 4 9 3 65537"}));
  EXPECT_TRUE(h.block.hasDC);
  EXPECT_EQ(h.block.dcAddr, dcAt(3));
  EXPECT_EQ(h.block.otherDCs, dcs(2, 10));
  EXPECT_EQ(h.block.dropDCs, dcs(1, 30));
  EXPECT_EQ(h.block.roles.size(), 7u);
  EXPECT_EQ(h.block.positions[6], 1006u);
  EXPECT_EQ(h.block.natAddrs.size(), 2u);
  EXPECT_EQ(h.block.designated, 1);
  EXPECT_EQ(h.natUUIDs, std::vector<std::string>({uuidOf(0x200), uuidOf(0x201)}));
  EXPECT_EQ(h.peers.size(), 9u);
  EXPECT_EQ(h.seen, inetAt("127.0.50.62", 5162));

  // No address in the call: the link's.
  h = report(&info, false);
  EXPECT_EQ(h.seen, inetAt("127.0.50.61", 5161));
}

// ---- at the relay

namespace {

const Proto_Addr kDC = dcAt(20, 5020, 5021);

CmdRelayReport* reportTo(const Proto_Addr& dc) {
  CmdRelayReport* cmd = new CmdRelayReport();
  cmd->setSourceUUID(zvtest::UpkeepNode::SRC);
  cmd->setDCAddr(dc);
  return cmd;
}

}  // namespace

// A DC's answer steers the relay: the designated flag, other DCs, DCs to
// drop, peers to try (only those with a block entry) and NAT pass-through.
TEST_F(CmdRelayReportHandlerTest, TheAnswerSteersTheRelay) {
  zvtest::RecordingSourcePoint point(SRC);
  ASSERT_NE(point.sp, nullptr);
  point.sp->changeDC(kDC);
  point.sp->addOtherDC({dcAt(30)});

  CmdRelayReport* answer = new CmdRelayReport();
  answer->setType(Command::TYPE_RESPONSE);
  std::string block;
  // No DC announced (bit 7 clear): the relay keeps its DC.
  ASSERT_EQ(CmdRelayReport::encodeAnswerBlock(Proto_Addr(), Proto_Addr(), dcs(1, 40), {dcAt(30)}, {2, 6},
                                              {(uint64_t(1) << 40) | 5, 9}, nats(2), true, block),
            0);
  setBlock(*answer, block);
  std::vector<P2P::Network::NodeSmartPt> nodes;
  for (unsigned n : {0xa1u, 0xa2u, 0xa3u}) {
    P2P::Network::NodeInformation* node = new P2P::Network::NodeInformation();
    node->setUUID(uuidOf(n));
    Proto_Addr outside = dcAt(n, 6000, 6001);
    node->setRemoteAddr(rs, outside);
    nodes.emplace_back();
    nodes.back().setNode(node, false);
  }
  answer->setNodeList(rs, nodes);
  answer->setUUIDList({uuidOf(0xb1), uuidOf(0xb2)});

  CmdRelayReport* cmd = reportTo(kDC);
  EXPECT_FALSE(point.sp->isDesignated());
  EXPECT_EQ(cmd->do_response(answer, &incoming, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  Proto_Addr current;
  ASSERT_EQ(point.sp->getDCAddr(current), 0);
  EXPECT_EQ(current, kDC);
  EXPECT_TRUE(point.sp->isDesignated());
  std::vector<Proto_Addr> others;
  point.sp->getOtherDCs(others);
  EXPECT_EQ(others, dcs(1, 40)) << "the dropped DC left the other DCs";
  EXPECT_EQ(point.log.countPrefix("tryConnectNode"), 2);
  EXPECT_EQ(point.log.count("tryConnectNode " + uuidOf(0xa1) + " role 2 position " +
                            std::to_string((uint64_t(1) << 40) | 5)),
            1);
  EXPECT_EQ(point.log.count("tryConnectNode " + uuidOf(0xa2) + " role 6 position 9"), 1);
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  EXPECT_EQ(controller->getNATPassCount(rs, uuidOf(0xb1)), 0);
  EXPECT_EQ(controller->getNATPassCount(rs, uuidOf(0xb2)), 0);
  answer->release();
  cmd->release();

  // A DC announced: the relay changes to it.
  answer = new CmdRelayReport();
  answer->setType(Command::TYPE_RESPONSE);
  ASSERT_EQ(CmdRelayReport::encodeAnswerBlock(Proto_Addr(), dcAt(21), {}, {}, {}, {}, {}, false, block), 0);
  setBlock(*answer, block);
  cmd = reportTo(kDC);
  EXPECT_EQ(cmd->do_response(answer, &incoming, nullptr), 0);
  ASSERT_EQ(point.sp->getDCAddr(current), 0);
  EXPECT_EQ(current, dcAt(21));
  answer->release();
  cmd->release();
}

TEST_F(CmdRelayReportHandlerTest, NATPassThroughAlsoWithoutASourcePoint) {
  CmdRelayReport* answer = new CmdRelayReport();
  answer->setType(Command::TYPE_RESPONSE);
  std::string block;
  ASSERT_EQ(CmdRelayReport::encodeAnswerBlock(Proto_Addr(), Proto_Addr(), {}, {}, {}, {}, nats(1), false, block), 0);
  setBlock(*answer, block);
  answer->setUUIDList({uuidOf(0xb1), uuidOf(0xb3)});
  CmdRelayReport* cmd = reportTo(kDC);
  EXPECT_EQ(cmd->do_response(answer, &incoming, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  EXPECT_EQ(controller->getNATPassCount(rs, uuidOf(0xb1)), 0);
  EXPECT_EQ(controller->getNATPassCount(rs, uuidOf(0xb3)), -1) << "a uuid without an address";
  answer->release();
  cmd->release();
}

// The DC's refusals at the relay: 3008 registers again, 3005 drops it.
TEST_F(CmdRelayReportHandlerTest, RefusalsAtTheRelay) {
  struct Case {
    const char* name;
    Command* answer;
    int rc, state;
    bool keepsDC;
    int addRelays;
  } cases[] = {
      {"20/3008: tracked again", errorOf(20, 3008), 0, 2, true, 1},
      {"20/3005: dropped", errorOf(20, 3005), 0, 2, false, 0},
      {"another error", errorOf(20, 3221), 1, 3, true, 0},
      {"90/3005 is not the DC's refusal", errorOf(90, 3005), 1, 3, true, 0},
      {"a block that does not decode", nullptr, -1, 3, true, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::RecordingSourcePoint point(SRC);
    ASSERT_NE(point.sp, nullptr);
    point.sp->changeDC(kDC);
    Command* answer = c.answer;
    if (answer == nullptr) {
      CmdRelayReport* bad = new CmdRelayReport();
      bad->setType(Command::TYPE_RESPONSE);
      setBlock(*bad, std::string("\x70\x00", 2));
      answer = bad;
    }
    const size_t before = onUDP.size();
    CmdRelayReport* cmd = reportTo(kDC);
    EXPECT_EQ(cmd->do_response(answer, &incoming, nullptr), c.rc);
    EXPECT_EQ(cmd->getResponseState(), c.state);
    Proto_Addr current;
    const bool kept = point.sp->getDCAddr(current) == 0 && current == kDC;
    EXPECT_EQ(kept, c.keepsDC);
    int addRelays = 0;
    for (size_t i = before; i < onUDP.size(); ++i)
      if (onUDP.at(i).command->getCommandID() == 127) ++addRelays;
    EXPECT_EQ(addRelays, c.addRelays);
    answer->release();
    cmd->release();
  }
}

// No answer from the DC: every relay drops it; only the designated one also
// tells the RDCs.
TEST_F(CmdRelayReportHandlerTest, ATimeOutDropsTheDC) {
  for (bool designated : {false, true}) {
    SCOPED_TRACE(designated ? "designated" : "not designated");
    zvtest::RecordingSourcePoint point(SRC);
    ASSERT_NE(point.sp, nullptr);
    std::vector<Proto_Addr> rdcs = {dcAt(50, 5050, 5051), dcAt(51, 5052, 5053)};
    point.sp->getRdcManager().setRDC(rdcs, false);
    point.sp->changeDC(kDC);
    point.sp->setDesignated(kDC, designated);
    const size_t before = onUDP.size();
    CmdRelayReport* cmd = reportTo(kDC);
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_error(121, nullptr, nullptr), 0);
    EXPECT_EQ(cmd->getResponseState(), 3);
    EXPECT_NE(log.text().find("DC track, failed to report to dc:127.0.50.20:5020:5021 5021, timeout!"),
              std::string::npos)
        << log.text();
    Proto_Addr current;
    EXPECT_FALSE(point.sp->getDCAddr(current) == 0 && current == kDC);
    int removals = 0;
    for (size_t i = before; i < onUDP.size(); ++i)
      if (onUDP.at(i).command->getCommandID() == 128) ++removals;
    EXPECT_EQ(removals, designated ? 2 : 0);
    cmd->release();
  }
}
