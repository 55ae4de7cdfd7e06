// The coordinator's scratch data: the no-firewall queue, the linked-DC
// records and the count that ends a get-link-DC batch exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Private_NetServer/DataBufferManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"

namespace {

using P2P::NetServer::DataBufferManager;
using P2P::Network::Proto_Addr;

Proto_Addr addr(const std::string& ip, unsigned short port = 8000) {
  Proto_Addr a;
  a.setIP(ip.c_str());
  a.setTCPPort(port);
  a.setUDPPort(port);
  return a;
}

std::vector<std::string> ips(const std::vector<Proto_Addr>& list) {
  std::vector<std::string> out;
  for (const Proto_Addr& a : list) out.push_back(a.getAddrStr());
  return out;
}

TEST(DataBufferManager, TheNoFirewallQueueKeepsTheNewestThreeAndNeverThisNodesOwnOutsideIP) {
  const std::vector<Proto_Addr> rs = {addr("127.0.188.30")};
  P2P::Network::NodeInformation::instance()->setRemoteIP(rs, addr("127.0.188.40").getIntIP());
  DataBufferManager buffers;
  Proto_Addr got;
  EXPECT_EQ(buffers.popNoFirewallNode(got), -1);
  for (const char* ip : {"127.0.188.41", "127.0.188.42", "127.0.188.40", "127.0.188.43", "127.0.188.44"})
    buffers.addNoFirewallNode(rs, addr(ip));
  // .40 is this node as the RSs see it (whatever the port); .41 was pushed out.
  std::vector<Proto_Addr> popped;
  while (buffers.popNoFirewallNode(got) == 0) popped.push_back(got);
  EXPECT_EQ(ips(popped), (std::vector<std::string>{addr("127.0.188.44").getAddrStr(),
                                                   addr("127.0.188.43").getAddrStr(),
                                                   addr("127.0.188.42").getAddrStr()}));
}

TEST(DataBufferManager, LinkedDCRecordsKeepTheFirstDegreeOfAnAddressAndRunOut) {
  DataBufferManager buffers;
  buffers.resetLinkBatch(2);
  buffers.addLinkedDCs({3, 5}, {addr("127.0.188.51"), addr("127.0.188.52")});
  buffers.addLinkedDCs({9, 1}, {addr("127.0.188.51"), addr("127.0.188.53")});
  struct Case {
    size_t wanted;
    int result;
    std::vector<uint16_t> degrees;
  };
  const std::vector<Case> cases = {
      {2, 0, {3, 5}},
      {3, 0, {3, 5, 1}},
      {5, -1, {3, 5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    std::vector<uint16_t> degrees;
    std::vector<Proto_Addr> addresses;
    EXPECT_EQ(buffers.collectLinkedDCs(c.wanted, degrees, addresses), c.result);
    EXPECT_EQ(degrees, c.degrees);
    EXPECT_EQ(addresses.size(), c.degrees.size());
  }
  // A new batch starts without the records of the last.
  buffers.resetLinkBatch(1);
  std::vector<uint16_t> degrees;
  std::vector<Proto_Addr> addresses;
  EXPECT_EQ(buffers.collectLinkedDCs(1, degrees, addresses), -1);
  EXPECT_TRUE(addresses.empty());
}

// Sixteen handlers answering at once: exactly one sees the batch end.
TEST(DataBufferManager, ABatchEndsExactlyOnceAmongSixteenAnsweringThreads) {
  DataBufferManager buffers;
  for (int round = 0; round < 50; ++round) {
    const uint32_t batch = buffers.resetLinkBatch(16);
    std::atomic<int> ends{0};
    std::vector<std::thread> handlers;
    for (int i = 0; i < 16; ++i)
      handlers.emplace_back([&] {
        if (buffers.countLinkAnswer(batch)) ++ends;
      });
    for (std::thread& t : handlers) t.join();
    ASSERT_EQ(ends.load(), 1) << "round " << round;
    // Late answers after the end count for nothing.
    EXPECT_FALSE(buffers.countLinkAnswer(batch));
  }
}

TEST(DataBufferManager, ABatchEndsAfterAllItsRequestsAndNotOnAnEarlierBatchsAnswers) {
  DataBufferManager buffers;
  const uint32_t first = buffers.resetLinkBatch(3);
  EXPECT_FALSE(buffers.countLinkAnswer(first));
  const uint32_t second = buffers.resetLinkBatch(3);
  // The first answer arrives before the other two requests went out: the
  // batch was counted whole before the first was sent, so it does not end.
  EXPECT_FALSE(buffers.countLinkAnswer(second));
  // Two late answers of the first batch are not counted into this one.
  EXPECT_FALSE(buffers.countLinkAnswer(first));
  EXPECT_FALSE(buffers.countLinkAnswer(first));
  EXPECT_FALSE(buffers.countLinkAnswer(second));
  EXPECT_TRUE(buffers.countLinkAnswer(second));
  EXPECT_FALSE(buffers.countLinkAnswer(second));
}

}  // namespace
