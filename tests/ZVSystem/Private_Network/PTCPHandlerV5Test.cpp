#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/PTCPHandlerV5.h"
#include "Private_Network/Slot.h"
#include "Private_Network/TCPPackage.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/ProcessLogCapture.h"
#include "common/PseudoTcpPair.h"
#include "common/EchoFamily.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::Message;
using P2P::System::MessageManager;
using zvtest::EchoCmd;
using zvtest::waitFor;

namespace {

// The handler with its turns observed: read turns can be held back (as if
// every loop thread were busy), and each read turn notes how many frames it
// handed up.
class ObservedHandler : public PTCPHandlerV5 {
 public:
  ObservedHandler(P2PLink* link, Slot* slot, std::function<int()> frames)
      : PTCPHandlerV5(link, slot), frames_(std::move(frames)) {}
  // Out of the message manager before this part goes: a loop thread may be
  // inside onMessage below.
  ~ObservedHandler() override { MessageManager::instance()->deRegisterHandler(getMsgHandle()); }

  void onMessage(Message* msg) override {
    if (msg->type == MSG_READ) {
      if (holdReads && readsAllowed.load() == 0) {
        ++heldReads;
        return;
      }
      if (holdReads) --readsAllowed;
      std::lock_guard<std::mutex> g(lock_);
      const int before = frames_();
      PTCPHandlerV5::onMessage(msg);
      const int handed = frames_() - before;
      if (handed > 0) perTurn_.push_back(handed);
      return;
    }
    if (msg->type == MSG_CLOCK) ++clockTurns;
    PTCPHandlerV5::onMessage(msg);
  }
  // While reads are held, lets exactly one read turn through.
  void allowOneRead() {
    ++readsAllowed;
    MessageManager::instance()->postMessage(getMsgHandle(), MSG_READ, nullptr);
  }
  void releaseReads() {
    holdReads = false;
    MessageManager::instance()->postMessage(getMsgHandle(), MSG_READ, nullptr);
  }
  std::vector<int> framesPerTurn() {
    std::lock_guard<std::mutex> g(lock_);
    return perTurn_;
  }

  std::atomic<bool> holdReads{false};
  std::atomic<int> heldReads{0};
  std::atomic<int> readsAllowed{0};
  std::atomic<int> clockTurns{0};

 private:
  std::function<int()> frames_;
  std::mutex lock_;
  std::vector<int> perTurn_;
};

// One side of a pseudo-TCP link pair in one process: a link that is its own
// slot, as the pseudo-TCP link is, whose segments go straight into the peer
// link's slot queue and come out in the peer's delivery turn.
class WireLink : public P2PLink, public Slot {
 public:
  enum Wire { PASS, WOULD_BLOCK, TIMED_OUT, REFUSED, SILENT };

  WireLink(std::vector<Proto_Addr>& rs, const char* self, const char* peer)
      : P2PLink(rs, MODEL_ACTIVE, nullptr, nullptr),
        Slot(1, 1),
        self_(static_cast<unsigned short>(7000), self, AF_INET) {
    setLinkType(LINK_PTCP);
    setPeerAddress(ACE_INET_Addr(static_cast<unsigned short>(7000), peer, AF_INET));
    handler = new ObservedHandler(this, this, [this] { return frames.load(); });
  }
  ~WireLink() override { delete handler; }

  static void join(WireLink* a, WireLink* b) {
    a->setPeer(b);
    b->setPeer(a);
  }
  void setPeer(WireLink* peer) {
    std::lock_guard<std::mutex> g(wireLock_);
    peer_ = peer;
  }

  // ---- Slot part ----
  int sendPacket(const char* data, int length) override {
    if (attempts++ == 0 && length >= 8) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(data) + 4;
      firstSeq = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    switch (wire.load()) {
      case WOULD_BLOCK:
        ++refused;
        errno = EWOULDBLOCK;
        return -1;
      case TIMED_OUT:
        ++refused;
        errno = ETIME;
        return -1;
      case REFUSED:
        ++refused;
        errno = ECONNREFUSED;
        return -1;
      case SILENT:
        return length;
      default:
        break;
    }
    std::lock_guard<std::mutex> g(wireLock_);
    if (peer_ == nullptr) return length;
    ACE_Message_Block* block = new ACE_Message_Block(static_cast<size_t>(length));
    block->copy(data, static_cast<size_t>(length));
    UDPPackageV5* packet = new UDPPackageV5(1, 1, 0);
    packet->setData(block, false);
    peer_->putUDPPackage(packet);
    return length;
  }
  int handleUDPPackage(unsigned char errorNum, ACE_Message_Block* data) override {
    if (errorNum == 0 && data != nullptr) handler->notifyPacket(data->rd_ptr(), static_cast<int>(data->length()));
    return 1;
  }
  ACE_INET_Addr getPeerAddress() override { return P2PLink::getPeerAddress(); }
  void setPeerAddress(ACE_INET_Addr addr) override { P2PLink::setPeerAddress(addr); }
  unsigned int getHandlerId() override { return getMsgHandle(); }
  void addrefSlot() override { addref(); }
  void releaseSlot() override { release_ref(); }

  // ---- Link part ----
  unsigned short getTLType() override { return TYPE_UDP; }
  int getLocalAddress_tl(ACE_INET_Addr& out) override {
    out = self_;
    return 1;
  }
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override { return handler->sendData_tl(data, to); }
  int sendData_tl(Command* command, ACE_INET_Addr* to) override { return handler->sendData_tl(command, to); }
  void onMessage(Message* msg) override {
    if (msg->type == MSG_SLOT_TURN) {
      handleSlotMessage(msg);
      return;
    }
    P2PLink::onMessage(msg);
  }
  void onStateChange(TransportLayer*, CONNECTIONSTATE state) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      states_.push_back(state);
    }
    if (state == STATE_CONNECTED) setInternalStates(STATE_NORMAL);
    if (state == STATE_CLOSED) {
      cause(CAUSE_SOCKET_CLOSE);
      setInternalStates(STATE_ERROR);
    }
  }
  int handle_command(Command* command, TransportLayer*, ACE_INET_Addr*) override {
    EchoCmd* echo = dynamic_cast<EchoCmd*>(command);
    std::lock_guard<std::mutex> g(lock_);
    commands_.push_back(echo != nullptr ? echo->payload() : std::string("?"));
    ++frames;
    return 1;
  }
  int handle_data(ACE_Message_Block* data, TransportLayer*, ACE_INET_Addr*) override {
    std::lock_guard<std::mutex> g(lock_);
    std::string bytes;
    for (ACE_Message_Block* b = data; b != nullptr; b = b->cont()) bytes.append(b->rd_ptr(), b->length());
    dataFrames_.push_back(bytes);
    dataBytes += bytes.size();
    ++frames;
    return 1;
  }

  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> g(lock_);
    return commands_;
  }
  std::vector<std::string> dataFrames() {
    std::lock_guard<std::mutex> g(lock_);
    return dataFrames_;
  }
  std::vector<int> states() {
    std::lock_guard<std::mutex> g(lock_);
    return states_;
  }
  unsigned short cause() { return getCause(); }
  using P2PLink::cause;

  ObservedHandler* handler = nullptr;
  std::atomic<int> wire{PASS};
  std::atomic<int> attempts{0};
  // The sequence number of the first segment written (the connect or its answer).
  std::atomic<uint32_t> firstSeq{0};
  std::atomic<int> refused{0};
  std::atomic<int> frames{0};
  std::atomic<size_t> dataBytes{0};

 private:
  ACE_INET_Addr self_;
  std::mutex wireLock_;
  WireLink* peer_ = nullptr;
  std::mutex lock_;
  std::vector<std::string> commands_;
  std::vector<std::string> dataFrames_;
  std::vector<int> states_;
};

std::string pattern(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  zvtest::StreamPattern(seed, 4093).copy(0, &s[0], n);
  return s;
}

ACE_Message_Block* blockOf(const std::string& bytes) {
  ACE_Message_Block* b = new ACE_Message_Block(bytes.size());
  b->copy(bytes.data(), bytes.size());
  return b;
}

// A chain of pieces of at most piece bytes holding bytes.
ACE_Message_Block* chainOf(const std::string& bytes, size_t piece) {
  ACE_Message_Block* head = nullptr;
  ACE_Message_Block* tail = nullptr;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    ACE_Message_Block* b = blockOf(bytes.substr(at, piece));
    if (head == nullptr) head = b;
    else tail->cont(b);
    tail = b;
  }
  return head;
}

class PTCPHandlerV5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    mm = MessageManager::instance();
    ASSERT_EQ(mm->ini(3), 1);
    zvtest::EchoFamily::registerFactory();
    rs = {Proto_Addr()};
    rs[0].setAddr("127.0.22.9:6666:6666");
    a = new WireLink(rs, "127.0.22.1", "127.0.22.2");
    b = new WireLink(rs, "127.0.22.2", "127.0.22.1");
    WireLink::join(a, b);
  }
  void TearDown() override {
    a->setPeer(nullptr);
    b->setPeer(nullptr);
    a->release_ref();
    b->release_ref();
    mm->fini();
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  bool open() {
    a->handler->connect();
    return waitFor([&] {
      return a->getInternalStates() == P2PLink::STATE_NORMAL && b->getInternalStates() == P2PLink::STATE_NORMAL;
    });
  }
  // Until cond holds, moving the clock seam on by stepMs every few real ms, so
  // the engines' timers fire without waiting their real time.
  static bool advanceUntil(const std::function<bool()>& cond, uint64_t stepMs, int rounds) {
    for (int i = 0; i < rounds; ++i) {
      if (cond()) return true;
      zv::platform::advanceClock(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }

  MessageManager* mm = nullptr;
  std::vector<Proto_Addr> rs;
  WireLink* a = nullptr;
  WireLink* b = nullptr;
};

// Each stream starts at a random sequence number (it was 0 on both sides,
// so a sender off the path knew where the stream's bytes lay).
TEST_F(PTCPHandlerV5Test, EachSideStartsItsStreamAtARandomSequenceNumber) {
  ASSERT_TRUE(open());
  EXPECT_NE(a->firstSeq.load(), b->firstSeq.load());
  EXPECT_FALSE(a->firstSeq.load() == 0 && b->firstSeq.load() == 0);
  // And the stream works from there.
  EchoCmd* echo = new EchoCmd("after a random start");
  ASSERT_EQ(a->sendData_tl(echo, nullptr), 1);
  echo->release();
  ASSERT_TRUE(waitFor([&] { return b->commands().size() == 1; }));
}

TEST_F(PTCPHandlerV5Test, CommandsQueuedBeforeTheStreamOpensAreWrittenInOrderAfterIt) {
  std::vector<std::string> sent;
  for (int i = 0; i < 8; ++i) {
    sent.push_back("command " + std::to_string(i));
    EchoCmd* echo = new EchoCmd(sent.back());
    EXPECT_EQ(a->sendData_tl(echo, nullptr), 1);
    echo->release();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(a->handler->queuedEntries(), 8u);
  EXPECT_EQ(a->attempts.load(), 0);

  ASSERT_TRUE(open());
  ASSERT_TRUE(waitFor([&] { return b->commands().size() == sent.size(); }));
  EXPECT_EQ(b->commands(), sent);
  EXPECT_EQ(a->states(), std::vector<int>{TransportLayer::STATE_CONNECTED});
  EXPECT_EQ(b->states(), std::vector<int>{TransportLayer::STATE_CONNECTED});

  // And the other way, once open: data and commands keep their order too.
  EchoCmd* back = new EchoCmd("answer");
  EXPECT_EQ(b->sendData_tl(back, nullptr), 1);
  back->release();
  ACE_Message_Block* data = blockOf("bytes");
  EXPECT_EQ(b->sendData_tl(data, nullptr), 1);
  data->release();
  ASSERT_TRUE(waitFor([&] { return a->frames.load() == 2; }));
  EXPECT_EQ(a->commands(), std::vector<std::string>{"answer"});
  EXPECT_EQ(a->dataFrames(), std::vector<std::string>{"bytes"});
}

TEST_F(PTCPHandlerV5Test, TwelveBufferedFramesAreReadInTurnsOfTenAndTwo) {
  ASSERT_TRUE(open());
  b->handler->holdReads = true;
  for (int i = 0; i < 12; ++i) {
    ACE_Message_Block* data = blockOf(pattern(100, i));
    ASSERT_EQ(a->sendData_tl(data, nullptr), 1);
    data->release();
  }
  const uint32_t whole = 12 * (100 + TCPPackage::HEAD_LEN);
  ASSERT_TRUE(waitFor([&] { return b->handler->getRecvBuffered() == whole && b->handler->heldReads.load() > 0; }));
  b->handler->releaseReads();
  ASSERT_TRUE(waitFor([&] { return b->frames.load() == 12; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(b->handler->framesPerTurn(), (std::vector<int>{10, 2}));
  std::vector<std::string> frames = b->dataFrames();
  ASSERT_EQ(frames.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(frames[i], pattern(100, i)) << i;
}

TEST_F(PTCPHandlerV5Test, AFrameThatFillsTheSendBufferHalfWayResumesWithoutASecondHead) {
  ASSERT_TRUE(open());
  // The reader stalls, so the windows fill and stay full.
  b->handler->holdReads = true;
  const std::string first = pattern(50000, 1);
  const std::string second = pattern(90000, 2);
  ACE_Message_Block* one = chainOf(first, 3000);
  ACE_Message_Block* two = chainOf(second, 7000);
  ASSERT_EQ(a->sendData_tl(one, nullptr), 1);
  ASSERT_EQ(a->sendData_tl(two, nullptr), 1);
  one->release();
  two->release();
  // 50007 bytes of the first frame leave room for only part of the second.
  ASSERT_TRUE(waitFor([&] { return a->handler->hasPendingFrame(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(a->handler->hasPendingFrame());
  EXPECT_EQ(a->handler->queuedEntries(), 0u);

  b->handler->releaseReads();
  ASSERT_TRUE(advanceUntil([&] { return b->frames.load() == 2; }, 200, 400));
  std::vector<std::string> frames = b->dataFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0] == first);
  EXPECT_TRUE(frames[1] == second);
  EXPECT_FALSE(a->handler->hasPendingFrame());
  EXPECT_FALSE(b->handler->headRefused());
}

// The engine's writable notice waits until a third of its send buffer is
// free; the handler does not: every ack that frees room while a frame waits
// tops the engine up, so the stream keeps a full window in flight.
TEST_F(PTCPHandlerV5Test, AWaitingFrameRefillsTheEngineAsSoonAsAcksFreeRoom) {
  ASSERT_TRUE(open());
  b->handler->holdReads = true;
  const int kFrames = 200;
  for (int i = 0; i < kFrames; ++i) {
    ACE_Message_Block* data = blockOf(pattern(1000, i));
    ASSERT_EQ(a->sendData_tl(data, nullptr), 1);
    data->release();
  }
  const uint32_t full = PseudoTcp::BUFFER_SIZE;
  auto bothFull = [&] { return a->handler->getSendBuffered() == full && b->handler->getRecvBuffered() == full; };
  ASSERT_TRUE(advanceUntil(bothFull, 50, 400));
  // What waits to enter the stream is what the link reports as its queue.
  EXPECT_EQ(a->handler->sendQueueSize(), a->handler->queuedEntries() + (a->handler->hasPendingFrame() ? 1u : 0u));
  EXPECT_GT(a->handler->sendQueueSize(), 0u);

  // One read turn of ten frames (10070 bytes) reopens the closed window; the
  // bytes that follow are acknowledged and free that much of a's buffer,
  // far less than the notice needs. a refills it all the same.
  b->handler->allowOneRead();
  ASSERT_TRUE(waitFor([&] { return b->frames.load() == 10; }));
  EXPECT_TRUE(advanceUntil(bothFull, 20, 200)) << a->handler->getSendBuffered();

  b->handler->releaseReads();
  ASSERT_TRUE(advanceUntil([&] { return b->frames.load() == kFrames; }, 50, 400));
  std::vector<std::string> frames = b->dataFrames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(frames[i] == pattern(1000, i)) << i;
  EXPECT_EQ(a->handler->sendQueueSize(), 0u);
}

// A busy stream blocks its write turn on a full engine all the time: each
// time is a debug line, and the normal log gets how often it came once per
// ten seconds. (This once pinned one error line per ten seconds and the
// count with the next.)
TEST_F(PTCPHandlerV5Test, BlockedWriteTurnsAreDebugLinesCountedEveryTenSeconds) {
  zvtest::ProcessLogCapture log;
  const std::string line = "send data  is timed out, should resend";
  const u_long mask = ACE_LOG_MSG->priority_mask(ACE_Log_Msg::PROCESS);
  struct Restore {
    u_long mask;
    ~Restore() { ACE_LOG_MSG->priority_mask(mask, ACE_Log_Msg::PROCESS); }
  } restore{mask};
  ACE_LOG_MSG->priority_mask(mask & ~static_cast<u_long>(LM_DEBUG), ACE_Log_Msg::PROCESS);
  ASSERT_TRUE(open());
  b->handler->holdReads = true;
  for (int i = 0; i < 200; ++i) {
    ACE_Message_Block* data = blockOf(pattern(1000, i));
    ASSERT_EQ(a->sendData_tl(data, nullptr), 1);
    data->release();
  }
  const uint32_t full = PseudoTcp::BUFFER_SIZE;
  auto bothFull = [&] { return a->handler->getSendBuffered() == full && b->handler->getRecvBuffered() == full; };
  ASSERT_TRUE(advanceUntil(bothFull, 20, 200));
  // Each read reopens the window, the acks free room, the writer blocks again.
  for (int turn = 1; turn <= 3; ++turn) {
    b->handler->allowOneRead();
    ASSERT_TRUE(waitFor([&] { return b->frames.load() == 10 * turn; }));
    ASSERT_TRUE(advanceUntil(bothFull, 20, 200));
  }
  EXPECT_EQ(log.count(line), 0) << log.text();
  EXPECT_EQ(log.count("more like it"), 0);

  zv::platform::advanceClock(PTCPHandlerV5::BLOCKED_LOG_INTERVAL_MS);
  b->handler->allowOneRead();
  ASSERT_TRUE(waitFor([&] { return b->frames.load() == 40; }));
  ASSERT_TRUE(advanceUntil(bothFull, 20, 200));
  EXPECT_EQ(log.count(line), 0) << log.text();
  EXPECT_EQ(log.count("more like it"), 1) << log.text();

  // At debug priority every blocked turn has its line.
  ACE_LOG_MSG->priority_mask(mask | LM_DEBUG, ACE_Log_Msg::PROCESS);
  b->handler->allowOneRead();
  ASSERT_TRUE(waitFor([&] { return b->frames.load() == 50; }));
  ASSERT_TRUE(advanceUntil(bothFull, 20, 200));
  EXPECT_GE(log.count(line), 1) << log.text();
  b->handler->releaseReads();
  ASSERT_TRUE(advanceUntil([&] { return b->frames.load() == 200; }, 50, 400));
}

TEST_F(PTCPHandlerV5Test, AfterCloseHandlerSendsAreRefusedAndQueuedCommandsLoseTheQueueReference) {
  std::vector<EchoCmd*> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(new EchoCmd("queued"));
    ASSERT_EQ(a->sendData_tl(queued.back(), nullptr), 1);
    EXPECT_EQ(queued.back()->ref_count(), 2);
  }
  ACE_Message_Block* data = blockOf("data");
  ASSERT_EQ(a->sendData_tl(data, nullptr), 1);

  EXPECT_EQ(a->handler->closeHandler(), 1);
  EXPECT_EQ(a->handler->closeHandler(), 1);
  EXPECT_TRUE(a->handler->isClosed());
  EXPECT_EQ(a->handler->queuedEntries(), 0u);
  for (EchoCmd* echo : queued) EXPECT_EQ(echo->ref_count(), 1);
  // The queue's duplicate is gone: only the caller's block shares the data.
  EXPECT_EQ(data->data_block()->reference_count(), 1);

  EchoCmd* late = new EchoCmd("late");
  EXPECT_EQ(a->sendData_tl(late, nullptr), -1);
  EXPECT_EQ(late->ref_count(), 1);
  EXPECT_EQ(a->sendData_tl(data, nullptr), -1);
  late->release();
  data->release();
  for (EchoCmd* echo : queued) echo->release();
}

TEST_F(PTCPHandlerV5Test, QueueLimitsAreCheckedBeforeQueueing) {
  // The frame body limit: the peer's reader refuses a longer head.
  ACE_Message_Block* limit = chainOf(pattern(TCPPackage::MAX_BODY_LEN, 3), 40000);
  ACE_Message_Block* over = chainOf(pattern(TCPPackage::MAX_BODY_LEN + 1, 3), 40000);
  EXPECT_EQ(a->sendData_tl(over, nullptr), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_NETWORK);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
  EXPECT_EQ(a->sendData_tl(limit, nullptr), 1);
  // Nothing leaves before the stream opens: fill the queue to its high mark.
  size_t queued = TCPPackage::MAX_BODY_LEN;
  ACE_Message_Block* piece = blockOf(pattern(65536, 4));
  while (queued < PTCPHandlerV5::QUEUE_HIGH_WATER_MARK) {
    ASSERT_EQ(a->sendData_tl(piece, nullptr), 1);
    queued += 65536;
  }
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(a->sendData_tl(piece, nullptr), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 26);
  EchoCmd* echo = new EchoCmd("full");
  EXPECT_EQ(a->sendData_tl(echo, nullptr), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 26);
  EXPECT_EQ(echo->ref_count(), 1);
  echo->release();
  piece->release();
  limit->release();
  over->release();
}

TEST_F(PTCPHandlerV5Test, WriteResultsOfTheSlot) {
  struct Case {
    int wire;
    IPseudoTcpNotify::WriteResult expected;
  } cases[] = {
      {WireLink::SILENT, IPseudoTcpNotify::WR_SUCCESS},
      {WireLink::WOULD_BLOCK, IPseudoTcpNotify::WR_TRY_LATER},
      {WireLink::TIMED_OUT, IPseudoTcpNotify::WR_TRY_LATER},
      {WireLink::REFUSED, IPseudoTcpNotify::WR_FAIL},
  };
  const char segment[24] = {};
  for (const Case& c : cases) {
    a->wire = c.wire;
    EXPECT_EQ(a->handler->TcpWritePacket(nullptr, segment, sizeof segment), c.expected) << c.wire;
  }
}

TEST_F(PTCPHandlerV5Test, ASlotThatWouldBlockLeavesTheSegmentsToTheEngineTimer) {
  ASSERT_TRUE(open());
  a->wire = WireLink::WOULD_BLOCK;
  const std::string bytes = pattern(30000, 5);
  ACE_Message_Block* data = chainOf(bytes, 4000);
  ASSERT_EQ(a->sendData_tl(data, nullptr), 1);
  data->release();
  // Refused again and again by the timer's retries; nothing reaches the peer.
  ASSERT_TRUE(advanceUntil([&] { return a->refused.load() >= 4; }, 500, 200));
  EXPECT_EQ(b->frames.load(), 0);
  EXPECT_GT(a->handler->getSendBuffered(), 0u);
  EXPECT_EQ(a->handler->getEngineState(), PseudoTcp::TCP_ESTABLISHED);

  a->wire = WireLink::PASS;
  ASSERT_TRUE(advanceUntil([&] { return b->frames.load() == 1; }, 500, 200));
  std::vector<std::string> frames = b->dataFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0] == bytes);
  EXPECT_EQ(a->getInternalStates(), P2PLink::STATE_NORMAL);
}

TEST_F(PTCPHandlerV5Test, ARefusedHeadClosesTheLink) {
  ASSERT_TRUE(open());
  // A head announcing a body over the limit, straight into the stream.
  ACE_Message_Block* head = nullptr;
  ASSERT_EQ(TCPPackage::encodedTCPHead(TCPPackage::TYPE_DATA, TCPPackage::MAX_BODY_LEN + 1, head), 1);
  size_t sent = 0;
  ASSERT_EQ(a->handler->send_rl(head, nullptr, &sent), static_cast<int>(TCPPackage::HEAD_LEN));
  head->release();
  ASSERT_TRUE(waitFor([&] { return b->getInternalStates() == P2PLink::STATE_ERROR; }));
  EXPECT_EQ(b->cause(), P2PLink::CAUSE_SOCKET_CLOSE);
  EXPECT_EQ(b->last_error(), 30u);
  EXPECT_TRUE(b->handler->headRefused());
  EXPECT_EQ(b->states().back(), TransportLayer::STATE_CLOSED);
  // Nothing more is read from a stream without frame boundaries.
  ACE_Message_Block* data = blockOf("after");
  EXPECT_EQ(a->sendData_tl(data, nullptr), 1);
  data->release();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(b->frames.load(), 0);
}

TEST_F(PTCPHandlerV5Test, AResetStreamReportsTheLinkClosedAndItsClockStops) {
  ASSERT_TRUE(open());
  // The peer's side goes silent, ours gives up its retransmissions.
  a->wire = WireLink::SILENT;
  ACE_Message_Block* data = blockOf(pattern(2000, 6));
  ASSERT_EQ(a->sendData_tl(data, nullptr), 1);
  data->release();
  ASSERT_TRUE(advanceUntil([&] { return a->getInternalStates() == P2PLink::STATE_ERROR; }, 5000, 2000));
  EXPECT_EQ(a->cause(), P2PLink::CAUSE_SOCKET_CLOSE);
  EXPECT_EQ(a->handler->getEngineState(), PseudoTcp::TCP_CLOSED);
  EXPECT_EQ(a->states().back(), TransportLayer::STATE_CLOSED);
  // One more tick may be under way; after it the clock stays silent.
  advanceUntil([] { return false; }, 70000, 3);
  const int ticks = a->handler->clockTurns.load();
  advanceUntil([] { return false; }, 70000, 5);
  EXPECT_EQ(a->handler->clockTurns.load(), ticks);
}

}  // namespace

namespace {

TEST_F(PTCPHandlerV5Test, BulkFramesLongerThanTheEngineBuffersArriveWholeAndInOrder) {
  ASSERT_TRUE(open());
  // Bodies of 64 KiB: each read of a body waits for the engine's buffer to fill.
  const size_t kFrame = 65536;
  const int kFrames = 48;
  int queued = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (queued < kFrames && std::chrono::steady_clock::now() < until) {
    ACE_Message_Block* data = blockOf(pattern(kFrame, static_cast<uint64_t>(queued)));
    ErrorCode::setLastErrorCode(0, 0);
    const int rc = a->sendData_tl(data, nullptr);
    data->release();
    if (rc == 1) {
      ++queued;
      continue;
    }
    ASSERT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 26);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(queued, kFrames) << b->frames.load() << " frames, a pending " << a->handler->hasPendingFrame() << " queued "
      << a->handler->queuedEntries() << " a send buffered " << a->handler->getSendBuffered() << " b recv buffered "
      << b->handler->getRecvBuffered();
  ASSERT_TRUE(waitFor([&] { return b->frames.load() == kFrames; }, 60000))
      << b->frames.load() << " frames, a pending " << a->handler->hasPendingFrame() << " queued "
      << a->handler->queuedEntries() << " a send buffered " << a->handler->getSendBuffered() << " b recv buffered "
      << b->handler->getRecvBuffered();
  std::vector<std::string> frames = b->dataFrames();
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(frames[i] == pattern(kFrame, static_cast<uint64_t>(i))) << i;
}

}  // namespace

namespace {

TEST_F(PTCPHandlerV5Test, ACommandTooLongForAFrameEndsItsRequestOnce) {
  ASSERT_EQ(CommandManager::instance()->ini(1), 1);
  zvtest::EchoFamily::reset();
  ASSERT_TRUE(open());
  // Encoded, the command is over the frame body limit: the peer would
  // refuse its head and lose the stream, so it is never written.
  EchoCmd* big = new EchoCmd(std::string(TCPPackage::MAX_BODY_LEN + 100, 'x'));
  big->setType(Command::TYPE_REQUEST);
  big->setRequestID(CommandManager::instance()->increase());
  big->setTimeout(1, 0);
  big->setRetry(1);
  ACE_INET_Addr to = a->P2PLink::getPeerAddress();
  EXPECT_EQ(CommandManager::instance()->sendCommand(big, a, &to), 1);
  ASSERT_TRUE(waitFor([] { return zvtest::EchoFamily::errors.load() == 1; }));
  // Its time-out and resend find nothing open any more.
  advanceUntil([] { return false; }, 1000, 10);
  EXPECT_EQ(zvtest::EchoFamily::errors.load(), 1);
  EXPECT_EQ(b->frames.load(), 0);
  // The stream goes on.
  EchoCmd* small = new EchoCmd("after");
  EXPECT_EQ(a->sendData_tl(small, nullptr), 1);
  small->release();
  ASSERT_TRUE(waitFor([&] { return b->commands() == std::vector<std::string>{"after"}; }));
  big->release();
  CommandManager::instance()->fini();
}

}  // namespace
