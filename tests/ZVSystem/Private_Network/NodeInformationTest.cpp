#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using P2P::Network::RemoteDetail;
typedef std::vector<Proto_Addr> RsList;

namespace {

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  EXPECT_EQ(a.setAddr(text), 0) << text;
  return a;
}

const Proto_Addr A = addr("127.0.0.1:6666:6666");
const Proto_Addr B = addr("127.0.0.2:6666:6666");
const Proto_Addr C = addr("127.0.0.3:6666:6666");

void file(NodeInformation& node, const RsList& rs, const char* text) {
  Proto_Addr a = addr(text);
  node.setRemoteAddr(rs, a);
}

unsigned short countOf(NodeInformation* node) {
  node->addref();
  return node->release_ref();
}

}  // namespace

TEST(NodeInformation, Defaults) {
  NodeInformation node;
  EXPECT_EQ(countOf(&node), 1);
  EXPECT_EQ(node.getCoreVer(), P2P::Util::ZVApp::getP2PCoreVersion());
  EXPECT_EQ(node.getUUID(), "");
  EXPECT_EQ(node.getType(), 0);
  EXPECT_STREQ(node.getLocalAddr().getAddrStr(), "0.0.0.0:0:0");
  EXPECT_FALSE(node.isBindLocalIP());
  EXPECT_FALSE(node.isBindRemoteIP());
  EXPECT_EQ(node.getRemoteDetailStr(), "");

  // What every per-list read answers when nothing is filed, for an empty and an unknown list.
  for (const RsList& rs : {RsList{}, RsList{A}, RsList{A, B}}) {
    EXPECT_FALSE(node.isRemoteAddrSaved(rs));
    EXPECT_STREQ(node.getRemoteAddr(rs).getAddrStr(), "0.0.0.0:0:0");
    EXPECT_EQ(node.getRemoteIntIP(rs), 0u);
    EXPECT_EQ(node.getRemoteTCPPort(rs), 80);
    EXPECT_EQ(node.getRemoteUDPPort(rs), 80);
    EXPECT_EQ(node.getFirewallValue(rs), 255);
    EXPECT_EQ(node.getTCPFirewall(rs), 0xF);
    EXPECT_EQ(node.getUDPFirewall(rs), 0xF);
    EXPECT_TRUE(node.hasTCPFirewall(rs));
    EXPECT_TRUE(node.hasUDPFirewall(rs));
    EXPECT_EQ(node.getNATType(rs), 255);
    EXPECT_EQ(node.getMtnBy(rs), "UNK");
    EXPECT_EQ(node.getRegionCode(rs), 2000u);
  }
}

TEST(NodeInformation, DescriptionFields) {
  NodeInformation node;
  node.setLocalTCPPort(0x12345);  // cut to 16 bits
  node.setUDPPort(7000);
  node.setLocalIP(0x7F000009u);
  EXPECT_EQ(node.getTCPPort(), 0x2345);
  EXPECT_EQ(node.getLocalTCPPort(), 0x2345);
  EXPECT_EQ(node.getLocalUDPPort(), 7000);
  EXPECT_STREQ(node.getLocalAddr().getAddrStr(), "127.0.0.9:9029:7000");
  node.setUUID(static_cast<const char*>(nullptr));
  EXPECT_EQ(node.getUUID(), "");

  NodeInformation a, b;
  a.setUUID("a");
  b.setUUID(std::string("b"));
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(a == b);
  b.setUUID("a");
  EXPECT_TRUE(a == b);
}

TEST(NodeInformation, TypeStrings) {
  struct Case {
    unsigned char type;
    const char* text;
  } cases[] = {
      {0x85, "RS & Portal & CDS"}, {0x00, "Relay"}, {0x02, "Relay"}, {0x10, "RDC"},
      {0xFF, "RS & Portal & RDC & SIS & CDS"}, {0x40, "SIS"},
  };
  for (const auto& c : cases) {
    NodeInformation node;
    node.setType(c.type);
    EXPECT_EQ(node.getTypeStr(), c.text) << int(c.type);
  }
  NodeInformation node;
  node.addTypeMask(NodeInformation::TYPE_RS | NodeInformation::TYPE_CDS);
  node.removeTypeMask(NodeInformation::TYPE_RS);
  EXPECT_EQ(node.getType(), 0x80);
}

TEST(NodeInformation, FirewallByteHelpers) {
  struct Case {
    unsigned char before;
    bool tcp;  // which nibble is set
    int f;
    unsigned char after;
  } cases[] = {
      {0xFF, true, 1, 0xF1}, {0xFF, false, 0, 0x0F}, {0x00, false, 1, 0x10},
      {0x3C, true, 0x12, 0x32},  // only the low 4 bits of f count
      {0x3C, false, 0xAB, 0xBC},
  };
  for (const auto& c : cases) {
    unsigned char v = c.before;
    if (c.tcp)
      NodeInformation::setTCPFirewall(&v, c.f);
    else
      NodeInformation::setUDPFirewall(&v, c.f);
    EXPECT_EQ(v, c.after) << int(c.before) << " " << c.f;
  }
  NodeInformation::setTCPFirewall(nullptr, 1);

  EXPECT_FALSE(NodeInformation::hasTCPFirewall(0xF0));
  EXPECT_TRUE(NodeInformation::hasTCPFirewall(0x02));
  EXPECT_FALSE(NodeInformation::hasUDPFirewall(0x0F));
  EXPECT_TRUE(NodeInformation::hasUDPFirewall(0x20));
}

TEST(NodeInformation, NibbleSettersOnAList) {
  const RsList rs{A, B};
  NodeInformation node;
  file(node, rs, "10.0.0.1:1:2");

  // Without a detail: a fresh one with just that nibble.
  node.setTCPFirewall(rs, 1);
  EXPECT_EQ(node.getFirewallValue(rs), 0x01);
  EXPECT_EQ(node.getNATType(rs), 255);
  EXPECT_EQ(node.getMtnBy(rs), "UNK");
  EXPECT_EQ(node.getRegionCode(rs), 2000u);

  node.setFirewallValue(rs, 0xFF);
  node.setTCPFirewall(rs, 1);
  EXPECT_EQ(node.getFirewallValue(rs), 0xF1);
  node.UDPFireWall(rs, 0);
  EXPECT_EQ(node.getFirewallValue(rs), 0x01);

  NodeInformation other;
  file(other, rs, "10.0.0.1:1:2");
  other.setUDPFirewall(rs, 1);
  EXPECT_EQ(other.getFirewallValue(rs), 0x10);

  // hasXFirewall of a list: the nibble is 1 or 0xF.
  struct Case {
    unsigned char value;
    bool tcp, udp;
  } cases[] = {{0x00, false, false}, {0x11, true, true}, {0xFF, true, true}, {0x22, false, false}, {0xF0, false, true}};
  for (const auto& c : cases) {
    node.setFirewallValue(rs, c.value);
    EXPECT_EQ(node.hasTCPFirewall(rs), c.tcp) << int(c.value);
    EXPECT_EQ(node.hasUDPFirewall(rs), c.udp) << int(c.value);
  }
}

TEST(NodeInformation, FindingTheRecordOfAList) {
  NodeInformation node;
  file(node, {A, B}, "10.0.0.1:1:2");
  EXPECT_STREQ(node.getRemoteAddr({B, A}).getAddrStr(), "10.0.0.1:1:2");
  EXPECT_STREQ(node.getRemoteAddr({A}).getAddrStr(), "10.0.0.1:1:2");
  EXPECT_STREQ(node.getRemoteAddr({B}).getAddrStr(), "10.0.0.1:1:2");
  EXPECT_FALSE(node.isRemoteAddrSaved({C}));
  // {A, C}: A alone is not a key yet.
  EXPECT_FALSE(node.isRemoteAddrSaved({A, C}));

  file(node, {A}, "10.0.0.2:1:2");
  EXPECT_STREQ(node.getRemoteAddr({C, A}).getAddrStr(), "10.0.0.2:1:2");
  EXPECT_STREQ(node.getRemoteAddr({A}).getAddrStr(), "10.0.0.2:1:2");  // its own key first
  EXPECT_STREQ(node.getRemoteAddr({A, B}).getAddrStr(), "10.0.0.1:1:2");

  // A server keeps the first larger list it was filed with.
  NodeInformation keep;
  file(keep, {A, B}, "10.0.0.1:1:2");
  file(keep, {A, C}, "10.0.0.3:1:2");
  EXPECT_STREQ(keep.getRemoteAddr({A}).getAddrStr(), "10.0.0.1:1:2");
  EXPECT_STREQ(keep.getRemoteAddr({C}).getAddrStr(), "10.0.0.3:1:2");

  // The empty list finds nothing, even when something was filed under its key.
  file(keep, {}, "10.0.0.4:1:2");
  EXPECT_FALSE(keep.isRemoteAddrSaved({}));
}

TEST(NodeInformation, SetRemoteAddrAndIp) {
  NodeInformation node;
  Proto_Addr zero;  // ip 0 with ports
  zero.setTCPPort(1);
  zero.setUDPPort(2);
  node.setRemoteAddr({A}, zero);
  EXPECT_FALSE(node.isRemoteAddrSaved({A}));
  node.setRemoteIP({A}, 0u);
  EXPECT_FALSE(node.isRemoteAddrSaved({A}));

  // A peer's new entry gets ports 0; an existing entry keeps its ports.
  node.setRemoteIP({A}, 0x0A000001u);
  EXPECT_STREQ(node.getRemoteAddr({A}).getAddrStr(), "10.0.0.1:0:0");
  node.setRemoteTCPPort({A}, 81);
  node.setRemoteUDPPort({A}, 82);
  node.setRemoteIP({A}, ACE_INET_Addr(static_cast<u_short>(9), static_cast<ACE_UINT32>(0x0A000002u)));
  EXPECT_STREQ(node.getRemoteAddr({A}).getAddrStr(), "10.0.0.2:81:82");

  // The port setters use the list's exact key only.
  file(node, {B, C}, "10.0.0.3:1:2");
  node.setRemoteTCPPort({B}, 99);
  EXPECT_EQ(node.getRemoteTCPPort({B, C}), 1);
  node.setRemoteTCPPort({C, B}, 99);
  EXPECT_EQ(node.getRemoteTCPPort({B, C}), 99);

  // A peer keeps 0 ports as given.
  Proto_Addr noPorts = addr("10.0.0.9:0:0");
  node.setRemoteAddr({C}, noPorts);
  EXPECT_STREQ(node.getRemoteAddr({C}).getAddrStr(), "10.0.0.9:0:0");
}

TEST(NodeInformation, TheLocalNodeFillsZeroPorts) {
  P2P::System::ZVSystem::init();
  NodeInformation* local = NodeInformation::instance();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local, NodeInformation::instance());
  local->setTCPPort(6000);
  local->setUDPPort(7000);

  Proto_Addr out = addr("10.0.0.1:0:0");
  local->setRemoteAddr({A}, out);
  EXPECT_STREQ(out.getAddrStr(), "10.0.0.1:6000:7000");  // the caller's object changes too
  EXPECT_STREQ(local->getRemoteAddr({A}).getAddrStr(), "10.0.0.1:6000:7000");
  Proto_Addr half = addr("10.0.0.2:5:0");
  local->setRemoteAddr({B}, half);
  EXPECT_STREQ(local->getRemoteAddr({B}).getAddrStr(), "10.0.0.2:5:7000");
  local->setRemoteIP({C}, 0x0A000003u);
  EXPECT_STREQ(local->getRemoteAddr({C}).getAddrStr(), "10.0.0.3:6000:7000");

  // A copy of the local node is a peer description.
  NodeInformation copy(*local);
  copy.setRemoteIP({A, B}, 0x0A000004u);
  EXPECT_STREQ(copy.getRemoteAddr({A, B}).getAddrStr(), "10.0.0.4:0:0");
  P2P::System::ZVSystem::fini();
}

TEST(NodeInformation, DetailFollowsANewOutsideIp) {
  NodeInformation node;
  file(node, {A}, "10.0.0.1:1:2");
  node.setNATType({A}, 3);
  file(node, {A}, "10.0.0.2:1:2");
  EXPECT_EQ(node.getNATType({A}), 3);
  EXPECT_EQ(node.getRemoteDetailStr(), "167772162-255,3,UNK,2000");

  // Unless the new ip already has a detail of its own.
  file(node, {B}, "10.0.0.5:1:2");
  node.setNATType({B}, 7);
  node.setRemoteIP({A}, 0x0A000005u);
  EXPECT_EQ(node.getNATType({A}), 7);
  EXPECT_EQ(node.getRemoteDetailStr(), "167772162-255,3,UNK,2000;167772165-255,7,UNK,2000");
}

TEST(NodeInformation, DetailWithoutAFiledAddressGoesUnderIpZero) {
  NodeInformation node;
  node.setNATType({A}, 4);
  node.setMtnBy({B}, "XYZ");  // an ip-0 detail is already there: left unchanged
  EXPECT_EQ(node.getRemoteDetailStr(), "0-255,4,UNK,2000");
  EXPECT_EQ(node.getNATType({A}), 255);  // the list still has no address, hence no detail

  RemoteDetail detail;
  detail.firewall = 0x10;
  detail.natType = 2;
  detail.mtnBy = "CNC";
  detail.region = 86;
  file(node, {C}, "10.0.0.1:1:2");
  node.saveRemoteDetail({C}, &detail);
  node.saveRemoteDetail({C}, nullptr);
  node.setMtnBy({C}, nullptr);
  EXPECT_EQ(node.getFirewallValue({C}), 0x10);
  EXPECT_EQ(node.getMtnBy({C}), "CNC");
  EXPECT_EQ(node.getRegionCode({C}), 86u);
  node.setRegionCode({C}, 4000);
  EXPECT_EQ(node.getRemoteDetailStr(), "0-255,4,UNK,2000;167772161-16,2,CNC,4000");
}

// What is set for a list before its outside address is known (a CDS node
// marks itself open with NAT type 2 at start) holds once the address comes,
// for each list on its own and in the order it was set.
TEST(NodeInformation, FactsSetBeforeTheAddressApplyOnceItIsFiled) {
  struct Case {
    const char* what;
    RsList rs;
    bool byIp;  // filed through setRemoteIP instead of setRemoteAddr
  } cases[] = {
      {"one server, whole address", {A}, false},
      {"two servers, whole address", {A, B}, false},
      {"one server, ip only", {A}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeInformation node;
    node.setNATType({C}, 7);  // another list without an address takes ip 0 first
    node.setFirewallValue(c.rs, 0x11);
    node.setNATType(c.rs, 2);
    node.setUDPFirewall(c.rs, 0);
    node.setMtnBy(c.rs, std::string("CNC").c_str());  // a text that is gone before the address comes
    EXPECT_EQ(node.getNATType(c.rs), 255);  // no address yet, no detail
    if (c.byIp)
      node.setRemoteIP(c.rs, 0x0A000001u);
    else
      file(node, c.rs, "10.0.0.1:1:2");
    EXPECT_EQ(node.getFirewallValue(c.rs), 0x01);
    EXPECT_EQ(node.getNATType(c.rs), 2);
    EXPECT_EQ(node.getMtnBy(c.rs), "CNC");
    EXPECT_EQ(node.getRegionCode(c.rs), 2000u);
    // Applied once: a later change is not undone by them.
    node.setNATType(c.rs, 3);
    node.setRemoteIP(c.rs, 0x0A000002u);
    EXPECT_EQ(node.getNATType(c.rs), 3);
    // The other list still has none.
    EXPECT_EQ(node.getNATType({C}), 255);
  }
}

TEST(NodeInformation, RemoteDetailTextOfManyDetails) {
  NodeInformation node;
  std::string nine;
  for (unsigned int ip = 1; ip <= 9; ++ip) nine += std::to_string(ip) + "-255," + std::to_string(ip) + ",UNK,2000;";
  node.saveRemoteDetailStr(nine.c_str());
  // Only the details of filed addresses are written, in key order: A, B, C.
  file(node, {C}, "0.0.0.9:1:1");
  file(node, {B}, "0.0.0.5:1:1");
  file(node, {A}, "0.0.0.5:1:1");
  EXPECT_EQ(node.getRemoteDetailStr(), "5-255,5,UNK,2000;5-255,5,UNK,2000;9-255,9,UNK,2000");

  NodeInformation eight;
  eight.saveRemoteDetailStr("8-1,1,A,1;3-1,1,A,1;5-1,1,A,1");
  EXPECT_EQ(eight.getRemoteDetailStr(), "3-1,1,A,1;5-1,1,A,1;8-1,1,A,1");  // all, ascending ip
}

TEST(NodeInformation, RemoteDetailTextRoundTrip) {
  NodeInformation node;
  node.saveRemoteDetailStr("167772161-17,2,CNC,86; ;167772162-255,255,UNK,2000 167772160-0,1,X,4294967295;");
  const std::string text = node.getRemoteDetailStr();
  EXPECT_EQ(text, "167772160-0,1,X,4294967295;167772161-17,2,CNC,86;167772162-255,255,UNK,2000");

  NodeInformation back;
  back.saveRemoteDetailStr(text.c_str());
  EXPECT_EQ(back.getRemoteDetailStr(), text);
  file(back, {A}, "10.0.0.1:1:2");
  EXPECT_EQ(back.getFirewallValue({A}), 17);
  EXPECT_EQ(back.getMtnBy({A}), "CNC");

  // A record replaces the detail of its ip.
  back.saveRemoteDetailStr("167772161-1,1,AAA,1");
  EXPECT_EQ(back.getMtnBy({A}), "AAA");
  back.saveRemoteDetailStr(nullptr);
}

TEST(NodeInformation, RemoteDetailTextStopsAtTheFirstBadRecord) {
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {
      {"1-1,2,A,3;0-1,2,B,3;4-1,2,C,3", "1-1,2,A,3"},  // ip 0
      {"1-1,2,A,3;4:1,2,C,3;5-1,2,D,3", "1-1,2,A,3"},  // no '-'
      {"1-1,2,A,3;4-1,2,C;5-1,2,D,3", "1-1,2,A,3"},    // two ','
      {"x-1,2,A,3;5-1,2,D,3", ""},
      {"-1-1,2,A,3", ""},
      {"1-1,2,,", "1-1,2,,0"},
      {"7-300,-1,A,99999999999", "7-44,255,A,4294967295"},  // values cut as a 32-bit peer reads them
      {"", ""},
  };
  for (const auto& c : cases) {
    NodeInformation node;
    node.saveRemoteDetailStr(c.text);
    EXPECT_EQ(node.getRemoteDetailStr(), c.kept) << c.text;
  }
}

TEST(NodeInformation, PortUpdatesFollowTheLocalPort) {
  NodeInformation node;
  node.setTCPPort(6000);
  node.setUDPPort(7000);
  file(node, {A}, "10.0.0.1:6000:7000");
  file(node, {B}, "10.0.0.2:6001:7001");
  node.updateTCPPortIfSameAsLocal(6100);
  node.updateUDPPortIfSameAsLocal(7100);
  EXPECT_STREQ(node.getRemoteAddr({A}).getAddrStr(), "10.0.0.1:6100:7100");
  EXPECT_STREQ(node.getRemoteAddr({B}).getAddrStr(), "10.0.0.2:6001:7001");
}

TEST(NodeInformation, CopiesLeaveTheSingleServerIndexAndBindFlags) {
  NodeInformation node;
  node.setUUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  node.setType(0x10);
  node.setCoreVer(1234);
  node.setLocalAddr(addr("127.0.0.4:1:2"));
  node.setBindLocalIP(true);
  node.setBindRemoteIP(true);
  file(node, {A, B}, "10.0.0.1:1:2");
  node.setNATType({A, B}, 6);
  node.addref();

  NodeInformation copy(node);
  NodeInformation assigned;
  assigned.addref();
  assigned = node;
  for (NodeInformation* c : {&copy, &assigned}) {
    EXPECT_EQ(c->getUUID(), node.getUUID());
    EXPECT_EQ(c->getType(), 0x10);
    EXPECT_EQ(c->getCoreVer(), 1234u);
    EXPECT_STREQ(c->getLocalAddr().getAddrStr(), "127.0.0.4:1:2");
    EXPECT_FALSE(c->isBindLocalIP());
    EXPECT_FALSE(c->isBindRemoteIP());
    EXPECT_EQ(c->getNATType({B, A}), 6);
    EXPECT_FALSE(c->isRemoteAddrSaved({A}));  // single-server index not copied
  }
  EXPECT_TRUE(node.isRemoteAddrSaved({A}));
  EXPECT_EQ(countOf(&copy), 1);
  EXPECT_EQ(countOf(&assigned), 2);  // assignment keeps the count
  assigned = assigned;
  EXPECT_EQ(assigned.getNATType({A, B}), 6);
}

TEST(NodeInformation, ReleaseToZeroDeletes) {
  NodeInformation* node = new NodeInformation;
  node->addref();
  EXPECT_EQ(node->release_ref(), 1);
  EXPECT_EQ(node->release_ref(), 0);  // deleted here; ASan reports a leak otherwise
}
