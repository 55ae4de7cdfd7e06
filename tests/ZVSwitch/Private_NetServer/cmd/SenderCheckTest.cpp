/*
 * Checks the two overloads of SenderCheck::accepts, one given a claimed IP as an integer, the
 * other a list of allowed addresses. Every table row captures the log around a single call: an
 * accepted sender must log no line, a refused one exactly one that holds "4/" and the id passed
 * in. The verdict has to follow from the IPs alone, since the observed ports match none of the
 * listed ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Private_NetServer/cmd/SenderCheck.h"
#include "common/LogCapture.h"

using P2P::Network::Proto_Addr;
namespace SenderCheck = P2P::NetServer::SenderCheck;

namespace {

// The checks only compare addresses: nothing is sent to any of them.
uint32_t ipOf(const char* text) {
  // Port 1 is a filler that the result does not carry; get_ip_address returns the IPv4 address in
  // host byte order.
  ACE_INET_Addr a(static_cast<u_short>(1), text, AF_INET);
  return a.get_ip_address();
}

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

struct ClaimCase {
  const char* observed;
  const char* claimed;
  bool accepted;
};

TEST(SenderCheck, ClaimedAddress) {
  const std::vector<ClaimCase> cases = {
      {"198.18.186.10", "198.18.186.10", true},
      {"198.18.186.10", "198.18.186.11", false},
      {"198.18.186.10", "0.0.0.0", false},
      // A private or loopback address says nothing about the outside one.
      {"127.0.0.5", "198.18.186.11", true},
      {"10.1.2.3", "198.18.186.11", true},
      {"192.168.1.9", "198.18.186.11", true},
      {"192.168.1.9", "0.0.0.0", true},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(std::string(c.observed) + " claiming " + c.claimed);
    zvtest::LogCapture log;
    ACE_INET_Addr observed(static_cast<u_short>(7200), c.observed, AF_INET);
    EXPECT_EQ(SenderCheck::accepts(243, observed, ipOf(c.claimed)), c.accepted);
    const std::string text = log.text();
    if (c.accepted) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      EXPECT_NE(text.find("4/243"), std::string::npos) << text;
      // The port shows that the line names the observed sender and not the claimed address, which
      // has no port.
      EXPECT_NE(text.find(std::string(c.observed) + ":7200"), std::string::npos) << text;
    }
  }
}

struct ListCase {
  const char* observed;
  std::vector<Proto_Addr> allowed;
  bool accepted;
};

TEST(SenderCheck, KnownSenders) {
  const std::vector<ListCase> cases = {
      {"198.18.186.20", {addr("198.18.186.21:80:80"), addr("198.18.186.20:9000:9001")}, true},
      {"198.18.186.22", {addr("198.18.186.21:80:80"), addr("198.18.186.20:9000:9001")}, false},
      {"198.18.186.22", {}, false},
      {"127.0.0.5", {}, true},
      {"10.1.2.3", {addr("198.18.186.21:80:80")}, true},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.observed);
    zvtest::LogCapture log;
    ACE_INET_Addr observed(static_cast<u_short>(7201), c.observed, AF_INET);
    EXPECT_EQ(SenderCheck::accepts(229, observed, c.allowed), c.accepted);
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.accepted ? 0 : 1) << text;
    if (!c.accepted) EXPECT_NE(text.find("4/229"), std::string::npos) << text;
  }
}

}  // namespace
