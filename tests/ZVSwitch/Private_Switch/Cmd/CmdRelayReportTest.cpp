#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdRelayReport.h"

#include "common/TestUtil.h"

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
