/*
 * Tests the pseudo-TCP link on its own, between two links of one node, and against a raw UDP peer
 * played by the test. An active link sends a create request; the answer brings the peer's link id
 * and slot, and the link then waits in STATE_CONNECTING until its stream connects or the time runs
 * out. OpenPTCPLink is installed as the maker for LINK_PTCP, so links created by the manager come
 * back with their protected state calls open. That maker outlives a fixture, so it has to be put
 * back after each test.
 */
#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PPTCPLinkV5.h"
#include "Private_Network/PTCPHandlerV5.h"
#include "Private_Network/PseudoTcp.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/NodeSocket.h"
#include "common/PseudoTcpPair.h"
#include "common/RawUdp.h"
#include "common/TestUtil.h"
#include "common/UdpLinkNode.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using zvtest::RawUdp;
using zvtest::waitFor;

namespace {

// The pseudo-TCP link as the factory makes it, with its protected steps open.
class OpenPTCPLink : public P2PPTCPLinkV5 {
 public:
  OpenPTCPLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager, TransportLayerCallBack* cb)
      : P2PPTCPLinkV5(rs, model, manager, cb) {}
  // Has the signature setLinkMaker expects, so the manager can create this type in place of the
  // plain link.
  static P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       TransportLayerCallBack* cb) {
    return new OpenPTCPLink(rs, model, manager, cb);
  }
  using P2PLink::getCause;
  using P2PLink::setInternalStates;
};

// Gives null for a null link as well as for one of another type, so callers assert the result
// before using it.
OpenPTCPLink* asOpen(P2PLink* link) { return dynamic_cast<OpenPTCPLink*>(link); }

// The switch layer's side: what the link passes up.
class Upper : public TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr*) override {
    std::lock_guard<std::mutex> g(lock);
    // Data may come as a chain of blocks, so the whole chain is walked; the first block alone
    // could be just a part.
    for (ACE_Message_Block* b = data; b != nullptr; b = b->cont()) bytes.append(b->rd_ptr(), b->length());
    // Set while the lock is held, so a test that sees the full length through received() also sees
    // who delivered it.
    dataFrom = from;
    return 1;
  }
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr*) override {
    commandFrom = from;
    lastId = command->getCommandID();
    // Raised last: a test that has seen the count reach 1 can rely on commandFrom and lastId being
    // set.
    ++commands;
    return 1;
  }
  const char* getInstanceName() override { return "Upper"; }
  int close(TransportLayer*) override { return 1; }
  void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) override {}
  int do_error(TransportLayer*, ErrorCode) override { return 1; }
  size_t received() {
    std::lock_guard<std::mutex> g(lock);
    return bytes.size();
  }

  std::mutex lock;
  // Polling goes through received(); the string itself is compared only once the full length has
  // arrived.
  std::string bytes;
  std::atomic<int> commands{0};
  std::atomic<TransportLayer*> dataFrom{nullptr};
  std::atomic<TransportLayer*> commandFrom{nullptr};
  std::atomic<uint16_t> lastId{0};
};

// Skips the link head and decodes the rest as a command. A datagram with nothing after the head,
// or one that doesn't decode, gives 0. Both the block and the command are released here, so only
// the number leaves.
uint32_t requestIdOf(const std::string& datagram) {
  if (datagram.size() <= UDPPackageV5::HEAD_SIZE) return 0;
  ACE_Message_Block* mb = new ACE_Message_Block(datagram.size());
  mb->copy(datagram.data() + UDPPackageV5::HEAD_SIZE, datagram.size() - UDPPackageV5::HEAD_SIZE);
  Command* command = CommandFactory::decoded(mb);
  mb->release();
  uint32_t id = command != nullptr ? command->getRequestID() : 0;
  if (command != nullptr) command->release();
  return id;
}

const unsigned short kPeerSlot = 9;

class P2PPTCPLinkV5Test : public ::testing::Test, public zvtest::UdpLinkNode {
 protected:
  void SetUp() override {
    // Set before the node starts, so no link can be created with the plain maker.
    LinkManager::setLinkMaker(P2PLink::LINK_PTCP, &OpenPTCPLink::make);
    ASSERT_TRUE(startNode("127.0.22.41", "127.0.22.99:6666:6666"));
    // This node gets the same outside ip that peerAt gives its peers, so they count as neighbours
    // and are reached at their local address.
    local->setRemoteIP(rs, addr("127.0.22.50", 0));
  }
  // The maker is put back only after the node has stopped. gtest runs this even when SetUp fails,
  // so later tests don't inherit the open link type.
  void TearDown() override {
    stopNode();
    LinkManager::setLinkMaker(P2PLink::LINK_PTCP, &P2PPTCPLinkV5::make);
  }

  // A peer node reached at its local address `at`, behind our outside ip.
  NodeInformation peerAt(const ACE_INET_Addr& at) { return UdpLinkNode::peerAt(at, "127.0.22.50", 1); }
};

TEST_F(P2PPTCPLinkV5Test, NamesTypeAndStates) {
  OpenPTCPLink* link = new OpenPTCPLink(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
  EXPECT_EQ(link->getTLType(), TransportLayer::TYPE_UDP);
  EXPECT_EQ(link->getLinkType(), P2PLink::LINK_PTCP);
  EXPECT_STREQ(link->getInstanceName(), "P2PPTCPLinkV5");
  EXPECT_NE(link->getSlotNumber(), 0);
  struct Case {
    unsigned short state;
    const wchar_t* name;
  } cases[] = {{0, L"STATE_INIT"},        {1, L"STATE_CREATEPEERHANDLER"}, {2, L"STATE_CONNECTING"},
               {1000, L"STATE_NORMAL"},   {2000, L"STATE_ERROR"},          {3, L"STATE_UNKNOWN"}};
  for (const Case& c : cases) EXPECT_STREQ(link->stateName(c.state), c.name) << c.state;
  ASSERT_NE(link->getHandler(), nullptr);
  // The engine of a fresh link listens, even under MODEL_ACTIVE; connecting is a later step.
  EXPECT_EQ(link->getHandler()->getEngineState(), PseudoTcp::TCP_LISTEN);
  EXPECT_EQ(link->getHandler()->getOwnerId(), link->getIdentity());
  link->close_tl();
  link->release_ref();
}

TEST_F(P2PPTCPLinkV5Test, StreamReportsMoveTheLinkOnlyWhereTheyShould) {
  struct Case {
    unsigned short from;
    TransportLayer::CONNECTIONSTATE report;
    unsigned short to;
    unsigned short cause;
  } cases[] = {
      {P2PPTCPLinkV5::STATE_CONNECTING, TransportLayer::STATE_CONNECTED, P2PLink::STATE_NORMAL, P2PLink::CAUSE_NON},
      {P2PLink::STATE_INIT, TransportLayer::STATE_CONNECTED, P2PLink::STATE_INIT, P2PLink::CAUSE_NON},
      {P2PLink::STATE_NORMAL, TransportLayer::STATE_CONNECTED, P2PLink::STATE_NORMAL, P2PLink::CAUSE_NON},
      {P2PPTCPLinkV5::STATE_CONNECTING, TransportLayer::STATE_NOT_CONNECTED, P2PPTCPLinkV5::STATE_CONNECTING,
       P2PLink::CAUSE_NON},
      {P2PPTCPLinkV5::STATE_CONNECTING, TransportLayer::STATE_CLOSED, P2PLink::STATE_ERROR,
       P2PLink::CAUSE_SOCKET_CLOSE},
      {P2PLink::STATE_NORMAL, TransportLayer::STATE_CLOSED, P2PLink::STATE_ERROR, P2PLink::CAUSE_SOCKET_CLOSE},
  };
  for (const Case& c : cases) {
    OpenPTCPLink* link = new OpenPTCPLink(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
    // Puts the link straight into the starting state, with no handshake behind it.
    link->setInternalStates(c.from);
    link->onStateChange(nullptr, c.report);
    EXPECT_EQ(link->getInternalStates(), c.to) << c.from << " " << c.report;
    EXPECT_EQ(link->getCause(), c.cause) << c.from << " " << c.report;
    link->close_tl();
    link->release_ref();
  }
}

TEST_F(P2PPTCPLinkV5Test, PassiveCreationWaitsInConnectingWithTheEngineListening) {
  OpenPTCPLink* link = new OpenPTCPLink(rs, P2PLink::MODEL_PASSIVE, nullptr, nullptr);
  ACE_INET_Addr peer = addr("127.0.22.42", 4000);
  EXPECT_EQ(link->createPassiveLink(77, socket, peer, 0, 0), 1);
  // The passive side has nothing to ask for, so it is in STATE_CONNECTING as soon as creation
  // returns. Its engine stays in TCP_LISTEN until the peer's connect segment arrives.
  EXPECT_EQ(link->getInternalStates(), P2PPTCPLinkV5::STATE_CONNECTING);
  EXPECT_EQ(link->getPeerLinkIdentity(), 77u);
  EXPECT_EQ(link->getPeerAddress().get_port_number(), 4000);
  EXPECT_EQ(link->getHandler()->getEngineState(), PseudoTcp::TCP_LISTEN);
  link->close_tl();
  link->release_ref();
}

TEST_F(P2PPTCPLinkV5Test, ASelfPairedNodeCarriesCommandsAndDataOverTheStream) {
  Upper activeUp, passiveUp;
  // The node is given its own address as the peer, so the create request comes back to it and it
  // makes the passive link as well.
  NodeInformation self = peerAt(nodeAddr);
  OpenPTCPLink* active = asOpen(links->createLink(rs, self, P2PLink::LINK_PTCP, &activeUp));
  ASSERT_NE(active, nullptr);
  ASSERT_TRUE(waitFor([&] { return active->getInternalStates() == P2PLink::STATE_NORMAL; }, 5000))
      << active->getInternalStates();
  // The active link knows its peer's id from the answer, so this lookup must follow STATE_NORMAL.
  // findLink hands out a reference, which is given back at the end through found.
  P2PLink* found = links->findLink(active->getPeerLinkIdentity(), false, nullptr);
  OpenPTCPLink* passive = asOpen(found);
  ASSERT_NE(passive, nullptr);
  ASSERT_TRUE(waitFor([&] { return passive->getInternalStates() == P2PLink::STATE_NORMAL; }, 5000));
  // Nothing has been sent up to now, so registering this late loses no data and no command.
  passive->registerCallBack(&passiveUp);

  CmdTest test;
  test.setType(Command::TYPE_ONEWAY);
  test.setRequestID(5);
  EXPECT_EQ(active->sendData_tl(&test, nullptr), 1);
  // 1 MiB in blocks of 60000 bytes, waiting while the queue is full.
  std::string bytes(1 << 20, '\0');
  zvtest::StreamPattern(7, 4093).copy(0, &bytes[0], bytes.size());
  // 1048576 bytes make 17 blocks of 60000 and a last one of 28576. The position moves on only
  // after an accepted send, so a refused block is built again from the same bytes and the stream
  // has neither gaps nor repeats.
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(60000, bytes.size() - at);
    ACE_Message_Block* block = new ACE_Message_Block(n);
    block->copy(bytes.data() + at, n);
    // Cleared for each attempt, so that the 26 checked below comes from this send.
    ErrorCode::setLastErrorCode(0, 0);
    const int rc = active->sendData_tl(block, nullptr);
    // Released after success and refusal alike: sendData_tl doesn't take over the caller's
    // reference.
    block->release();
    if (rc == 1) {
      at += n;
      continue;
    }
    // 26 is the answer of a full queue, the one refusal worth retrying; another code ends the test
    // instead of looping for ever.
    ASSERT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 26);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(waitFor([&] { return passiveUp.received() == bytes.size(); }, 30000)) << passiveUp.received();
  // Equal length isn't enough; the comparison also shows that the order was kept.
  EXPECT_TRUE(passiveUp.bytes == bytes);
  EXPECT_EQ(passiveUp.dataFrom.load(), passive);
  ASSERT_TRUE(waitFor([&] { return passiveUp.commands.load() == 1; }));
  EXPECT_EQ(passiveUp.commandFrom.load(), passive);

  // One side closes: its stream stops, the peer follows on the close head.
  // A segment the peer sends after the close (an acknowledgement of a
  // resend, a window update once its reader took the bytes) meets no slot
  // here, and the peer then ends with CAUSE_PEERSIDE_RESET instead: the
  // close waits until both streams are quiet.
  ASSERT_TRUE(waitFor([&] {
    return active->getHandler()->queuedEntries() == 0 && !active->getHandler()->hasPendingFrame() &&
           active->getHandler()->getSendBuffered() == 0 && passive->getHandler()->getRecvBuffered() == 0 &&
           passive->getHandler()->getSendBuffered() == 0;
  }, 30000));
  EXPECT_EQ(active->close_tl(), 1);
  EXPECT_TRUE(active->getHandler()->isClosed());
  EXPECT_EQ(active->sendData_tl(&test, nullptr), -1);
  EXPECT_TRUE(waitFor([&] { return passive->getConState() == TransportLayer::STATE_CLOSED; }, 10000))
      << passive->getInternalStates() << " " << passive->getSlotNumber() << " " << passive->getPeerSlotNumber() << " "
      << active->getSlotNumber() << " " << active->getPeerSlotNumber();
  // The peer's close head arrived as such: a stream that merely ended would have left
  // CAUSE_SOCKET_CLOSE.
  EXPECT_STREQ(passive->causeName(), L"CAUSE_CLOSE");
  // The link reports closed before its close reaches the stream handler.
  EXPECT_TRUE(waitFor([&] { return passive->getHandler()->isClosed(); }));
  found->release_ref();
  active->release_ref();
}

TEST_F(P2PPTCPLinkV5Test, APeerThatNeverAnswersTheConnectSegmentFailsTheLinkAfterSevenSeconds) {
  RawUdp peer("127.0.22.43");
  NodeInformation node = peerAt(peer.address());
  OpenPTCPLink* link = asOpen(links->createLink(rs, node, P2PLink::LINK_PTCP, nullptr));
  ASSERT_NE(link, nullptr);
  std::string request;
  ASSERT_TRUE(peer.receive(request));
  CmdCreateP2PLink answer;
  answer.setType(Command::TYPE_RESPONSE);
  // The answer has to carry the id of the request just received, or it would not be matched and
  // the link would not leave the request stage.
  answer.setRequestID(requestIdOf(request));
  answer.setLinkType(P2PLink::LINK_PTCP);
  answer.setLinkID(4321);
  answer.setSlot(kPeerSlot);
  answer.setFirewall(0);
  answer.setNATType(0);
  answer.setRSVec(CmdCreateP2PLink::FIELD_RS, rs);
  peer.sendTo(RawUdp::datagram(5, 0, 0, 0, wire(answer)), nodeAddr);
  ASSERT_TRUE(waitFor([&] { return link->getInternalStates() == P2PPTCPLinkV5::STATE_CONNECTING; }, 3000));

  // The connect segment reaches the peer link's slot: a control segment.
  std::string segment;
  ASSERT_TRUE(peer.receive(segment));
  // Link head, pseudo-TCP header and a single byte of payload.
  ASSERT_EQ(segment.size(), UDPPackageV5::HEAD_SIZE + PseudoTcp::HEADER_SIZE + 1);
  // The slot is stored high byte first in bytes 3 and 4, so the 9 from the answer arrives as 0 *
  // 256 + 9.
  EXPECT_EQ(static_cast<unsigned char>(segment[3]) * 256 + static_cast<unsigned char>(segment[4]), kPeerSlot);
  EXPECT_EQ(segment[5], 0);
  EXPECT_EQ(segment[UDPPackageV5::HEAD_SIZE + 13], 0x02);

  // After pass s, s + 1 seconds have gone by. At 7 seconds the link still waits, as the limit must
  // be exceeded in whole seconds; the eighth second below ends it.
  for (int s = 0; s < 7; ++s) {
    zv::platform::advanceClock(1000);
    // The step is run by hand right after the clock has moved, so the time out check happens at a
    // known time and needs no real waiting.
    link->svc();
    EXPECT_EQ(link->getInternalStates(), P2PPTCPLinkV5::STATE_CONNECTING) << s;
  }
  zv::platform::advanceClock(1000);
  {
    zvtest::LogCapture log;
    link->svc();
    EXPECT_NE(log.text().find("[P2PPTCPLinkV5::state_connecting:" + std::to_string(link->getIdentity()) +
                              "]Time out occurred. Link: Activate P2PPTCPLinkV5 ip 127.0.22.41:"),
              std::string::npos)
        << log.text();
  }
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_ERROR);
  EXPECT_STREQ(link->causeName(), L"CAUSE_TIMEOUT");
  link->release_ref();
}

}  // namespace
