/*
 * Exercises RsRdcManager, which keeps a root server list and a domain server list together with
 * the set of servers that timed out. Addresses are written as text, "ip:TCP port:UDP port", and
 * results are turned back into one space-separated string, so a single comparison checks both
 * content and order. Peers are reported by transport type and socket address, and the tests then
 * read which servers still count as answering.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Network/RsRdcManager.h"

using P2P::Network::Proto_Addr;
using P2P::Network::RsRdcManager;

namespace {

const int kTcp = RsRdcManager::TL_TYPE_TCP;
const int kUdp = 3;

// A text that does not parse fails the test with that text in the message, but the helper still
// returns the address object and the test runs on.
Proto_Addr addr(const char* text) {
  Proto_Addr a;
  EXPECT_EQ(a.setAddr(text), 0) << text;
  return a;
}

std::vector<Proto_Addr> addrs(std::initializer_list<const char*> texts) {
  std::vector<Proto_Addr> out;
  for (const char* t : texts) out.push_back(addr(t));
  return out;
}

std::string texts(const std::vector<Proto_Addr>& list) {
  std::string out;
  for (const Proto_Addr& a : list) {
    if (!out.empty()) out += ' ';
    out += a.getAddrStr();
  }
  return out;
}

// Passing false asks only for servers not marked as timed out. That call appends to its vector, so
// a fresh one is used here.
std::string answeringRS(RsRdcManager& m) {
  std::vector<Proto_Addr> out;
  m.getAllRS(false, out);
  return texts(out);
}

std::string answeringRDC(RsRdcManager& m) {
  std::vector<Proto_Addr> out;
  m.getAllRDC(false, out);
  return texts(out);
}

}  // namespace

TEST(RsRdcManager, FreshObjectIsEmpty) {
  RsRdcManager m;
  std::vector<Proto_Addr> out;
  m.getAllRS(true, out);
  m.getAllRDC(true, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(m.getRSSize(), 0);
}

TEST(RsRdcManager, SetRDCAppendsOnlyNewAddressesInListOrder) {
  RsRdcManager m;
  std::vector<Proto_Addr> first = addrs({"127.0.0.2:1:2", "127.0.0.3:1:2"});
  m.setRDC(first, false);
  std::vector<Proto_Addr> more = addrs({"127.0.0.5:1:2", "127.0.0.3:1:2", "127.0.0.4:1:2", "127.0.0.5:1:2"});
  m.setRDC(more, true);
  EXPECT_EQ(answeringRDC(m), "127.0.0.2:1:2 127.0.0.3:1:2 127.0.0.5:1:2 127.0.0.4:1:2");

  // Without append the list is replaced, duplicates and all.
  std::vector<Proto_Addr> replaced = addrs({"127.0.0.9:1:2", "127.0.0.9:1:2"});
  m.setRDC(replaced, false);
  EXPECT_EQ(answeringRDC(m), "127.0.0.9:1:2 127.0.0.9:1:2");
}

TEST(RsRdcManager, TimedOutServersLeaveTheAnsweringListUntilTheyAnswer) {
  RsRdcManager m;
  std::vector<Proto_Addr> rs = addrs({"127.0.0.2:6000:7000", "127.0.0.3:6000:7000"});
  m.setRS(rs);
  EXPECT_EQ(m.getRSSize(), 2);

  struct Case {
    const char* what;
    bool timeout;  // else: answered
    int tlType;
    const char* ip;
    unsigned short port;
    const char* answering;
  } cases[] = {
      {"TCP transport matches the TCP port", true, kTcp, "127.0.0.2", 6000, "127.0.0.3:6000:7000"},
      {"answered again over UDP", false, kUdp, "127.0.0.2", 7000, "127.0.0.2:6000:7000 127.0.0.3:6000:7000"},
      {"UDP transport does not match the TCP port", true, kUdp, "127.0.0.3", 6000,
       "127.0.0.2:6000:7000 127.0.0.3:6000:7000"},
      {"UDP transport matches the UDP port", true, kUdp, "127.0.0.3", 7000, "127.0.0.2:6000:7000"},
      {"TCP transport does not match the UDP port", false, kTcp, "127.0.0.3", 7000, "127.0.0.2:6000:7000"},
      {"an unknown server changes nothing", true, kTcp, "127.0.0.4", 6000, "127.0.0.2:6000:7000"},
      {"answered over TCP", false, kTcp, "127.0.0.3", 6000, "127.0.0.2:6000:7000 127.0.0.3:6000:7000"},
  };
  for (const Case& c : cases) {
    // The peer carries a single port, and the transport type decides which of the two configured
    // ports it is compared with: 6000 for TCP, 7000 for UDP.
    ACE_INET_Addr server(c.port, c.ip, AF_INET);
    if (c.timeout) {
      m.saveTimeoutPeer(c.tlType, server);
    } else {
      m.saveResponsedPeer(c.tlType, server);
    }
    EXPECT_EQ(answeringRS(m), c.answering) << c.what;
    std::vector<Proto_Addr> all;
    // A timeout hides a server from the answering list but does not remove it, so the full list
    // holds both servers after each case.
    m.getAllRS(true, all);
    EXPECT_EQ(all.size(), 2u) << c.what;
  }
}

TEST(RsRdcManager, ADomainServerThatIsAlsoARootServerIsMarkedOnlyAsDomainServer) {
  RsRdcManager m;
  std::vector<Proto_Addr> both = addrs({"127.0.0.2:6000:7000"});
  m.setRS(both);
  m.setRDC(both, false);
  ACE_INET_Addr server(6000, "127.0.0.2", AF_INET);

  // The address is in both lists. The domain list is matched first and takes the mark, which
  // leaves the root entry answering.
  m.saveTimeoutPeer(kTcp, server);
  EXPECT_EQ(answeringRDC(m), "");
  EXPECT_EQ(answeringRS(m), "127.0.0.2:6000:7000");

  // Again: the domain list still matches first, the root server stays answering.
  m.saveTimeoutPeer(kTcp, server);
  EXPECT_EQ(answeringRS(m), "127.0.0.2:6000:7000");

  m.saveResponsedPeer(kTcp, server);
  EXPECT_EQ(answeringRDC(m), "127.0.0.2:6000:7000");
}

TEST(RsRdcManager, AnsweringListsAppendAndFullListsReplace) {
  RsRdcManager m;
  std::vector<Proto_Addr> rs = addrs({"127.0.0.2:1:2"});
  m.setRS(rs);
  std::vector<Proto_Addr> out = addrs({"127.0.0.8:1:2"});
  m.getAllRS(false, out);
  EXPECT_EQ(texts(out), "127.0.0.8:1:2 127.0.0.2:1:2");
  m.getAllRS(true, out);
  EXPECT_EQ(texts(out), "127.0.0.2:1:2");
}

TEST(RsRdcManager, SetRSKeepsTimeoutsAndClearDropsThem) {
  RsRdcManager m;
  std::vector<Proto_Addr> rs = addrs({"127.0.0.2:1:2", "127.0.0.3:1:2"});
  std::vector<Proto_Addr> rdc = addrs({"127.0.0.4:1:2"});
  m.setRS(rs);
  m.setRDC(rdc, false);
  m.saveTimeoutPeer(kUdp, ACE_INET_Addr(2, "127.0.0.2", AF_INET));
  m.saveTimeoutPeer(kUdp, ACE_INET_Addr(2, "127.0.0.4", AF_INET));

  // The timeout set outlives a new list holding the same server.
  m.setRS(rs);
  EXPECT_EQ(answeringRS(m), "127.0.0.3:1:2");

  m.clearRS();
  EXPECT_EQ(m.getRSSize(), 0);
  m.setRS(rs);
  EXPECT_EQ(answeringRS(m), "127.0.0.2:1:2 127.0.0.3:1:2");
  EXPECT_EQ(answeringRDC(m), "");  // clearRS leaves the domain servers alone

  m.clear();
  std::vector<Proto_Addr> all;
  m.getAllRDC(true, all);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(m.getRSSize(), 0);
  m.setRDC(rdc, false);
  EXPECT_EQ(answeringRDC(m), "127.0.0.4:1:2");
}
