// The least RDC and DC of the roles stand-in: DC allocation, relay
// registration and reports, and the pending other-clients requests its own
// thread answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_System/ZVSystem.h"
#include "platform/Clock.h"

#include "common/DCLookupSamples.h"
#include "common/LogCapture.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"

using P2P::NetServer::NetServerInterfaceDouble;
using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using zvtest::dc::AddrList;
using zvtest::dc::addrOf;

namespace {

const char* kSource = "0123456789abcdef0123456789abcdef01234567";
const char* kOwn = "127.0.51.1:8300:8301";

std::string uuidOf(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-0000-0051-%012d", i);
  return text;
}

NodeSmartPt nodeOf(int i) {
  NodeSmartPt holder;
  holder.setNode(new NodeInformation(), false);
  holder.node()->setUUID(uuidOf(i).c_str());
  Proto_Addr outside = addrOf("127.0.51." + std::to_string(10 + i) + ":7000:7001");
  holder.node()->setRemoteAddr(AddrList{addrOf(kOwn)}, outside);
  return holder;
}

struct Allocated {
  int rc = 0;
  uint8_t role = 0;
  AddrList dcs, udp, tcp, rdc;
};

class NetServerInterfaceDoubleDCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    NodeInformation::instance()->setLocalAddr(addrOf(kOwn));
    NodeInformation::instance()->setType(NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC);
    net = new NetServerInterfaceDouble();
  }
  void TearDown() override {
    if (net != nullptr) net->release();
    NodeInformation::instance()->setType(0);
    P2P::System::ZVSystem::fini();
  }

  Allocated allocate(int node, uint8_t role, uint8_t firewall = 0, const char* uuid = kSource) {
    Allocated a;
    uint64_t index = 9, base = 9;
    a.rc = net->allocateDC(uuid, uuidOf(node).c_str(), 1, role, "NA",
                           addrOf("127.0.51." + std::to_string(10 + node) + ":7000:7001"), "ctc", 86, firewall, 2,
                           a.role, index, base, a.dcs, a.udp, a.tcp, a.rdc);
    if (a.rc == 0) {
      EXPECT_EQ(index, 0u);
      EXPECT_EQ(base, 0u);
    }
    return a;
  }
  // The first allocation starts the answering thread. A request after a
  // quiet spell is handed over at once; one hand-over of a request (here a
  // node's that is no relay, answered on a link of its own) makes the next
  // ones wait a second of the test's clock.
  void allocateAndSettle() {
    allocate(1, 2);
    request(99, false, settleLink);
    ASSERT_TRUE(zvtest::waitFor([this] {
      NetServerInterfaceDouble::DCRecord record;
      return net->getDCRecord(kSource, record) && record.handOvers >= 1 && settleLink.refs.load() == 1u;
    }));
  }
  void request(int node, bool relay, zvtest::StubTransport& link, uint64_t value = 0) {
    NodeSmartPt n = nodeOf(node);
    std::list<uint32_t> known{5};
    ACE_INET_Addr from(9000 + node, "127.0.51.99", AF_INET);
    net->addOCRequest(kSource, n.node(), 4, 2, value, known, relay, 300 + node, &link, &from);
  }
  // The error code of send i; 0 for an answer that is no error.
  static unsigned errorOf(zvtest::SentCommands& sent, size_t i, unsigned short type = 20) {
    auto* err = sent.as<P2P::Network::CmdResponseError>(i);
    if (err == nullptr) return 0;
    EXPECT_EQ(err->getErrorType(), type);
    return err->getErrorCode();
  }
  // Moves past the pending list's hand-over and waits for the answers.
  static bool answered(zvtest::SentCommands& sent, size_t count) {
    zv::platform::advanceClock(1001);
    return zvtest::waitFor([&] { return sent.size() >= count; }, 5000);
  }

  zvtest::StubTransport settleLink;
  NetServerInterfaceDouble* net = nullptr;
};

}  // namespace

TEST_F(NetServerInterfaceDoubleDCTest, WithoutTheRDCBitEveryDCOperationAnswersMissing) {
  NodeInformation::instance()->setType(0);
  zvtest::LogCapture log;
  EXPECT_EQ(allocate(1, 2).rc, -3006);
  EXPECT_NE(log.text().find("not rdc,uuid:" + std::string(kSource)), std::string::npos);
  EXPECT_FALSE(net->isRDC(kSource));
  EXPECT_FALSE(net->isDC(kSource, true));
  EXPECT_FALSE(net->isDC(nullptr, false));
  NodeSmartPt relay = nodeOf(1);
  EXPECT_EQ(net->addRelay(kSource, relay.node(), 4, 0, 0, 0), -3005);
  Proto_Addr out;
  EXPECT_EQ(net->getSourceRSAddr(kSource, out), -1);
  AddrList rs;
  net->getRSList(kSource, rs);
  EXPECT_TRUE(rs.empty());
}

TEST_F(NetServerInterfaceDoubleDCTest, AllocationNamesThisNodeAndMapsTheDownloadingRoles) {
  const struct {
    uint8_t sent, answered;
  } roles[] = {{2, 4}, {1, 3}, {4, 4}, {3, 3}, {5, 5}};
  int node = 1;
  for (const auto& r : roles) {
    Allocated a = allocate(node++, r.sent);
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.role, r.answered) << int(r.sent);
    ASSERT_EQ(a.dcs.size(), 1u);
    EXPECT_EQ(a.dcs[0], addrOf(kOwn));
    EXPECT_TRUE(a.rdc.empty());
  }
  EXPECT_TRUE(net->isRDC(kSource));
  EXPECT_TRUE(net->isDC(kSource, true));
  EXPECT_TRUE(net->isDC(nullptr, true));
  EXPECT_FALSE(net->isDC("89abcdef0123456789abcdef0123456789abcdef", false));
  EXPECT_FALSE(net->isDCO(kSource, true));
  Proto_Addr rsAddr;
  EXPECT_EQ(net->getSourceRSAddr(kSource, rsAddr), 0);
  EXPECT_EQ(rsAddr, addrOf(kOwn));
}

TEST_F(NetServerInterfaceDoubleDCTest, CandidatesAreTheOtherRecordedNodesSplitByUDPFirewall) {
  EXPECT_TRUE(allocate(1, 2).udp.empty());
  allocate(2, 2, 0x10);  // a UDP firewall: reachable over TCP only
  Allocated third = allocate(3, 2);
  EXPECT_EQ(third.udp, (AddrList{addrOf("127.0.51.11:7000:7001")}));
  EXPECT_EQ(third.tcp, (AddrList{addrOf("127.0.51.12:7000:7001")}));
  // Asking again, a node is no candidate of its own.
  Allocated again = allocate(1, 2);
  EXPECT_EQ(again.udp, (AddrList{addrOf("127.0.51.13:7000:7001")}));
  EXPECT_EQ(again.tcp.size(), 1u);

  for (int i = 4; i < 30; ++i) allocate(i, 2);
  Allocated many = allocate(40, 2);
  EXPECT_EQ(many.udp.size() + many.tcp.size(), 15u);
  NetServerInterfaceDouble::DCRecord record;
  ASSERT_TRUE(net->getDCRecord(kSource, record));
  EXPECT_EQ(record.nodes.size(), 30u);
}

TEST_F(NetServerInterfaceDoubleDCTest, RelaysRegisterReportAndLeave) {
  allocate(1, 2);
  NodeSmartPt relay = nodeOf(1);
  EXPECT_EQ(net->addRelay("89abcdef0123456789abcdef0123456789abcdef", relay.node(), 4, 0, 0, 0), -3005);
  EXPECT_EQ(net->addRelay(kSource, nullptr, 4, 0, 0, 0), -1);
  EXPECT_EQ(net->addRelay(kSource, relay.node(), 4, 0, 0, 0), 0);
  EXPECT_EQ(net->addRelay(kSource, relay.node(), 6, 0, 0, 0), 1);

  Proto_Addr newDC;
  AddrList added, removed;
  std::vector<uint8_t> states;
  std::vector<uint64_t> values;
  std::vector<NodeInformation*> peers;
  std::vector<std::string> natUUIDs;
  std::vector<ACE_INET_Addr> natAddrs;
  bool chosen = true;
  auto report = [&](const std::string& who) {
    return net->relayReport(kSource, who.c_str(), nullptr, nullptr, 5, 0, 0, 0, newDC, added, removed, states,
                            values, peers, natUUIDs, natAddrs, chosen);
  };
  EXPECT_EQ(report(uuidOf(1)), 0);
  EXPECT_FALSE(chosen);
  EXPECT_EQ(newDC.getIntIP(), 0u);
  EXPECT_TRUE(added.empty() && removed.empty() && peers.empty() && natUUIDs.empty());
  EXPECT_EQ(report(uuidOf(2)), -3008);

  NetServerInterfaceDouble::DCRecord record;
  ASSERT_TRUE(net->getDCRecord(kSource, record));
  EXPECT_EQ(record.relays, std::vector<std::string>{uuidOf(1)});
  EXPECT_EQ(record.relayRoles, std::vector<uint8_t>{5});
  EXPECT_EQ(record.reports, 1u);

  net->relayExit(kSource, uuidOf(1).c_str());
  EXPECT_EQ(report(uuidOf(1)), -3008);
}

TEST_F(NetServerInterfaceDoubleDCTest, RequestsAreRefusedBeforeTheyQueue) {
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  NodeSmartPt n = nodeOf(1);
  std::list<uint32_t> known;
  ACE_INET_Addr from(9001, "127.0.51.99", AF_INET);
  net->addOCRequest("", n.node(), 4, 0, 0, known, false, 1, &link, &from);
  net->addOCRequest(kSource, n.node(), 4, 0, 0, known, false, 2, &link, &from);  // no DC yet
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(errorOf(sent, 0), 3289u);
  EXPECT_EQ(errorOf(sent, 1), 3217u);

  allocateAndSettle();
  for (int i = 0; i < 15; ++i) request(i, false, link);
  request(20, false, link);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(errorOf(sent, 2, 110), 3304u);
  request(21, true, link);
  EXPECT_EQ(sent.size(), 3u);
  // The stand-in goes before the link it holds requests of.
  net->release();
  net = nullptr;
  EXPECT_EQ(sent.size(), 3u + 16u);
  EXPECT_EQ(link.refs.load(), 1u);
}

TEST_F(NetServerInterfaceDoubleDCTest, PendingRequestsAreAnsweredWithTheOtherRelays) {
  allocateAndSettle();
  NodeSmartPt a = nodeOf(1), b = nodeOf(2);
  ASSERT_EQ(net->addRelay(kSource, a.node(), 6, 0, 0, 0), 0);
  ASSERT_EQ(net->addRelay(kSource, b.node(), 4, 0, 0, 0), 0);
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  request(2, false, link, 0x0000000500000007ull);
  request(1, true, link);
  ASSERT_TRUE(answered(sent, 2));
  // Each answered request gives its reference back after its answer.
  EXPECT_TRUE(zvtest::waitFor([&] { return link.refs.load() == 1u; }));

  const AddrList rs{addrOf(kOwn)};
  // In the list's order: node 1's relay request, then node 2's OC request.
  auto* relayAnswer = sent.as<P2P::Switch::CmdAddRelay>(0);
  ASSERT_NE(relayAnswer, nullptr);
  EXPECT_EQ(relayAnswer->getRequestID(), 301u);
  std::vector<NodeSmartPt> nodes;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(relayAnswer->getNodeList(rs, nodes), 0);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].node()->getUUID(), uuidOf(2));
  ASSERT_EQ(relayAnswer->getByteList(bytes), 0);
  EXPECT_EQ(bytes, std::vector<uint8_t>{4});

  auto* ocAnswer = sent.as<P2P::Switch::CmdGetOC>(1);
  ASSERT_NE(ocAnswer, nullptr);
  EXPECT_EQ(ocAnswer->getRequestID(), 302u);
  nodes.clear();
  bytes.clear();
  ASSERT_EQ(ocAnswer->getNodeList(rs, nodes), 0);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].node()->getUUID(), uuidOf(1));
  ASSERT_EQ(ocAnswer->getByteList(bytes), 0);
  EXPECT_EQ(bytes, std::vector<uint8_t>{6});
  ACE_INET_Addr seen;
  ASSERT_TRUE(ocAnswer->getInetAddr(seen));
  EXPECT_EQ(seen, ACE_INET_Addr(9002, "127.0.51.99", AF_INET));

  NetServerInterfaceDouble::DCRecord record;
  ASSERT_TRUE(net->getDCRecord(kSource, record));
  // Two, and the settling request.
  EXPECT_EQ(record.answered, 3u);
  EXPECT_EQ(record.pending, 0u);
}

TEST_F(NetServerInterfaceDoubleDCTest, StoppingRejectsWhatIsPending) {
  allocateAndSettle();
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  request(1, false, link);
  request(2, true, link);
  EXPECT_EQ(link.refs.load(), 3u);
  net->release();
  net = nullptr;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(errorOf(sent, 0), 3217u);
  EXPECT_EQ(errorOf(sent, 1), 3217u);
  EXPECT_EQ(link.refs.load(), 1u);
}
