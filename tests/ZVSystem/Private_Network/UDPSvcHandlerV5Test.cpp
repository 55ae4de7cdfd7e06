#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/CommandSlot.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ThreadRole.h"
#include "Private_System/ZVSystem.h"
#include "common/HeldClock.h"
#include "common/LogCapture.h"
#include "common/NodeSocket.h"
#include "common/RawUdp.h"
#include "common/EchoFamily.h"
#include "common/TestSlot.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/SysError.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using zvtest::RawUdp;
using zvtest::waitFor;

namespace {

const char* const kNodeIp = "127.0.17.1";
const char* const kPeerIp = "127.0.17.2";
const char* const kOtherIp = "127.0.17.3";

ACE_INET_Addr inet(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

// A node socket whose next reads can be made to fail, as a broken socket would.
class FaultyHandler : public UDPSvcHandlerV5 {
 public:
  std::atomic<int> failReads{0};
  std::atomic<int> failedReads{0};
  // Sends fail as they do once the socket's own address has gone.
  std::atomic<bool> unreachable{false};
  static inline std::atomic<int> destroyed{0};

  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override {
    if (unreachable) return refuse();
    return UDPSvcHandlerV5::sendData_tl(data, to);
  }
  int sendData_tl(P2P::Network::Command* command, ACE_INET_Addr* to) override {
    if (unreachable) return refuse();
    return UDPSvcHandlerV5::sendData_tl(command, to);
  }

 protected:
  ~FaultyHandler() override { ++destroyed; }

 protected:
  static int refuse() {
    errno = ENETUNREACH;
    return -1;
  }
  ssize_t peekDatagram(bool wait) override {
    if (failReads > 0) {
      --failReads;
      ++failedReads;
      errno = ENOMEM;
      return -1;
    }
    return UDPSvcHandlerV5::peekDatagram(wait);
  }
};

class UDPSvcHandlerV5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    ASSERT_EQ(CommandManager::instance()->ini(2), 1);
    zvtest::EchoFamily::reset();
    zvtest::EchoFamily::registerFactory();
  }
  void TearDown() override {
    stop();
    CommandManager::instance()->fini();
    MessageManager::instance()->fini();
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  // The node's socket on its own thread, bound to ip:port.
  void start(const char* ip = kNodeIp, unsigned short port = 0, bool fixedPort = false) {
    handler = new FaultyHandler();
    ASSERT_TRUE(zvtest::runNodeSocket(handler, inet(ip, port), fixedPort));
    ASSERT_EQ(handler->getLocalAddress_tl(address), 1);
    ASSERT_TRUE(waitFor([&] { return handler->getConState() == TransportLayer::STATE_CONNECTED; }));
  }
  void stop() {
    UDPSvcHandlerV5* h = handler;
    handler = nullptr;
    zvtest::stopNodeSocket(h);
  }
  // The node answers an unbooked slot with error 1: proof that it reads on.
  void expectAnswering(RawUdp& peer, unsigned short probeSlot = 7) {
    peer.sendTo(RawUdp::datagram(5, 33, probeSlot, 0), address);
    std::string reply;
    ASSERT_TRUE(peer.receive(reply));
    EXPECT_EQ(reply, RawUdp::datagram(5, probeSlot, 33, 1));
  }

  // A one-way echo command to the node's command slot, from the peer's address.
  void sendEcho(const char* text, unsigned requestId) {
    zvtest::EchoCmd cmd{std::string(text)};
    cmd.setType(Command::TYPE_ONEWAY);
    cmd.setRequestID(requestId);
    ACE_Message_Block* mb = new ACE_Message_Block(4096);
    ASSERT_TRUE(cmd.encoded(mb));
    const std::string body(mb->rd_ptr(), mb->length());
    mb->release();
    RawUdp peer(kPeerIp);
    ASSERT_TRUE(peer.sendTo(RawUdp::datagram(5, 0, 0, 0, body), address));
  }

  FaultyHandler* handler = nullptr;
  ACE_INET_Addr address;
};

}  // namespace

TEST_F(UDPSvcHandlerV5Test, DatagramsReachTheirSlotOrAreDropped) {
  start();
  RawUdp peer(kPeerIp);
  ASSERT_TRUE(peer.ok());
  zvtest::TestSlot slot;
  ASSERT_EQ(handler->bookSlotNumber(&slot), 1);
  const unsigned short n = static_cast<unsigned short>(slot.getSlotNumber());

  struct Case {
    const char* what;
    std::string bytes;
    bool delivered;
    unsigned char err;
    std::string payload;
  };
  const Case cases[] = {
      {"a bare head is delivered with an empty payload", RawUdp::datagram(5, 9, n, 0), true, 0, ""},
      {"5 bytes are dropped", RawUdp::datagram(5, 9, n, 0).substr(0, 5), false, 0, ""},
      {"version 4 is delivered like 5", RawUdp::datagram(4, 9, n, 0, "v4"), true, 0, "v4"},
      {"a control head is delivered", RawUdp::datagram(5, 9, n, 128), true, 128, ""},
      {"payload behind the head", RawUdp::datagram(5, 9, n, 0, std::string(1500, 'p')), true, 0,
       std::string(1500, 'p')},
  };
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(peer.sendTo(c.bytes, address));
    if (c.delivered) ++expected;
    // A later datagram passes, so a drop never stops the loop.
    ASSERT_TRUE(peer.sendTo(RawUdp::datagram(5, 9, n, 0, "next"), address));
    ++expected;
    ASSERT_TRUE(waitFor([&] { return slot.count == expected; })) << slot.count;
    std::vector<std::pair<unsigned char, std::string>> got = slot.received();
    if (c.delivered) {
      EXPECT_EQ(got[expected - 2].first, c.err);
      EXPECT_EQ(got[expected - 2].second, c.payload);
    }
    EXPECT_EQ(got[expected - 1].second, "next");
  }
  EXPECT_EQ(handler->unbookSlotNumber(n), 0);
  stop();
}

TEST_F(UDPSvcHandlerV5Test, UnbookedSlotIsAnsweredOnlyForPayloadDatagrams) {
  start();
  RawUdp peer(kPeerIp);
  // No reply to a head that itself reports an error: no loops between nodes.
  for (unsigned char err : {1, 128, 129}) {
    SCOPED_TRACE(static_cast<int>(err));
    peer.sendTo(RawUdp::datagram(5, 40, 7, err), address);
  }
  peer.sendTo(RawUdp::datagram(5, 41, 7, 0, "data"), address);
  std::string reply;
  ASSERT_TRUE(peer.receive(reply));
  EXPECT_EQ(reply, RawUdp::datagram(5, 7, 41, 1));  // the first reply answers the payload datagram
  EXPECT_FALSE(peer.receive(reply, 200));
}

TEST_F(UDPSvcHandlerV5Test, EmptyDatagramLeavesTheNodeAnswering) {
  start();
  const ACE_HANDLE before = handler->get_handle();
  RawUdp peer(kPeerIp);
  zvtest::TestSlot slot;
  ASSERT_EQ(handler->bookSlotNumber(&slot), 1);
  // Queued right behind the empty ones: a reopened socket would have lost it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.sendTo(std::string(), address));
  ASSERT_TRUE(peer.sendTo(RawUdp::datagram(5, 9, static_cast<unsigned short>(slot.getSlotNumber()), 0, "kept"),
                          address));
  ASSERT_TRUE(waitFor([&] { return slot.count == 1; }));
  EXPECT_EQ(slot.received()[0].second, "kept");
  expectAnswering(peer);
  EXPECT_EQ(handler->get_handle(), before);
  EXPECT_EQ(handler->getConState(), TransportLayer::STATE_CONNECTED);
  handler->unbookSlotNumber(static_cast<unsigned short>(slot.getSlotNumber()));
}

// A datagram from another port of the peer's host used to be delivered too
// (this pinned "peer, new port" as received): anyone on that host could then
// close the link with a 128 head or feed it commands.
TEST_F(UDPSvcHandlerV5Test, LinkSlotTakesDatagramsOnlyFromItsPeersAddressAndPort) {
  start();
  RawUdp peer(kPeerIp);
  RawUdp peerOtherPort(kPeerIp);
  RawUdp stranger(kOtherIp);
  zvtest::TestSlot slot(peer.address());
  ASSERT_EQ(handler->bookSlotNumber(&slot), 1);
  const unsigned short n = static_cast<unsigned short>(slot.getSlotNumber());

  stranger.sendTo(RawUdp::datagram(5, 9, n, 0, "stranger"), address);
  for (unsigned char err : {0, 1, 128, 129}) peerOtherPort.sendTo(RawUdp::datagram(5, 9, n, err, "peer, new port"), address);
  peer.sendTo(RawUdp::datagram(5, 9, n, 0, "peer"), address);
  ASSERT_TRUE(waitFor([&] { return slot.count == 1; }));
  std::string reply;
  EXPECT_FALSE(stranger.receive(reply, 200));  // dropped without a reply
  EXPECT_FALSE(peerOtherPort.receive(reply, 50));
  EXPECT_EQ(slot.count, 1);
  EXPECT_EQ(slot.received()[0].second, "peer");

  // A slot whose peer has no ip yet takes any sender.
  zvtest::TestSlot open;
  ASSERT_EQ(handler->bookSlotNumber(&open), 1);
  stranger.sendTo(RawUdp::datagram(5, 9, static_cast<unsigned short>(open.getSlotNumber()), 0, "any"), address);
  ASSERT_TRUE(waitFor([&] { return open.count == 1; }));
  handler->unbookSlotNumber(n);
  handler->unbookSlotNumber(static_cast<unsigned short>(open.getSlotNumber()));
}

TEST_F(UDPSvcHandlerV5Test, CommandsToSlotZeroTravelWholeInOneDatagram) {
  start();
  RawUdp peer(kPeerIp);
  ACE_INET_Addr to = peer.address();
  struct Case {
    size_t payload;
    int result;
  };
  const Case cases[] = {{0, 1}, {2000, 1}, {65400, 1}, {65507, -1}, {70000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    zvtest::EchoCmd* cmd = new zvtest::EchoCmd(std::string(c.payload, 'z'));
    cmd->setType(Command::TYPE_ONEWAY);
    cmd->setRequestID(77);
    zvtest::LogCapture log;
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(handler->sendData_tl(cmd, &to), c.result);
    if (c.result == -1) {
      EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
      EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
      EXPECT_NE(log.text().find("[UDPSvcHandlerV5::sendData_tl]"), std::string::npos);
      cmd->release();
      continue;
    }
    std::string got;
    ASSERT_TRUE(peer.receive(got));
    EXPECT_EQ(got.substr(0, 6), RawUdp::datagram(5, 0, 0, 0));
    ACE_Message_Block mb(got.size());
    mb.copy(got.data() + 6, got.size() - 6);
    Command* decoded = CommandFactory::decoded(&mb);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getRequestID(), 77u);
    EXPECT_EQ(static_cast<zvtest::EchoCmd*>(decoded)->payload().size(), c.payload);
    decoded->release();
    cmd->release();
  }
  EXPECT_EQ(handler->sendData_tl(static_cast<Command*>(nullptr), &to), -1);
  ACE_Message_Block raw(4);
  EXPECT_EQ(handler->sendData_tl(&raw, &to), 1);  // raw data over the socket sends nothing
  EXPECT_EQ(handler->sendData_tl(&raw, nullptr), -1);
}

// Slot numbers used to be handed out in rising order from 2 (2, 3, then 4
// after 2 was freed), so a sender could guess the next link's slot; now each
// booking takes a random free number.
TEST_F(UDPSvcHandlerV5Test, SlotNumbersAreRandomAndRunOut) {
  start();
  std::vector<zvtest::TestSlot> slots(200);
  std::set<int> numbers;
  int consecutive = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    ASSERT_EQ(handler->bookSlotNumber(&slots[i]), 1);
    const int n = slots[i].getSlotNumber();
    EXPECT_TRUE(n >= 1 && n <= 65535) << n;
    EXPECT_TRUE(numbers.insert(n).second) << n << " booked twice";
    if (i > 0 && n == slots[i - 1].getSlotNumber() + 1) ++consecutive;
  }
  // In rising order all 199 would follow their predecessor; at random about none does.
  EXPECT_LT(consecutive, 10);
  for (int n : numbers) EXPECT_EQ(handler->unbookSlotNumber(static_cast<unsigned short>(n)), 0);
  EXPECT_EQ(handler->unbookSlotNumber(static_cast<unsigned short>(*numbers.begin())), -1);

  // Every number 1-65535 booked; a freed number is the only one left to take.
  zvtest::TestSlot filler;
  int booked = 0;
  while (booked < 65535 && handler->bookSlotNumber(&filler) == 1) ++booked;
  EXPECT_EQ(booked, 65535);
  EXPECT_EQ(handler->unbookSlotNumber(1), 0);
  ASSERT_EQ(handler->bookSlotNumber(&filler), 1);
  EXPECT_EQ(filler.getSlotNumber(), 1);
  {
    zvtest::LogCapture log;
    ErrorCode::setLastErrorCode(0, 0);
    zvtest::TestSlot late;
    EXPECT_EQ(handler->bookSlotNumber(&late), -1);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 168);
    EXPECT_NE(log.text().find("[UDPSvcHandlerV5::bookSlotNumber]No more slot can be got\n"), std::string::npos);
  }
  // registerSlot enters a slot under its own number.
  zvtest::TestSlot mine;
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(handler->registerSlot(nullptr), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 20);
  mine.setSlotNumber(5);
  EXPECT_EQ(handler->registerSlot(&mine), 1);  // taken
  EXPECT_EQ(handler->unbookSlotNumber(5), 0);
  EXPECT_EQ(handler->registerSlot(&mine), 0);
  for (int i = 1; i <= 65535; ++i) handler->unbookSlotNumber(static_cast<unsigned short>(i));
}

TEST_F(UDPSvcHandlerV5Test, RefusedSendLeavesTheSocketErrorForTheSender) {
  start();
  // The kernel refuses a datagram to port 0 before it leaves (EINVAL).
  ACE_INET_Addr to = inet(kPeerIp, 0);
  zvtest::EchoCmd* cmd = new zvtest::EchoCmd("nowhere");
  cmd->setType(Command::TYPE_ONEWAY);
  cmd->setRequestID(78);
  zvtest::LogCapture log;
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(handler->sendData_tl(cmd, &to), -1);
  // The sender tells a socket refusing at once from one worth a resend by it.
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_ACE);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), zv::platform::toWindowsError(EINVAL));
  cmd->release();
}

TEST_F(UDPSvcHandlerV5Test, CloseTwiceAnswersOneAndTheLoopEnds) {
  start();
  EXPECT_EQ(handler->close_tl(), 1);
  ASSERT_TRUE(waitFor([&] { return handler->getConState() == TransportLayer::STATE_CLOSED; }));
  EXPECT_EQ(handler->close_tl(), 1);
  handler->deRegisterCommandSlot();
  EXPECT_EQ(handler->thr_count(), 0u);
  handler->release_ref();
  handler = nullptr;
}

TEST_F(UDPSvcHandlerV5Test, CloseEndsTheLoopAlsoWhenTheWakeUpDatagramCannotBeSent) {
  start();
  handler->unreachable = true;
  EXPECT_EQ(handler->close_tl(), 1);
  const bool closed = waitFor([&] { return handler->getConState() == TransportLayer::STATE_CLOSED; }, 5000);
  // Without the fallback the loop would block for good: let it end for the clean-up.
  if (!closed) handler->unreachable = false;
  EXPECT_TRUE(closed);
  handler->deRegisterCommandSlot();
  EXPECT_EQ(handler->thr_count(), 0u);
  handler->release_ref();
  handler = nullptr;
}

TEST_F(UDPSvcHandlerV5Test, FixedPortRecoveryReopensTheSamePortUnderTheSameDescriptor) {
  start(kNodeIp, 0, true);
  const ACE_HANDLE fd = handler->get_handle();
  RawUdp peer(kPeerIp);
  expectAnswering(peer);

  // A sender keeps writing through the recovery.
  std::atomic<bool> sending{true};
  std::atomic<int> sent{0};
  std::atomic<int> failed{0};
  ACE_INET_Addr sink = RawUdp(kPeerIp).address();  // closed at once: datagrams go nowhere
  std::thread sender([&] {
    while (sending) {
      if (handler->sendCtrlFlag(1, 2, &sink, 129) == 1) {
        ++sent;
      } else {
        ++failed;
      }
    }
  });
  ASSERT_TRUE(waitFor([&] { return sent > 0; }));
  handler->failReads = 1;
  peer.sendTo(RawUdp::datagram(5, 1, 7, 129), address);  // wakes the blocked read
  ASSERT_TRUE(waitFor([&] { return handler->failedReads == 1; }));
  // A probe sent while the socket is being replaced is lost: probe until one is answered.
  std::string reply;
  bool answered = false;
  for (int i = 0; i < 20 && !answered; ++i) {
    peer.sendTo(RawUdp::datagram(5, 33, 7, 0), address);
    answered = peer.receive(reply, 250) && reply == RawUdp::datagram(5, 7, 33, 1);
  }
  EXPECT_TRUE(answered);
  const int before = sent;
  EXPECT_TRUE(waitFor([&] { return sent > before; }));
  sending = false;
  sender.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(handler->get_handle(), fd);
  ACE_INET_Addr now;
  ASSERT_EQ(handler->getLocalAddress_tl(now), 1);
  EXPECT_EQ(now, address);
}

TEST_F(UDPSvcHandlerV5Test, ReactorModeReadsOnAPoolReactorAndClosesThroughIt) {
  ACE_INET_Addr where = inet("127.0.17.5", 0);
  UDPSvcHandlerV5* probe = UDPSvcHandlerV5::createUDPSvcHandlerV5(&where);
  ASSERT_NE(probe, nullptr);
  EXPECT_NE(probe->reactor(), nullptr);
  EXPECT_EQ(probe->getConState(), TransportLayer::STATE_CONNECTED);
  ACE_INET_Addr local;
  ASSERT_EQ(probe->getLocalAddress_tl(local), 1);
  RawUdp peer(kPeerIp);
  peer.sendTo(RawUdp::datagram(5, 33, 9, 0), local);
  std::string reply;
  ASSERT_TRUE(peer.receive(reply));
  EXPECT_EQ(reply, RawUdp::datagram(5, 9, 33, 1));

  // Registered, the reactor holds a reference of its own; a short-lived
  // socket closes itself once the creator's is gone, and frees its port.
  probe->addref();
  probe->release_ref();
  EXPECT_EQ(probe->getConState(), TransportLayer::STATE_CONNECTED);
  probe->release_ref();
  EXPECT_TRUE(waitFor([&] { return RawUdp("127.0.17.5", local.get_port_number()).ok(); }));

  // close_tl notifies the reactor thread, which ends the registration.
  UDPSvcHandlerV5* other = UDPSvcHandlerV5::createUDPSvcHandlerV5(&where);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->close_tl(), 0);
  ASSERT_TRUE(waitFor([&] { return other->getConState() == TransportLayer::STATE_CLOSED; }));
  EXPECT_TRUE(waitFor([&] { return other->reactor() == nullptr; }));
  EXPECT_EQ(other->close_tl(), 1);
  other->deRegisterCommandSlot();
  other->release_ref();

  // A socket that cannot be had.
  ACE_INET_Addr taken = local;
  RawUdp holder("127.0.17.6");
  taken = holder.address();
  zvtest::LogCapture log;
  EXPECT_EQ(UDPSvcHandlerV5::createUDPSvcHandlerV5(&taken), nullptr);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 10);
  EXPECT_NE(log.text().find("[UDPSvcHandlerV5::createUDPSvcHandlerV5], error code : "), std::string::npos);
  NetworkController::instance()->fini();
}

TEST_F(UDPSvcHandlerV5Test, LastReferenceGoingInsideItsOwnCommandTurnEndsTheSocketAfterTheTurn) {
  start();
  // The socket's only reference left is the one the arriving command holds on
  // its transport: it goes when the command manager lets the command go, still
  // inside the command slot's turn on a message thread.
  UDPSvcHandlerV5* socket = handler;
  handler = nullptr;
  std::atomic<bool> dropped{false};
  zvtest::EchoFamily::onRequest = [&] {
    if (dropped.exchange(true)) return;
    // Closed as an owner leaves it; only the slot is still registered. The
    // turn runs on the receive thread itself, so the owner's wait for that
    // thread (which this test made when turns ran on a message thread) is the
    // socket's own to do: a loop thread joins it before the delete.
    socket->close_tl();
    socket->release_ref();
  };
  const int before = FaultyHandler::destroyed;
  sendEcho("last", 91);
  EXPECT_TRUE(waitFor([&] { return FaultyHandler::destroyed.load() == before + 1; }, 5000));
  zvtest::EchoFamily::onRequest = nullptr;
  // The message threads are free again: another handler still gets its turn.
  std::atomic<int> ran{0};
  struct Counter : P2P::System::MessageHandler {
    std::atomic<int>* ran;
    void onMessage(P2P::System::Message*) override { ++*ran; }
  } counter;
  counter.ran = &ran;
  ASSERT_EQ(MessageManager::instance()->registerHandler(&counter), 0);
  MessageManager::instance()->postMessage(counter.getMsgHandle(), 1, nullptr);
  EXPECT_TRUE(waitFor([&] { return ran.load() == 1; }, 5000));
  MessageManager::instance()->deRegisterHandler(counter.getMsgHandle());
}

// A command that finds the command slot idle is handled on the socket's own
// receive thread, marked as one that delivers answers (nothing there may wait
// for one): no hand-off to a loop thread and back. A turn there that closes
// the socket and takes its slot out, as an owner stopping does, ends the loop
// without waiting for the very thread it runs on.
TEST_F(UDPSvcHandlerV5Test, ACommandToAnIdleSlotIsHandledOnTheReceiveThread) {
  using P2P::System::ThreadRole;
  start();
  std::atomic<int> role{-1};
  zvtest::EchoFamily::onRequest = [&] { role = ThreadRole::current(); };
  sendEcho("here", 93);
  ASSERT_TRUE(waitFor([&] { return role.load() != -1; }));
  EXPECT_EQ(ThreadRole::ROLE_SOCKET_RECEIVE, role.load());

  std::atomic<bool> closed{false};
  zvtest::EchoFamily::onRequest = [&] {
    handler->close_tl();
    handler->deRegisterCommandSlot();
    closed = true;
  };
  sendEcho("close", 94);
  EXPECT_TRUE(waitFor([&] { return closed.load(); }, 5000));
  EXPECT_TRUE(waitFor([&] { return handler->thr_count() == 0; }, 5000));
  zvtest::EchoFamily::onRequest = nullptr;
}

// The last reference goes inside the command slot's own turn, and before the turn ends a reference
// is taken and dropped again: a second fall to zero before the deferred delete has run. The socket
// must still be destroyed once, after the turn.
TEST_F(UDPSvcHandlerV5Test, ReferenceTakenAndDroppedAfterTheLastOneInTheSameTurnDoesNotFreeTwice) {
  start();
  UDPSvcHandlerV5* socket = handler;
  handler = nullptr;
  std::atomic<bool> dropped{false};
  zvtest::EchoFamily::onRequest = [&] {
    if (dropped.exchange(true)) return;
    socket->close_tl();  // no wait for the receive thread: the turn runs on it (see above)
    socket->release_ref();  // the last
    socket->addref();
    socket->release_ref();
  };
  const int before = FaultyHandler::destroyed;
  sendEcho("twice", 92);
  EXPECT_TRUE(waitFor([&] { return FaultyHandler::destroyed.load() == before + 1; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(FaultyHandler::destroyed.load(), before + 1);
  zvtest::EchoFamily::onRequest = nullptr;
}

TEST_F(UDPSvcHandlerV5Test, ABurstOfDatagramsIsDeliveredWholeAndInOrder) {
  start();
  // The buffers the node's socket gets from the controller hold the burst.
  UDPSvcHandlerV5::applySocketBuffers(handler->get_handle());
  RawUdp peer(kPeerIp);
  ASSERT_TRUE(peer.ok());
  zvtest::TestSlot slot;
  ASSERT_EQ(handler->bookSlotNumber(&slot), 1);
  const unsigned short n = static_cast<unsigned short>(slot.getSlotNumber());

  // Sent faster than one read each: the socket takes several per read, a
  // large datagram among them too.
  const size_t sizes[] = {0, 1, 1018, 60000, 17, 2048, 5, 300};
  std::vector<std::string> payloads;
  for (int i = 0; i < 200; ++i) {
    std::string p(sizes[i % 8], static_cast<char>('a' + i % 26));
    if (!p.empty()) p[0] = static_cast<char>(i);
    payloads.push_back(p);
    ASSERT_TRUE(peer.sendTo(RawUdp::datagram(5, 9, n, 0, p), address)) << i;
  }
  ASSERT_TRUE(waitFor([&] { return slot.count == 200; })) << slot.count;
  std::vector<std::pair<unsigned char, std::string>> got = slot.received();
  ASSERT_EQ(got.size(), payloads.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].second == payloads[i]) << i;
  EXPECT_EQ(handler->unbookSlotNumber(n), 0);
  stop();
}

TEST_F(UDPSvcHandlerV5Test, SocketsAskForTheConfiguredBuffers) {
  struct Case {
    int asked;
    bool grown;
  };
  // The kernel reports twice what it grants; a privileged process passes its cap.
  const bool privileged = ::geteuid() == 0;
  const Case cases[] = {{UDPSvcHandlerV5::DEFAULT_SOCKET_BUFFER, privileged}, {1 << 20, privileged}, {0, false}};
  const int before = UDPSvcHandlerV5::socketBufferSize();
  EXPECT_EQ(before, UDPSvcHandlerV5::DEFAULT_SOCKET_BUFFER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    UDPSvcHandlerV5::setSocketBufferSize(c.asked);
    int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    int snd = -1, rcv = -1;
    UDPSvcHandlerV5::applySocketBuffers(plain, &snd, &rcv);
    int fresh = ::socket(AF_INET, SOCK_DGRAM, 0);
    int defaultRcv = 0;
    socklen_t len = sizeof defaultRcv;
    ::getsockopt(fresh, SOL_SOCKET, SO_RCVBUF, &defaultRcv, &len);
    if (c.grown) {
      EXPECT_GE(snd, c.asked);
      EXPECT_GE(rcv, c.asked);
    } else if (c.asked == 0) {
      EXPECT_EQ(rcv, defaultRcv);
    }
    ::close(fresh);
    ::close(plain);
  }
  UDPSvcHandlerV5::setSocketBufferSize(before);
}

// Error-1 answers to unbooked slots are rationed per sender: the socket is
// no reflector for a flood, and another sender still gets its answer.
TEST_F(UDPSvcHandlerV5Test, AnswersToUnbookedSlotsAreRationedPerSender) {
  zvtest::HeldClock held;
  start();
  RawUdp flooder(kPeerIp);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(flooder.sendTo(RawUdp::datagram(5, 50, 7, 0, "x"), address));
  RawUdp other(kOtherIp);
  expectAnswering(other);
  std::string reply;
  size_t answers = 0;
  while (flooder.receive(reply, 200)) ++answers;
  EXPECT_EQ(answers, UDPSvcHandlerV5::NO_SLOT_ANSWER_BURST);
  // The ration refills with time.
  zv::platform::advanceClock(1000);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(flooder.sendTo(RawUdp::datagram(5, 50, 7, 0, "x"), address));
  expectAnswering(other);
  answers = 0;
  while (flooder.receive(reply, 200)) ++answers;
  EXPECT_EQ(answers, UDPSvcHandlerV5::NO_SLOT_ANSWERS_PER_SECOND);
  stop();
}

// While slot 0 has a backlog, one sender's datagrams beyond its budget are
// dropped (and counted in a line, not a line each); another sender's still
// get in.
TEST_F(UDPSvcHandlerV5Test, ABacklogOfCommandsTakesOnlyEachSendersBudget) {
  zvtest::HeldClock held;
  start();
  UDPSvcHandlerV5::applySocketBuffers(handler->get_handle());
  // No turns: what gets in stays queued.
  handler->deRegisterCommandSlot();
  CommandSlot* slot = handler->getCommandSlot();
  RawUdp flooder(kPeerIp);
  RawUdp other(kOtherIp);
  const size_t kFlood = 3000;
  const size_t kTaken = UDPSvcHandlerV5::COMMAND_BACKLOG + UDPSvcHandlerV5::COMMAND_BURST;
  for (size_t i = 0; i < kFlood; ++i) {
    ASSERT_TRUE(flooder.sendTo(RawUdp::datagram(5, 0, 0, 0, "junk"), address));
    // Paced, so the socket's buffer takes them all.
    if (i % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(other.sendTo(RawUdp::datagram(5, 0, 0, 0, "fine"), address));
  expectAnswering(other);
  EXPECT_TRUE(waitFor([&] { return slot->queuedPackets() == kTaken + 10; })) << slot->queuedPackets();
  stop();
}
