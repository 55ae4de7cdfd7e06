#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PUDPLinkV5.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/TestProcess.h"
#include "common/LogCapture.h"
#include "common/NodeSocket.h"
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

ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

typedef std::unique_ptr<Command, void (*)(Command*)> Held;
Held held(Command* c) {
  return Held(c, [](Command* x) {
    if (x != nullptr) x->release();
  });
}

// The UDP link as the factory makes it, with its protected steps open and
// the datagrams its slot delivers counted by error number.
class OpenUDPLink : public P2PUDPLinkV5 {
 public:
  OpenUDPLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager, TransportLayerCallBack* cb)
      : P2PUDPLinkV5(rs, model, manager, cb) {
    ++live;
  }
  ~OpenUDPLink() override { --live; }
  static P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       TransportLayerCallBack* cb) {
    return new OpenUDPLink(rs, model, manager, cb);
  }
  int handleUDPPackage(unsigned char errorNum, ACE_Message_Block* data) override {
    const int rc = P2PUDPLinkV5::handleUDPPackage(errorNum, data);
    if (errorNum == UDPPackageV5::ERR_KEEP_ALIVE) ++keepAlives;
    ++delivered;
    return rc;
  }
  using P2PLink::getCause;
  using P2PUDPLinkV5::getPeerAddress;

  std::atomic<int> delivered{0};
  std::atomic<int> keepAlives{0};
  // Links of this kind not yet destroyed.
  static std::atomic<int> live;
};

std::atomic<int> OpenUDPLink::live{0};

OpenUDPLink* asOpen(P2PLink* link) { return dynamic_cast<OpenUDPLink*>(link); }

// What the switch layer would be: records the commands its link passes up.
class Upper : public TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block*, TransportLayer*, ACE_INET_Addr*) override { return 1; }
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override {
    lastFrom = from;
    lastPeer = peer != nullptr ? *peer : ACE_INET_Addr();
    lastId = command->getCommandID();
    ++commands;
    return 1;
  }
  const char* getInstanceName() override { return "Upper"; }
  int close(TransportLayer*) override { return 1; }
  void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) override {}
  int do_error(TransportLayer*, ErrorCode) override { return 1; }

  std::atomic<int> commands{0};
  TransportLayer* lastFrom = nullptr;
  ACE_INET_Addr lastPeer;
  uint16_t lastId = 0;
};

// A slot that only fills a number of the socket's table.
class Filler : public Slot {
 public:
  Filler() : Slot(0, 0) {}
  int handleUDPPackage(unsigned char, ACE_Message_Block*) override { return 1; }
  int sendPacket(const char*, int) override { return 1; }
  ACE_INET_Addr getPeerAddress() override { return ACE_INET_Addr(); }
  void setPeerAddress(ACE_INET_Addr) override {}
  unsigned int getHandlerId() override { return 0; }
  void addrefSlot() override {}
  void releaseSlot() override {}
};

// The command behind a datagram's head, or null.
Held payloadCommand(const std::string& datagram) {
  if (datagram.size() <= UDPPackageV5::HEAD_SIZE) return held(nullptr);
  ACE_Message_Block* mb = new ACE_Message_Block(datagram.size());
  mb->copy(datagram.data() + UDPPackageV5::HEAD_SIZE, datagram.size() - UDPPackageV5::HEAD_SIZE);
  Command* command = CommandFactory::decoded(mb);
  mb->release();
  return held(command);
}

std::string head(unsigned short src, unsigned short dest, unsigned char err) {
  return RawUdp::datagram(5, src, dest, err);
}

const unsigned short kPeerSlot = 9;

class P2PUDPLinkV5Test : public ::testing::Test, public zvtest::UdpLinkNode {
 protected:
  void SetUp() override {
    LinkManager::setLinkMaker(P2PLink::LINK_UDP, &OpenUDPLink::make);
    ASSERT_TRUE(startNode("127.0.21.1", "127.0.21.99:6666:6666"));
  }
  void TearDown() override {
    stopNode([this] {
      for (Filler* f : fillers) socket->unbookSlotNumber(static_cast<unsigned short>(f->getSlotNumber()));
    });
    for (Filler* f : fillers) delete f;
    LinkManager::setLinkMaker(P2PLink::LINK_UDP, &P2PUDPLinkV5::make);
  }

  // A raw peer's CmdCreateP2PLink for the node's command slot: a UDP link
  // of id linkID on slot kPeerSlot.
  std::string createLinkDatagram(uint8_t type, uint32_t requestID, uint32_t linkID,
                                 unsigned short peerSlot = kPeerSlot) {
    CmdCreateP2PLink cmd;
    cmd.setType(type);
    cmd.setRequestID(requestID);
    cmd.setLinkType(P2PLink::LINK_UDP);
    cmd.setLinkID(linkID);
    cmd.setSlot(peerSlot);
    cmd.setFirewall(0);
    cmd.setNATType(0);
    cmd.setRSVec(CmdCreateP2PLink::FIELD_RS, rs);
    return RawUdp::datagram(5, 0, 0, 0, wire(cmd));
  }

  // An active link to the raw peer (its local address, same outside ip),
  // answered by the peer: normal, its peer slot kPeerSlot. The link manager's
  // reference and the caller's.
  OpenUDPLink* normalLinkTo(RawUdp& peer, TransportLayerCallBack* cb = nullptr) {
    local->setRemoteIP(rs, addr("127.0.21.50", 0));
    NodeInformation node = peerAt(peer.address(), "127.0.21.50", 1);
    OpenUDPLink* link = asOpen(links->createLink(rs, node, P2PLink::LINK_UDP, cb));
    if (link == nullptr) return nullptr;
    std::string request;
    if (!peer.receive(request)) return link;
    Held asked = payloadCommand(request);
    peer.sendTo(createLinkDatagram(Command::TYPE_RESPONSE, asked != nullptr ? asked->getRequestID() : 0, 4321),
                nodeAddr);
    waitFor([&] { return link->getInternalStates() == P2PLink::STATE_NORMAL; }, 3000);
    return link;
  }

  // An active link of the node to itself: the request reaches its own command
  // slot, and the passive link made there answers it. Normal when the answer
  // came; the caller's reference.
  OpenUDPLink* selfPairedLink() {
    local->setRemoteIP(rs, addr("127.0.21.50", 0));
    NodeInformation self = peerAt(nodeAddr, "127.0.21.50", 1);
    OpenUDPLink* active = asOpen(links->createLink(rs, self, P2PLink::LINK_UDP, nullptr));
    if (active != nullptr) waitFor([&] { return active->getInternalStates() == P2PLink::STATE_NORMAL; }, 3000);
    return active;
  }

  // Books every free number of the socket.
  void fillSlotTable() {
    for (;;) {
      Filler* f = new Filler();
      if (socket->bookSlotNumber(f) == -1) {
        delete f;
        return;
      }
      fillers.push_back(f);
    }
  }

  static void expectLastError(int type, int code) {
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), type);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), code);
  }

  std::vector<Filler*> fillers;
};

TEST_F(P2PUDPLinkV5Test, NamesTypeAndStates) {
  P2PUDPLinkV5 link(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
  EXPECT_EQ(link.getLinkType(), P2PLink::LINK_UDP);
  EXPECT_EQ(link.getTLType(), TransportLayer::TYPE_UDP);
  EXPECT_STREQ(link.getInstanceName(), "P2PUDPLinkV5");
  EXPECT_EQ(link.getHandlerId(), link.getMsgHandle());
  const struct {
    unsigned short state;
    const wchar_t* name;
  } names[] = {{0, L"STATE_INIT"},
               {1, L"STATE_CREATEPEERHANDLER"},
               {2, L"STATE_UNKNOWN"},
               {1000, L"STATE_NORMAL"},
               {2000, L"STATE_ERROR"},
               {1010, L"STATE_UNKNOWN"}};
  for (const auto& n : names) EXPECT_STREQ(link.stateName(n.state), n.name) << n.state;
  // Its slot is booked on the node's socket (at a random number; this
  // pinned the first number, 2, while numbers were handed out in order).
  EXPECT_NE(link.getSlotNumber(), 0);
  Filler other;
  other.setSlotNumber(link.getSlotNumber());
  EXPECT_EQ(socket->registerSlot(&other), 1);  // taken
  EXPECT_EQ(link.getTransportLayer(), socket);
  link.close_tl();
}

TEST_F(P2PUDPLinkV5Test, ActiveLinkAsksAtTheLocalAddressOnlyBehindTheSameOutsideIp) {
  RawUdp atLocal("127.0.21.2");
  RawUdp atOutside("127.0.21.3");
  ASSERT_TRUE(atLocal.ok() && atOutside.ok());
  const struct {
    const char* localOutsideIp;
    bool expectLocal;
  } cases[] = {{"127.0.21.3", true}, {"127.0.21.4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localOutsideIp);
    local->setRemoteIP(rs, addr(c.localOutsideIp, 0));
    NodeInformation peer = peerAt(atLocal.address(), "127.0.21.3", atOutside.address().get_port_number());
    P2PLink* made = links->createLink(rs, peer, P2PLink::LINK_UDP, nullptr);
    OpenUDPLink* link = asOpen(made);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getInternalStates(), P2PUDPLinkV5::STATE_CREATEPEERHANDLER);
    RawUdp& asked = c.expectLocal ? atLocal : atOutside;
    RawUdp& other = c.expectLocal ? atOutside : atLocal;
    EXPECT_EQ(link->getPeerAddress(), asked.address());

    std::string request;
    ASSERT_TRUE(asked.receive(request));
    // To the peer's command slot, from ours.
    EXPECT_EQ(request.substr(0, 6), head(0, 0, 0));
    Held cmd = payloadCommand(request);
    CmdCreateP2PLink* create = dynamic_cast<CmdCreateP2PLink*>(cmd.get());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->getType(), Command::TYPE_REQUEST);
    EXPECT_EQ(create->getLinkType(), P2PLink::LINK_UDP);
    EXPECT_EQ(create->getLinkID(), link->getIdentity());
    EXPECT_EQ(create->getSlot(), link->getSlotNumber());
    std::string none;
    EXPECT_FALSE(other.receive(none, 200));
    link->close_tl();
    made->release_ref();
    // The close head the closing link sends lands where it asked.
    asked.receive(none, 500);
  }
}

TEST_F(P2PUDPLinkV5Test, AnswerMakesTheActiveLinkNormalWithThePeersIdAndSlot) {
  RawUdp peer("127.0.21.2");
  Upper upper;
  OpenUDPLink* link = normalLinkTo(peer, &upper);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  EXPECT_EQ(link->getPeerLinkIdentity(), 4321u);
  EXPECT_EQ(link->getPeerSlotNumber(), kPeerSlot);
  EXPECT_TRUE(link->isNormal());

  // A command through the link is one datagram from its slot to the peer's.
  CmdTest test;
  test.setType(Command::TYPE_ONEWAY);
  test.setRequestID(77);
  test.setPurpose(1);
  EXPECT_EQ(link->sendData_tl(&test, nullptr), 1);
  std::string got;
  ASSERT_TRUE(peer.receive(got));
  EXPECT_EQ(got, RawUdp::datagram(5, static_cast<unsigned short>(link->getSlotNumber()), kPeerSlot, 0, wire(test)));

  // A command the peer sends to the link's slot goes up with the link as transport.
  peer.sendTo(RawUdp::datagram(5, kPeerSlot, static_cast<unsigned short>(link->getSlotNumber()), 0, wire(test)),
              nodeAddr);
  ASSERT_TRUE(waitFor([&] { return upper.commands.load() == 1; }));
  EXPECT_EQ(upper.lastFrom, link);
  EXPECT_EQ(upper.lastPeer, peer.address());
  EXPECT_EQ(upper.lastId, 4);
  // Bytes that decode to nothing are dropped.
  peer.sendTo(RawUdp::datagram(5, kPeerSlot, static_cast<unsigned short>(link->getSlotNumber()), 0, "garbage"),
              nodeAddr);
  ASSERT_TRUE(waitFor([&] { return link->delivered.load() == 2; }));
  EXPECT_EQ(upper.commands.load(), 1);
  link->close_tl();
  link->registerCallBack(nullptr);
  link->release_ref();
}

// A sender on the peer's host but another port, which knows the link's slot
// numbers: its close head, no-slot head and commands do nothing.
TEST_F(P2PUDPLinkV5Test, DatagramsFromAnotherPortOfThePeersHostAreDropped) {
  RawUdp peer("127.0.21.2");
  RawUdp hostile("127.0.21.2");
  Upper upper;
  OpenUDPLink* link = normalLinkTo(peer, &upper);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  const unsigned short own = static_cast<unsigned short>(link->getSlotNumber());
  CmdTest test;
  test.setType(Command::TYPE_ONEWAY);
  test.setRequestID(78);
  test.setPurpose(1);
  hostile.sendTo(RawUdp::datagram(5, kPeerSlot, own, 0, wire(test)), nodeAddr);
  hostile.sendTo(head(kPeerSlot, own, 1), nodeAddr);
  hostile.sendTo(head(kPeerSlot, own, 128), nodeAddr);
  // The peer's own datagram comes after them on the same socket, and the
  // slot delivers in order: once it is in, nothing before it was taken.
  peer.sendTo(RawUdp::datagram(5, kPeerSlot, own, 0, wire(test)), nodeAddr);
  ASSERT_TRUE(waitFor([&] { return link->delivered.load() >= 1; }));
  EXPECT_EQ(link->delivered.load(), 1);
  EXPECT_EQ(upper.commands.load(), 1);
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  link->close_tl();
  link->registerCallBack(nullptr);
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, PassiveLinkAnswersWithItsSlotAndEchoesOverIt) {
  RawUdp peer("127.0.21.2");
  peer.sendTo(createLinkDatagram(Command::TYPE_REQUEST, 41, 555), nodeAddr);

  std::string got;
  ASSERT_TRUE(peer.receive(got));
  EXPECT_EQ(got.substr(0, 6), head(0, 0, 0));
  Held answer = payloadCommand(got);
  CmdCreateP2PLink* created = dynamic_cast<CmdCreateP2PLink*>(answer.get());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(created->getRequestID(), 41u);
  P2PLink* found = links->findLink(created->getLinkID(), false, nullptr);
  OpenUDPLink* link = asOpen(found);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(created->getSlot(), link->getSlotNumber());
  EXPECT_EQ(link->getCreateModel(), P2PLink::MODEL_PASSIVE);
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  EXPECT_EQ(link->getPeerLinkIdentity(), 555u);
  EXPECT_EQ(link->getPeerSlotNumber(), kPeerSlot);
  EXPECT_EQ(link->getPeerAddress(), peer.address());

  // An echo request to the link's slot is answered through the link, without a callback.
  CmdTest echo;
  echo.setRequestID(42);
  echo.setPurpose(1);
  const unsigned short own = static_cast<unsigned short>(link->getSlotNumber());
  peer.sendTo(RawUdp::datagram(5, kPeerSlot, own, 0, wire(echo)), nodeAddr);
  ASSERT_TRUE(peer.receive(got));
  EXPECT_EQ(got.substr(0, 6), head(own, kPeerSlot, 0));
  Held reply = payloadCommand(got);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->getCommandID(), 4);
  EXPECT_EQ(reply->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(reply->getRequestID(), 42u);
  found->release_ref();
}

// A peer that restarted draws its link ids afresh and may name an old one
// again, from a slot of its new link: that is another link, not a resend,
// and the old link (whose other side is gone) closes. It used to answer with
// the old link, so the new one never carried anything.
TEST_F(P2PUDPLinkV5Test, ALinkIdNamedAgainFromAnotherSlotIsANewLink) {
  RawUdp peer("127.0.21.2");
  links->ini();
  // The link id of each creation answer, skipping other datagrams (heads).
  auto answeredLink = [&]() -> uint32_t {
    std::string got;
    while (peer.receive(got)) {
      Held answer = payloadCommand(got);
      if (CmdCreateP2PLink* created = dynamic_cast<CmdCreateP2PLink*>(answer.get())) return created->getLinkID();
    }
    return 0;
  };
  struct Step {
    const char* name;
    uint32_t requestID;
    unsigned short peerSlot;
    int answeredBy;  // index of the step whose link answers, or -1: a new link
  } steps[] = {
      {"the first request", 60, kPeerSlot, -1},
      {"its resend", 60, kPeerSlot, 0},
      {"the restarted peer's request", 61, kPeerSlot + 1, -1},
      {"its resend", 61, kPeerSlot + 1, 2},
  };
  std::vector<uint32_t> answered;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    peer.sendTo(createLinkDatagram(Command::TYPE_REQUEST, s.requestID, 557, s.peerSlot), nodeAddr);
    const uint32_t id = answeredLink();
    ASSERT_NE(id, 0u);
    answered.push_back(id);
    if (s.answeredBy >= 0) {
      EXPECT_EQ(id, answered[static_cast<size_t>(s.answeredBy)]);
    } else {
      for (size_t i = 0; i + 1 < answered.size(); ++i) EXPECT_NE(id, answered[i]);
    }
    P2PLink* link = links->findLink(id, false, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(asOpen(link)->getPeerSlotNumber(), s.peerSlot);
    link->release_ref();
  }
  // The first link is gone.
  EXPECT_TRUE(waitFor([&] {
    P2PLink* l = links->findLink(answered[0], false, nullptr);
    if (l != nullptr) l->release_ref();
    return l == nullptr;
  }));
}

// What a passive link knew of its peer at the moment it reported NORMAL: a send then must reach the
// peer's slot at the peer's address, not its command slot 0.
namespace {
std::atomic<int> g_passiveNormals{0};
std::atomic<int> g_peerSlotAtNormal{-1};
ACE_INET_Addr g_peerAddressAtNormal;
void recordPeerAtNormal(P2PLink* link, unsigned short state) {
  if (state != P2PLink::STATE_NORMAL || link->getCreateModel() != P2PLink::MODEL_PASSIVE) return;
  P2PUDPLinkV5* udp = dynamic_cast<P2PUDPLinkV5*>(link);
  if (udp == nullptr) return;
  g_peerSlotAtNormal = udp->getPeerSlotNumber();
  g_peerAddressAtNormal = udp->getPeerAddress();
  ++g_passiveNormals;
}
}  // namespace

TEST_F(P2PUDPLinkV5Test, PassiveLinkKnowsThePeersSlotAndAddressWhenItTurnsNormal) {
  RawUdp peer("127.0.21.3");
  P2PLink::setStateObserver(&recordPeerAtNormal);
  peer.sendTo(createLinkDatagram(Command::TYPE_REQUEST, 43, 556), nodeAddr);
  std::string got;
  const bool answered = peer.receive(got);
  P2PLink::setStateObserver(nullptr);
  ASSERT_TRUE(answered);
  EXPECT_EQ(g_passiveNormals, 1);
  EXPECT_EQ(g_peerSlotAtNormal, kPeerSlot);
  EXPECT_EQ(g_peerAddressAtNormal, peer.address());
}

TEST_F(P2PUDPLinkV5Test, IdleLinkSendsOneKeepAliveHeadPerTenSecondsAndFailsAfterThirtySilent) {
  RawUdp peer("127.0.21.2");
  OpenUDPLink* link = normalLinkTo(peer);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  const unsigned short own = static_cast<unsigned short>(link->getSlotNumber());
  std::string got;

  // Not yet at 10 s.
  zv::platform::advanceClock(9000);
  link->svc();
  EXPECT_FALSE(peer.receive(got, 200));

  // The peer answers with its own heads: the link stays normal for a minute.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    zv::platform::advanceClock(i == 0 ? 1001 : 10001);
    link->svc();
    link->svc();
    ASSERT_TRUE(peer.receive(got));
    EXPECT_EQ(got, head(own, kPeerSlot, 129));
    EXPECT_FALSE(peer.receive(got, 100)) << "one head per interval";
    const int before = link->keepAlives.load();
    peer.sendTo(head(kPeerSlot, own, 129), nodeAddr);
    ASSERT_TRUE(waitFor([&] { return link->keepAlives.load() == before + 1; }));
    link->svc();
    EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  }

  // Then it hears nothing: heads go on, and after 30 s the link fails.
  zv::platform::advanceClock(20002);
  link->svc();
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  zv::platform::advanceClock(10000);
  link->svc();
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_ERROR);
  EXPECT_STREQ(link->causeName(), L"CAUSE_HELTHCHECK");
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, WithoutTheHealthFlagNoHeadsAndNoFailure) {
  links->setHealthCheck(false);
  RawUdp peer("127.0.21.2");
  OpenUDPLink* link = normalLinkTo(peer);
  ASSERT_NE(link, nullptr);
  zv::platform::advanceClock(40000);
  link->svc();
  std::string got;
  EXPECT_FALSE(peer.receive(got, 200));
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_NORMAL);
  link->release_ref();
  links->setHealthCheck(true);
}

TEST_F(P2PUDPLinkV5Test, CloseSendsTheCloseHeadUnbooksTheSlotAndTellsTheManager) {
  RawUdp peer("127.0.21.2");
  OpenUDPLink* link = normalLinkTo(peer);
  ASSERT_NE(link, nullptr);
  const unsigned short own = static_cast<unsigned short>(link->getSlotNumber());
  const unsigned int id = link->getIdentity();
  links->ini();

  EXPECT_EQ(link->close_tl(), 1);
  EXPECT_STREQ(link->causeName(), L"CAUSE_CLOSE");
  EXPECT_EQ(link->getConState(), TransportLayer::STATE_CLOSED);
  EXPECT_EQ(link->getTransportLayer(), nullptr);
  std::string got;
  ASSERT_TRUE(peer.receive(got));
  EXPECT_EQ(got, head(own, kPeerSlot, 128));
  // A second close sends nothing.
  EXPECT_EQ(link->close_tl(), 1);
  EXPECT_FALSE(peer.receive(got, 200));

  // The number is free: the socket answers a payload for it with error 1.
  peer.sendTo(RawUdp::datagram(5, kPeerSlot, own, 0, "x"), nodeAddr);
  ASSERT_TRUE(peer.receive(got));
  EXPECT_EQ(got, head(own, kPeerSlot, 1));
  // The manager drops the link on its 2001.
  EXPECT_TRUE(waitFor([&] {
    P2PLink* l = links->findLink(id, false, nullptr);
    if (l != nullptr) l->release_ref();
    return l == nullptr;
  }));
  // Sends of a closed link fail.
  CmdTest test;
  test.setRequestID(3);
  EXPECT_EQ(link->sendData_tl(&test, nullptr), -1);
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, PeerHeadsCloseTheLink) {
  const struct {
    unsigned char error;
    const wchar_t* cause;
    bool closeHeadBack;
  } cases[] = {{128, L"CAUSE_CLOSE", true}, {1, L"CAUSE_PEERSIDE_RESET", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    RawUdp peer("127.0.21.2");
    OpenUDPLink* link = normalLinkTo(peer);
    ASSERT_NE(link, nullptr);
    const unsigned short own = static_cast<unsigned short>(link->getSlotNumber());
    peer.sendTo(head(kPeerSlot, own, c.error), nodeAddr);
    ASSERT_TRUE(waitFor([&] { return link->getConState() == TransportLayer::STATE_CLOSED; }, 1000));
    EXPECT_STREQ(link->causeName(), c.cause);
    std::string got;
    ASSERT_TRUE(peer.receive(got));
    EXPECT_EQ(got, head(own, kPeerSlot, 128));
    link->release_ref();
  }
}

TEST_F(P2PUDPLinkV5Test, TwoLinksOfOneNodePairUpAndStayNormalOnTheirHeads) {
  OpenUDPLink* active = selfPairedLink();
  ASSERT_NE(active, nullptr);
  ASSERT_EQ(active->getInternalStates(), P2PLink::STATE_NORMAL);
  P2PLink* found = links->findLink(active->getPeerLinkIdentity(), false, nullptr);
  OpenUDPLink* passive = asOpen(found);
  ASSERT_NE(passive, nullptr);
  EXPECT_EQ(passive->getPeerLinkIdentity(), active->getIdentity());
  EXPECT_EQ(passive->getPeerSlotNumber(), active->getSlotNumber());
  EXPECT_EQ(active->getPeerSlotNumber(), passive->getSlotNumber());
  EXPECT_NE(active->getSlotNumber(), passive->getSlotNumber());

  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    zv::platform::advanceClock(10001);
    active->svc();
    passive->svc();
    ASSERT_TRUE(waitFor([&] { return active->keepAlives.load() >= i && passive->keepAlives.load() >= i; }));
    active->svc();
    passive->svc();
    EXPECT_EQ(active->getInternalStates(), P2PLink::STATE_NORMAL);
    EXPECT_EQ(passive->getInternalStates(), P2PLink::STATE_NORMAL);
  }
  EXPECT_EQ(active->keepAlives.load(), 6);
  EXPECT_EQ(passive->keepAlives.load(), 6);

  // One side closes: the other follows with CAUSE_CLOSE on its next turn.
  active->close_tl();
  EXPECT_TRUE(waitFor([&] { return passive->getConState() == TransportLayer::STATE_CLOSED; }, 1000));
  EXPECT_STREQ(passive->causeName(), L"CAUSE_CLOSE");
  found->release_ref();
  active->release_ref();
}

TEST_F(P2PUDPLinkV5Test, DatagramToASlotThePeerUnbookedResetsTheSender) {
  OpenUDPLink* active = selfPairedLink();
  ASSERT_NE(active, nullptr);
  ASSERT_EQ(active->getInternalStates(), P2PLink::STATE_NORMAL);
  // The peer's side lost its slot without telling us.
  ASSERT_EQ(socket->unbookSlotNumber(static_cast<unsigned short>(active->getPeerSlotNumber())), 0);
  CmdTest test;
  test.setType(Command::TYPE_ONEWAY);
  test.setRequestID(5);
  EXPECT_EQ(active->sendData_tl(&test, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return active->getConState() == TransportLayer::STATE_CLOSED; }, 1000));
  EXPECT_STREQ(active->causeName(), L"CAUSE_PEERSIDE_RESET");
  active->release_ref();
}

TEST_F(P2PUDPLinkV5Test, UnansweredRequestTimesOutAfterFourteenSeconds) {
  RawUdp silent("127.0.21.2");
  local->setRemoteIP(rs, addr("127.0.21.50", 0));
  NodeInformation peer = peerAt(silent.address(), "127.0.21.50", 1);
  OpenUDPLink* link = asOpen(links->createLink(rs, peer, P2PLink::LINK_UDP, nullptr));
  ASSERT_NE(link, nullptr);
  std::string got;
  ASSERT_TRUE(silent.receive(got));
  for (int s = 0; s < 14; ++s) {
    zv::platform::advanceClock(1000);
    link->svc();
    EXPECT_EQ(link->getInternalStates(), P2PUDPLinkV5::STATE_CREATEPEERHANDLER) << s;
  }
  zv::platform::advanceClock(1000);
  {
    zvtest::LogCapture log;
    link->svc();
    EXPECT_NE(log.text().find("[P2PUDPLinkV5::state_createpeerhandler:" + std::to_string(link->getIdentity()) +
                              "]Time out occurred. Link: Activate P2PUDPLinkV5 ip 127.0.21.1:"),
              std::string::npos)
        << log.text();
  }
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_ERROR);
  EXPECT_STREQ(link->causeName(), L"CAUSE_TIMEOUT");
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, LinkLeftInInitTimesOutAfterSevenSeconds) {
  P2PUDPLinkV5* link = new P2PUDPLinkV5(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
  zv::platform::advanceClock(7000);
  link->svc();
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_INIT);
  zv::platform::advanceClock(1000);
  link->svc();
  EXPECT_EQ(link->getInternalStates(), P2PLink::STATE_ERROR);
  EXPECT_STREQ(link->causeName(), L"CAUSE_TIMEOUT");
  link->close_tl();
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, WithoutAFreeSlotSendsFailAndTheLinkTimesOut) {
  fillSlotTable();
  RawUdp peer("127.0.21.2");
  local->setRemoteIP(rs, addr("127.0.21.50", 0));
  NodeInformation node = peerAt(peer.address(), "127.0.21.50", 1);
  OpenUDPLink* link = nullptr;
  {
    zvtest::LogCapture log;
    link = asOpen(links->createLink(rs, node, P2PLink::LINK_UDP, nullptr));
    ASSERT_NE(link, nullptr);
    EXPECT_NE(log.text().find("[ P2PUDPLinkV5::createUDPHandler:" + std::to_string(link->getIdentity()) +
                              "]Booking the slot number error\n"),
              std::string::npos)
        << log.text();
  }
  EXPECT_EQ(link->getTransportLayer(), nullptr);
  // The request still goes out, naming no slot.
  std::string got;
  ASSERT_TRUE(peer.receive(got));
  Held asked = payloadCommand(got);
  CmdCreateP2PLink* create = dynamic_cast<CmdCreateP2PLink*>(asked.get());
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->getSlot(), 0);

  CmdTest test;
  test.setRequestID(6);
  EXPECT_EQ(link->sendData_tl(&test, nullptr), -1);
  expectLastError(ErrorCode::TYPE_ACE, 10035);
  EXPECT_EQ(link->sendPacket("x", 1), -1);

  zv::platform::advanceClock(15000);
  link->svc();
  EXPECT_STREQ(link->causeName(), L"CAUSE_TIMEOUT");
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, RequestToANodeWithoutAFreeSlotIsAnsweredWithTheBookingError) {
  fillSlotTable();
  RawUdp peer("127.0.21.2");
  peer.sendTo(createLinkDatagram(Command::TYPE_REQUEST, 51, 556), nodeAddr);
  std::string got;
  ASSERT_TRUE(peer.receive(got));
  Held answer = payloadCommand(got);
  CmdResponseError* error = dynamic_cast<CmdResponseError*>(answer.get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->getRequestID(), 51u);
  EXPECT_EQ(error->getErrorType(), ErrorCode::TYPE_NETWORK);
  EXPECT_EQ(error->getErrorCode(), 168u);
  ACE_INET_Addr from = peer.address();
  P2PLink* none = links->findLink(556, true, &from);
  EXPECT_EQ(none, nullptr);
  if (none != nullptr) none->release_ref();
}

TEST_F(P2PUDPLinkV5Test, ACommandMustFitOnePooledDatagram) {
  RawUdp peer("127.0.21.2");
  OpenUDPLink* link = normalLinkTo(peer);
  ASSERT_NE(link, nullptr);
  // An error response whose English text makes it exactly `size` bytes.
  auto sized = [](size_t size) {
    CmdResponseError* cmd = new CmdResponseError();
    cmd->setRequestID(9);
    for (size_t n = 0; n < 2000; ++n) {
      cmd->setMessage_EN(std::wstring(n + 1, L'a'));
      if (wire(*cmd).size() >= size) break;
    }
    EXPECT_EQ(wire(*cmd).size(), size);
    return held(cmd);
  };
  const struct {
    size_t size;
    int result;
  } cases[] = {{1018, 1}, {1019, -1}, {1500, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Held cmd = sized(c.size);
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(link->sendData_tl(cmd.get(), nullptr), c.result);
    std::string got;
    if (c.result == 1) {
      ASSERT_TRUE(peer.receive(got));
      EXPECT_EQ(got.size(), c.size + 6);
    } else {
      expectLastError(ErrorCode::TYPE_NETWORK, 10);
      EXPECT_FALSE(peer.receive(got, 200));
    }
  }
  // A request that does not fit is refused by the send itself, not by a time-out later.
  Held big = sized(1019);
  big->setType(Command::TYPE_REQUEST);
  big->setRequestID(CommandManager::instance()->increase());
  EXPECT_EQ(CommandManager::instance()->sendCommand(big.get(), link, nullptr), -1);
  Command* pending = CommandManager::instance()->findCommand(big->getRequestID());
  EXPECT_EQ(pending, nullptr);
  if (pending != nullptr) pending->release();
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, DataBlocksAreRefusedAndNothingIsSent) {
  RawUdp peer("127.0.21.2");
  OpenUDPLink* link = normalLinkTo(peer);
  ASSERT_NE(link, nullptr);
  ACE_Message_Block* data = new ACE_Message_Block(16);
  data->copy("0123456789");
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(link->sendData_tl(data, nullptr), -1);
  expectLastError(ErrorCode::TYPE_NETWORK, 20);
  // The block stays the caller's, untouched.
  EXPECT_EQ(data->length(), 11u);
  data->release();
  std::string got;
  EXPECT_FALSE(peer.receive(got, 200));
  EXPECT_EQ(link->getSendBytes(), 0u);
  link->release_ref();
}

TEST_F(P2PUDPLinkV5Test, ALinkReleasedWithoutCloseGivesItsSlotBack) {
  RawUdp peer("127.0.21.2");
  P2PUDPLinkV5* link = new P2PUDPLinkV5(rs, P2PLink::MODEL_ACTIVE, nullptr, nullptr);
  const unsigned short own = static_cast<unsigned short>(link->getSlotNumber());
  ASSERT_NE(own, 0);
  link->release_ref();
  // Nothing delivers to the freed link: the number is answered as unknown.
  peer.sendTo(RawUdp::datagram(5, 4, own, 0, "x"), nodeAddr);
  std::string got;
  ASSERT_TRUE(peer.receive(got));
  EXPECT_EQ(got, head(own, 4, 1));
}

// One state line of the console host about a link over a slot.
struct LinkLine {
  unsigned int id = 0, peer = 0;
  int slot = -1, peerSlot = -1;
  std::string state, cause;
};

bool parseLinkLine(const std::string& line, LinkLine& out) {
  char state[64] = {0}, cause[64] = {0};
  if (std::sscanf(line.c_str(), "link %u peer %u %63s %63s slot %d peer slot %d", &out.id, &out.peer, state, cause,
                  &out.slot, &out.peerSlot) != 6)
    return false;
  out.state = state;
  out.cause = cause;
  return true;
}

// Two console hosts, the second opening a UDP link to the first: both reach
// STATE_NORMAL knowing the other's link id and slot, and when either host
// ends, its link manager's close reaches the other within a second.
TEST(P2PUDPLinkV5Hosts, TwoNodesLinkOverUDPAndAnEndingHostClosesThePeersLink) {
  for (bool endActive : {true, false}) {
    SCOPED_TRACE(endActive ? "the linking host ends" : "the linked host ends");
    zvtest::TempDir dir;
    setenv("ZV_KEY_DIR", dir.file("keys").c_str(), 1);
    zvtest::TestProcess passive, active;
    ASSERT_TRUE(passive.start({"--workdir", dir.file("a"), "--ip", "127.0.21.41", "--rs", "127.0.21.41:80:80"},
                              dir.file("a.err")));
    size_t at = passive.waitForText(" on 127.0.21.41:", 20000);
    ASSERT_NE(at, std::string::npos) << passive.output();
    ASSERT_NE(passive.waitForText("Q: Quit", 20000), std::string::npos) << passive.output();
    // "node <uuid> on ip:tcp:udp": the ports the first node took.
    const std::string node = passive.lineAt(at).substr(passive.lineAt(at).find(" on ") + 4);
    ASSERT_TRUE(active.start({"--workdir", dir.file("b"), "--ip", "127.0.21.42", "--rs", "127.0.21.41:80:80",
                              "--link", node, "--link-type", "2"},
                             dir.file("b.err")));
    const size_t activeAt = active.waitForText("STATE_NORMAL", 20000);
    const size_t passiveAt = passive.waitForText("STATE_NORMAL", 20000);
    ASSERT_NE(activeAt, std::string::npos) << active.output();
    ASSERT_NE(passiveAt, std::string::npos) << passive.output();
    LinkLine a, p;
    ASSERT_TRUE(parseLinkLine(active.lineAt(activeAt), a)) << active.lineAt(activeAt);
    ASSERT_TRUE(parseLinkLine(passive.lineAt(passiveAt), p)) << passive.lineAt(passiveAt);
    EXPECT_EQ(a.peer, p.id);
    EXPECT_EQ(p.peer, a.id);
    EXPECT_EQ(a.peerSlot, p.slot);
    EXPECT_GE(a.slot, 2);
    EXPECT_GE(p.slot, 2);

    zvtest::TestProcess& ending = endActive ? active : passive;
    zvtest::TestProcess& staying = endActive ? passive : active;
    const LinkLine& stayingLink = endActive ? p : a;
    const LinkLine& endingLink = endActive ? a : p;
    const auto t0 = std::chrono::steady_clock::now();
    ending.signal(SIGTERM);
    const size_t closed = staying.waitForText("STATE_ERROR CAUSE_CLOSE", 5000);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_NE(closed, std::string::npos) << staying.output();
    EXPECT_LT(took, 1000);
    LinkLine end;
    ASSERT_TRUE(parseLinkLine(staying.lineAt(closed), end)) << staying.lineAt(closed);
    EXPECT_EQ(end.id, stayingLink.id);
    // By now the passive side knows its peer's slot too.
    EXPECT_EQ(end.peerSlot, endingLink.slot);
    EXPECT_EQ(ending.terminate(), 0);
    EXPECT_EQ(staying.terminate(), 0);
  }
}

}  // namespace

// A hostile sender's CmdCreateP2PLink flood. Each request used to make a
// passive link with a slot, without limit (1056 requests, 1056 links, all
// still there 16 s later, gone only with the 30 s health check). Now one
// address gets 32 and the node 1024; the rest are refused with the booking
// error, and links that heard nothing from their peer go after 15 s with
// everything they booked, so a peer that asks then is served.
TEST_F(P2PUDPLinkV5Test, RequestFloodIsBudgetedAndSilentPassiveLinksGo) {
  zvtest::LogCapture quiet;  // a refusal and a time-out line per link
  links->ini();
  // A peer whose passive link is in use: it sends its keep-alive at 10 s.
  RawUdp user("127.0.21.3");
  user.sendTo(createLinkDatagram(Command::TYPE_REQUEST, 1, 1), nodeAddr);
  std::string got;
  ASSERT_TRUE(user.receive(got));
  Held userAnswer = payloadCommand(got);
  CmdCreateP2PLink* userCreated = dynamic_cast<CmdCreateP2PLink*>(userAnswer.get());
  ASSERT_NE(userCreated, nullptr);

  struct Flood {
    const char* name;
    int first;      // addresses 127.0.21.first and up
    int addresses;
    int sockets;    // ports per address
    int perSocket;  // requests from each port
    int made;       // links made for them
  } floods[] = {
      {"one address, many ports", 100, 1, 4, 10, 32},
      {"many addresses", 101, 33, 1, 32, LinkManager::PASSIVE_LINKS_MAX - 32 - 1},
  };
  std::vector<unsigned int> made;
  std::vector<std::unique_ptr<RawUdp>> senders;
  uint32_t requestID = 1000;
  for (const Flood& f : floods) {
    int answered = 0, refused = 0;
    for (int a = 0; a < f.addresses; ++a) {
      const std::string ip = "127.0.21." + std::to_string(f.first + a);
      for (int k = 0; k < f.sockets; ++k) {
        senders.emplace_back(new RawUdp(ip.c_str()));
        RawUdp& sender = *senders.back();
        for (int i = 0; i < f.perSocket; ++i) {
          ++requestID;
          sender.sendTo(createLinkDatagram(Command::TYPE_REQUEST, requestID, requestID), nodeAddr);
          ASSERT_TRUE(sender.receive(got)) << f.name;
          Held answer = payloadCommand(got);
          if (CmdCreateP2PLink* created = dynamic_cast<CmdCreateP2PLink*>(answer.get())) {
            ++answered;
            made.push_back(created->getLinkID());
          } else if (CmdResponseError* error = dynamic_cast<CmdResponseError*>(answer.get())) {
            ++refused;
            EXPECT_EQ(error->getErrorType(), ErrorCode::TYPE_NETWORK);
            EXPECT_EQ(error->getErrorCode(), 168u);
          }
        }
      }
    }
    const int sent = f.addresses * f.sockets * f.perSocket;
    EXPECT_EQ(answered, f.made) << f.name;
    EXPECT_EQ(refused, sent - f.made) << f.name;
    std::cout << f.name << ": " << sent << " requests, " << answered << " links made" << std::endl;
  }
  EXPECT_EQ(links->getPassiveLinkCount(), LinkManager::PASSIVE_LINKS_MAX);

  // The user's peer is heard (a keep-alive head); 16 s on the silent links fail and are closed.
  const unsigned short userSlot = userCreated->getSlot();
  user.sendTo(head(kPeerSlot, userSlot, 129), nodeAddr);
  P2PLink* userLink = links->findLink(userCreated->getLinkID(), false, nullptr);
  ASSERT_NE(userLink, nullptr);
  ASSERT_TRUE(waitFor([&] { return asOpen(userLink)->keepAlives.load() == 1; }));
  zv::platform::advanceClock(16000);
  made.push_back(userCreated->getLinkID());
  for (unsigned int id : made) {
    P2PLink* link = links->findLink(id, false, nullptr);
    if (link == nullptr) continue;
    link->svc();
    if (link->getConState() == TransportLayer::STATE_CLOSED) link->close_tl();
    link->release_ref();
  }
  EXPECT_TRUE(waitFor([&] { return links->getPassiveLinkCount() == 1; }, 10000));
  EXPECT_TRUE(waitFor([&] { return OpenUDPLink::live.load() == 1; }, 10000));
  std::cout << "16 s later: " << links->getPassiveLinkCount() << " passive links, " << OpenUDPLink::live.load()
            << " link objects" << std::endl;
  EXPECT_EQ(userLink->getInternalStates(), P2PLink::STATE_NORMAL);
  userLink->release_ref();

  // Their slots are free again, and a new peer is served.
  RawUdp late("127.0.21.4");
  late.sendTo(createLinkDatagram(Command::TYPE_REQUEST, 2, 2), nodeAddr);
  ASSERT_TRUE(late.receive(got));
  Held lateAnswer = payloadCommand(got);
  EXPECT_NE(dynamic_cast<CmdCreateP2PLink*>(lateAnswer.get()), nullptr);
}
