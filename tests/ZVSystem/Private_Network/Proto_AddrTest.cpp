#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

using P2P::Network::Proto_Addr;
using P2P::Network::rsVecToKey;

namespace {

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  EXPECT_EQ(a.setAddr(text), 0) << text;
  return a;
}

}  // namespace

TEST(Proto_Addr, DefaultAndTextForm) {
  Proto_Addr a;
  EXPECT_STREQ(a.getAddrStr(), "0.0.0.0:0:0");
  EXPECT_EQ(a.getIntIP(), 0u);

  a.setIP(0x0A010203u);
  a.setTCPPort(80);
  a.setUDPPort(8000);
  EXPECT_STREQ(a.getAddrStr(), "10.1.2.3:80:8000");  // TCP port before UDP port

  a.setIP(0xFFFFFFFFu);
  a.setTCPPort(65535);
  a.setUDPPort(65535);
  EXPECT_STREQ(a.getAddrStr(), "255.255.255.255:65535:65535");

  Proto_Addr copy(a), assigned;
  assigned = a;
  EXPECT_STREQ(copy.getAddrStr(), a.getAddrStr());
  EXPECT_STREQ(assigned.getAddrStr(), a.getAddrStr());
  a.clear();
  EXPECT_STREQ(a.getAddrStr(), "0.0.0.0:0:0");
}

// Each text parsed into a fresh address.
TEST(Proto_Addr, SetAddrTable) {
  const std::string tooLong(99, '1');
  const std::string longest = "1.2.3.4:5:" + std::string(98 - 10, '6');
  struct Case {
    const char* text;
    int rc;
    const char* after;
  } cases[] = {
      {"10.1.2.3:80:8000", 0, "10.1.2.3:80:8000"},
      {"10.1.2.3", 0, "10.1.2.3:80:80"},
      {"255.255.255.255:65535:65535", 0, "255.255.255.255:65535:65535"},
      {"10.1.2.3:80", -1, "10.1.2.3:0:0"},
      {"10.1.2.3:80:", -1, "10.1.2.3:80:0"},  // the TCP port read before the failure stays
      {"10.1.2.3:", -1, "10.1.2.3:0:0"},
      {"", -1, "0.0.0.0:80:80"},
      {"0.0.0.0", -1, "0.0.0.0:80:80"},
      {"256.1.2.3", -1, "0.0.0.0:80:80"},
      {"10.1.2", -1, "0.0.0.0:80:80"},
      {"0x0a.1.2.3", -1, "0.0.0.0:80:80"},
      {" 10.1.2.3", -1, "0.0.0.0:80:80"},
      {"localhost", -1, "0.0.0.0:80:80"},  // names are not looked up by default
      // A bad ip part fails the colon form and leaves the address as it was
      // (these used to answer 0 with ip 0.0.0.0 and the ports set).
      {":6666:6666", -1, "0.0.0.0:0:0"},
      {"nohost:1:2", -1, "0.0.0.0:0:0"},
      {"x:1:2", -1, "0.0.0.0:0:0"},
      {"1.2.3.4:abc:x", 0, "1.2.3.4:0:0"},
      {"1.2.3.4:70000:65536", 0, "1.2.3.4:4464:0"},  // ports are 16-bit fields
      {"1.2.3.4:99999999999999999999999:1", 0, "1.2.3.4:65535:1"},
      {tooLong.c_str(), -1, "0.0.0.0:0:0"},
      {longest.c_str(), 0, nullptr},
      {nullptr, -1, "0.0.0.0:0:0"},
  };
  for (const auto& c : cases) {
    Proto_Addr a;
    EXPECT_EQ(a.setAddr(c.text), c.rc) << (c.text ? c.text : "(null)");
    if (c.after != nullptr) {
      EXPECT_STREQ(a.getAddrStr(), c.after) << (c.text ? c.text : "(null)");
    }
  }
}

TEST(Proto_Addr, SetAddrTextRebuildsTheSameValue) {
  Proto_Addr a;
  a.setIP(0x0A010203u);
  a.setTCPPort(80);
  a.setUDPPort(8000);
  Proto_Addr b = addr(a.getAddrStr());
  EXPECT_TRUE(a == b);
  EXPECT_STREQ(b.getAddrStr(), a.getAddrStr());
}

// The colon form with a bad ip part used to answer 0 and keep the old ip with
// the new ports; now it fails and changes nothing.
TEST(Proto_Addr, SetAddrKeepsTheOldIpWhenItsIpPartFails) {
  Proto_Addr a = addr("10.1.2.3:1:2");
  EXPECT_EQ(a.setAddr("bad:5:6"), -1);
  EXPECT_STREQ(a.getAddrStr(), "10.1.2.3:1:2");
  EXPECT_EQ(a.setAddr("bad"), 0);
  EXPECT_STREQ(a.getAddrStr(), "10.1.2.3:80:80");
}

TEST(Proto_Addr, SetIPTextTable) {
  struct Case {
    const char* text;
    int rc;
    const char* after;
  } cases[] = {
      {"10.9.8.7", 0, "10.9.8.7:1:2"},
      {"10.1.2.3:80", -1, "1.1.1.1:1:2"},
      {"0.0.0.0", -1, "1.1.1.1:1:2"},
      {"", -1, "1.1.1.1:1:2"},
      {"localhost", -1, "1.1.1.1:1:2"},
      {"1.2.3.4.5", -1, "1.1.1.1:1:2"},
      {nullptr, -1, "1.1.1.1:1:2"},
  };
  for (const auto& c : cases) {
    Proto_Addr a = addr("1.1.1.1:1:2");
    EXPECT_EQ(a.setIP(c.text), c.rc) << (c.text ? c.text : "(null)");
    EXPECT_STREQ(a.getAddrStr(), c.after) << (c.text ? c.text : "(null)");
  }
}

TEST(Proto_Addr, NamesResolveOnlyWhenAsked) {
  Proto_Addr a;
  ASSERT_EQ(a.setIP("localhost", true), 0);
  EXPECT_EQ(a.getIntIP() >> 24, 127u);
  Proto_Addr b;
  EXPECT_EQ(b.setAddr("localhost:6666:6667", true), 0);
  EXPECT_EQ(b.getIntIP() >> 24, 127u);
  EXPECT_EQ(b.getTCPPort(), 6666);
  EXPECT_EQ(b.getUDPPort(), 6667);
  Proto_Addr c;
  EXPECT_EQ(c.setIP("no-such-host.invalid", true), -1);
  EXPECT_EQ(c.getIntIP(), 0u);
}

TEST(Proto_Addr, InetAddrsAreIPv4) {
  ACE_INET_Addr in(static_cast<u_short>(8000), static_cast<ACE_UINT32>(0x7F000005u));
  Proto_Addr a;
  a.setUDPPort(9);
  a.setTCPAddr(in);
  EXPECT_STREQ(a.getAddrStr(), "127.0.0.5:8000:9");
  a.setUDPAddr(ACE_INET_Addr(static_cast<u_short>(7000), static_cast<ACE_UINT32>(0x7F000006u)));
  EXPECT_STREQ(a.getAddrStr(), "127.0.0.6:8000:7000");
  a.setIP(ACE_INET_Addr(static_cast<u_short>(1), static_cast<ACE_UINT32>(0x7F000007u)));
  EXPECT_STREQ(a.getAddrStr(), "127.0.0.7:8000:7000");

  ACE_INET_Addr tcp = a.getTCPAddr(), udp = a.getUDPAddr();
  EXPECT_EQ(tcp.get_type(), AF_INET);
  EXPECT_EQ(udp.get_type(), AF_INET);
  EXPECT_EQ(tcp.get_ip_address(), 0x7F000007u);
  EXPECT_EQ(tcp.get_port_number(), 8000);
  EXPECT_EQ(udp.get_port_number(), 7000);
  EXPECT_EQ(Proto_Addr().getTCPAddr().get_type(), AF_INET);
}

TEST(Proto_Addr, OrderAndEquality) {
  struct Case {
    const char* lower;
    const char* higher;
  } cases[] = {
      {"10.0.0.1:80:9", "10.0.0.1:70:10"},  // the UDP port decides before the TCP port
      {"10.0.0.1:70:9", "10.0.0.1:80:9"},
      {"10.0.0.1:65535:65535", "10.0.0.2:0:0"},
      {"10.0.0.1:1:1", "200.0.0.1:1:1"},  // unsigned ip
      {"1.1.1.1:1:100", "1.1.1.1:1:40000"},
  };
  for (const auto& c : cases) {
    Proto_Addr lo = addr(c.lower), hi = addr(c.higher);
    EXPECT_TRUE(lo < hi) << c.lower << " < " << c.higher;
    EXPECT_FALSE(hi < lo) << c.higher << " < " << c.lower;
    EXPECT_TRUE(lo != hi);
  }
  EXPECT_TRUE(addr("1.2.3.4:5:6") == addr("1.2.3.4:5:6"));
  EXPECT_FALSE(addr("1.2.3.4:5:6") < addr("1.2.3.4:5:6"));
  EXPECT_TRUE(addr("1.2.3.4:5:6") != addr("1.2.3.4:6:5"));
}

TEST(Proto_Addr, HashWrapsAt32Bits) {
  EXPECT_EQ(addr("10.0.0.1:2:3").hash(), 0x0A000001u + 5u);
  EXPECT_EQ(addr("255.255.255.255:1:1").hash(), 1u);
}

TEST(Proto_Addr, RsListKey) {
  const Proto_Addr a = addr("10.0.0.2:6666:6666"), b = addr("10.0.0.10:6666:6666");
  const std::string expected = "10.0.0.10:6666:6666&10.0.0.2:6666:6666";  // sorted as byte strings
  EXPECT_EQ(rsVecToKey({a, b}), expected);
  EXPECT_EQ(rsVecToKey({b, a, b}), expected);
  EXPECT_EQ(rsVecToKey({a, a}), "10.0.0.2:6666:6666");
  EXPECT_EQ(rsVecToKey({}), "");
}
