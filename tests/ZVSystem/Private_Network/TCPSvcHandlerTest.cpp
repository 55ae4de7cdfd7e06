#include "Private_Network/TCPSvcHandler.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TCPPackage.h"
#include "Private_System/ErrorCode.h"
#include "common/DropNewTCP.h"
#include "common/EchoFamily.h"
#include "common/PlainSocket.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"

using P2P::Network::Command;
using P2P::Network::CommandManager;
using P2P::Network::NetworkUtil;
using P2P::Network::TCPPackage;
using P2P::Network::TCPSvcHandler;
using P2P::Network::TransportLayer;
using P2P::System::ErrorCode;
using namespace zvtest;

namespace {

ACE_Message_Block* patternBlock(size_t size, unsigned seed) {
  ACE_Message_Block* mb = new ACE_Message_Block(size);
  for (size_t i = 0; i < size; ++i) mb->wr_ptr()[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  mb->wr_ptr(size);
  return mb;
}

// A request of the echo family with a fresh request id, for the log.
EchoCmd* newRequest(const std::string& payload, EchoLog* log, uint8_t type = Command::TYPE_REQUEST) {
  EchoCmd* cmd = new EchoCmd(payload, log, type);
  cmd->setRequestID(CommandManager::instance()->increase());
  return cmd;
}

// Records every frame a connection delivers, in order: "C" and the payload
// for an echo command, "D" and the bytes for data.
class FrameOrder : public ConnectionRecorder {
 public:
  int handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr* peer) override {
    add("D" + std::string(data->rd_ptr(), data->length()));
    return ConnectionRecorder::handle_data(data, from, peer);
  }
  int handle_command(Command* command, TransportLayer*, ACE_INET_Addr*) override {
    EchoCmd* echo = dynamic_cast<EchoCmd*>(command);
    add("C" + (echo != nullptr ? echo->payload() : std::string("?")));
    return 1;
  }
  std::vector<std::string> frames() {
    std::lock_guard<std::mutex> g(lock_);
    return frames_;
  }

 private:
  void add(const std::string& frame) {
    std::lock_guard<std::mutex> g(lock_);
    frames_.push_back(frame);
  }
  std::mutex lock_;
  std::vector<std::string> frames_;
};

int socketOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

class TcpHandlerTest : public ::testing::Test {
 protected:
  TcpNode node;
};

}  // namespace

// ---- The queue, without a socket ----

TEST(TcpHandlerQueue, RefusesAtTheHighWaterMarkAndOverTheFrameLimit) {
  P2P::System::ZVSystem::init();
  TCPSvcHandler* handler = new TCPSvcHandler();
  ACE_Message_Block* block = patternBlock(65536, 1);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(handler->sendData_tl(block, nullptr), 1) << i;
  EXPECT_EQ(handler->getMQCount(), 16u);
  // 1048576 bytes queued: refused at once, nothing more queued.
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(handler->sendData_tl(block, nullptr), -1);
  EXPECT_TRUE(lastErrorIs(20, 26));
  EXPECT_EQ(handler->getMQCount(), 16u);
  // The queue shares the caller's data, never copies it.
  EXPECT_EQ(block->data_block()->reference_count(), 17);
  // A queued command holds a reference of the queue's own.
  EchoCmd* cmd = new EchoCmd("x");
  EXPECT_EQ(handler->sendData_tl(cmd, nullptr), -1);
  EXPECT_EQ(cmd->ref_count(), 1);
  handler->release_ref();
  EXPECT_EQ(block->data_block()->reference_count(), 1);
  block->release();

  struct Case {
    size_t bytes;
    int result;
  } cases[] = {{102400, 1}, {102401, -1}};
  for (const Case& c : cases) {
    TCPSvcHandler* h = new TCPSvcHandler();
    ACE_Message_Block* data = patternBlock(c.bytes, 2);
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(h->sendData_tl(data, nullptr), c.result) << c.bytes;
    EXPECT_EQ(h->getMQCount(), c.result == 1 ? 1u : 0u) << c.bytes;
    if (c.result == -1) {
      EXPECT_TRUE(lastErrorIs(20, 10)) << c.bytes;
    }
    EXPECT_EQ(h->sendData_tl(cmd, nullptr), 1);
    EXPECT_EQ(cmd->ref_count(), 2);
    // Freed with the handler: the queued command is released, not failed.
    h->release_ref();
    EXPECT_EQ(cmd->ref_count(), 1);
    data->release();
  }
  cmd->release();
  P2P::System::ZVSystem::fini();
}

// ---- On the wire ----

TEST_F(TcpHandlerTest, FirstFrameIsTheHeadAndTheEncodedCommandAndTheAnswerMatchesItsId) {
  ASSERT_TRUE(node.start("127.0.16.1", 7000));
  int listener = listenOn("127.0.16.2", 7001);
  ASSERT_GE(listener, 0);
  TCPSvcHandler* handler = nodeConnect("127.0.16.2", 7001);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->getConState(), TransportLayer::STATE_CONNECTED);
  int peer = acceptOne(listener);
  ASSERT_GE(peer, 0);

  EchoLog log;
  EchoCmd* request = newRequest("hello", &log);
  ASSERT_EQ(CommandManager::instance()->sendCommand(request, handler, nullptr), 1);
  const std::string body = encodedCommand(*request);
  std::string wire;
  ASSERT_TRUE(readExactly(peer, 7 + body.size(), wire));
  const uint32_t n = static_cast<uint32_t>(body.size());
  const std::string head = {'\x6E', '\x01', '\x64', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), 0, 0};
  EXPECT_EQ(hex(wire.substr(0, 7)), hex(head));
  EXPECT_EQ(hex(wire.substr(7)), hex(body));

  // The answer comes back over the connection and ends the request.
  EchoCmd answer("hello", nullptr, Command::TYPE_RESPONSE);
  answer.setRequestID(request->getRequestID());
  const std::string answerBody = encodedCommand(answer);
  ASSERT_TRUE(writeAll(peer, frameHead(1, static_cast<uint32_t>(answerBody.size())) + answerBody));
  EXPECT_TRUE(waitFor([&] { return log.responses == 1; }));
  EXPECT_EQ(log.lastAnswerId.load(), request->getRequestID());

  request->release();
  handler->release_ref();
  EXPECT_TRUE(peerClosed(peer));
  ::close(peer);
  ::close(listener);
}

TEST_F(TcpHandlerTest, ASlowReaderGetsMixedFramesByteExactAndPartialFramesFinishFirst) {
  ASSERT_TRUE(node.start("127.0.16.3", 7000));
  int listener = listenOn("127.0.16.4", 7001);
  ASSERT_GE(listener, 0);
  const int kSmall = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &kSmall, sizeof kSmall);
  TCPSvcHandler* handler = nodeConnect("127.0.16.4", 7001);
  ASSERT_NE(handler, nullptr);
  // Small buffers on both ends, so most frames go out in pieces.
  handler->peer().set_option(SOL_SOCKET, SO_SNDBUF, const_cast<int*>(&kSmall), sizeof kSmall);
  int peer = acceptOne(listener);
  ASSERT_GE(peer, 0);

  std::string expected;
  std::vector<ACE_Message_Block*> blocks;
  std::vector<EchoCmd*> commands;
  for (unsigned i = 0; i < 45; ++i) {
    if (i % 3 == 0) {
      EchoCmd* cmd = new EchoCmd(std::string(i * 41, static_cast<char>('a' + i % 26)), nullptr, Command::TYPE_ONEWAY);
      const std::string body = encodedCommand(*cmd);
      expected += frameHead(1, static_cast<uint32_t>(body.size())) + body;
      commands.push_back(cmd);
    } else {
      const size_t size = (i * 7919u) % 102400u + 1;
      ACE_Message_Block* mb = patternBlock(size, i);
      expected += frameHead(2, static_cast<uint32_t>(size)) + std::string(mb->rd_ptr(), size);
      blocks.push_back(mb);
    }
  }

  std::string received;
  std::thread reader([&] {
    char buf[4096];
    while (received.size() < expected.size()) {
      pollfd p = {peer, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return;
      ssize_t got = ::recv(peer, buf, sizeof buf, 0);
      if (got <= 0) return;
      received.append(buf, static_cast<size_t>(got));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  size_t nextBlock = 0, nextCommand = 0;
  for (unsigned i = 0; i < 45; ++i) {
    for (;;) {
      int rc = i % 3 == 0 ? handler->sendData_tl(commands[nextCommand], nullptr)
                          : handler->sendData_tl(blocks[nextBlock], nullptr);
      if (rc == 1) break;
      ASSERT_TRUE(lastErrorIs(20, 26));  // the queue is full: the reader catches up
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (i % 3 == 0) {
      ++nextCommand;
    } else {
      ++nextBlock;
    }
  }
  reader.join();
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);

  for (ACE_Message_Block* mb : blocks) mb->release();
  for (EchoCmd* cmd : commands) cmd->release();
  handler->release_ref();
  ::close(peer);
  ::close(listener);
}

TEST_F(TcpHandlerTest, ACommandOverTheFrameLimitFailsWithAWriteErrorAndTheNextOneGoesOut) {
  ASSERT_TRUE(node.start("127.0.16.14", 7000));
  int listener = listenOn("127.0.16.15", 7001);
  TCPSvcHandler* handler = nodeConnect("127.0.16.15", 7001);
  ASSERT_NE(handler, nullptr);
  int peer = acceptOne(listener);

  EchoLog bigLog, smallLog;
  EchoCmd* big = newRequest(std::string(102400, 'b'), &bigLog);
  EchoCmd* small = newRequest("small", &smallLog);
  ASSERT_EQ(CommandManager::instance()->sendCommand(big, handler, nullptr), 1);
  ASSERT_EQ(CommandManager::instance()->sendCommand(small, handler, nullptr), 1);
  unsigned char type = 0;
  std::string body;
  ASSERT_TRUE(readFrame(peer, type, body));
  EXPECT_EQ(type, 1);
  EXPECT_TRUE(body == encodedCommand(*small));
  EXPECT_TRUE(waitFor([&] { return bigLog.errors == 1; }));
  EXPECT_EQ(bigLog.lastError.load(), 21u);
  EXPECT_EQ(smallLog.errors.load(), 0);
  // Ended once: no longer an open request.
  Command* open = CommandManager::instance()->findCommand(big->getRequestID());
  EXPECT_EQ(open, nullptr);
  if (open != nullptr) open->release();

  // The peer goes: the small request, still open, ends with the connection.
  ::close(peer);
  EXPECT_TRUE(waitFor([&] { return smallLog.errors == 1; }));
  EXPECT_EQ(smallLog.lastError.load(), 10054u);
  big->release();
  small->release();
  handler->release_ref();
  ::close(listener);
}

// ---- Closing ----

TEST_F(TcpHandlerTest, CloseTwiceAnswersOneTheSecondTime) {
  ASSERT_TRUE(node.start("127.0.16.22", 7000));
  int listener = listenOn("127.0.16.23", 7001);
  ConnectionRecorder recorder;
  TCPSvcHandler* handler = nodeConnect("127.0.16.23", 7001, &recorder);
  ASSERT_NE(handler, nullptr);
  int peer = acceptOne(listener);
  EXPECT_EQ(handler->close_tl(), 0);
  EXPECT_EQ(handler->close_tl(), 1);
  EXPECT_TRUE(waitFor([&] { return recorder.state == TransportLayer::STATE_CLOSED; }));
  EXPECT_TRUE(peerClosed(peer));
  // Later sends fail at once.
  ACE_Message_Block* mb = patternBlock(10, 3);
  EXPECT_EQ(handler->sendData_tl(mb, nullptr), -1);
  mb->release();
  handler->release_ref();
  EXPECT_TRUE(waitFor([&] { return recorder.closes == 1; }));
  ::close(peer);
  ::close(listener);
}

// close_tl between a connect's completion and open: too late for the
// connector to cancel, before a reactor is attached. open then closes.
TEST_F(TcpHandlerTest, ACloseBeforeOpenClosesTheSocketOnceOpened) {
  ASSERT_TRUE(node.start("127.0.16.80", 7000));
  int listener = listenOn("127.0.16.81", 7001);
  ASSERT_GE(listener, 0);
  int fd = connectTo("127.0.16.81", 7001, "127.0.16.80");
  ASSERT_GE(fd, 0);
  int peer = acceptOne(listener);
  ASSERT_GE(peer, 0);
  ConnectionRecorder recorder;
  TCPSvcHandler* handler = new TCPSvcHandler(&recorder);
  handler->setConnectorMade(true);
  handler->peer().set_handle(fd);
  EXPECT_EQ(handler->close_tl(), 0);
  EXPECT_EQ(handler->open(nullptr), 0);
  // The peer says nothing; the close must not wait for it.
  EXPECT_TRUE(peerClosed(peer, 1000));
  EXPECT_TRUE(waitFor([&] { return recorder.state == TransportLayer::STATE_CLOSED; }, 1000));
  EXPECT_NE(recorder.state, TransportLayer::STATE_CONNECTED);
  handler->release_ref();
  EXPECT_TRUE(waitFor([&] { return recorder.closes == 1; }));
  ::close(peer);
  ::close(listener);
}

TEST_F(TcpHandlerTest, ClosingFailsOpenRequestsAndQueuedCommandsEachOnce) {
  ASSERT_TRUE(node.start("127.0.16.5", 7000));
  int listener = listenOn("127.0.16.6", 7001);
  const int kSmall = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &kSmall, sizeof kSmall);
  TCPSvcHandler* handler = nodeConnect("127.0.16.6", 7001);
  ASSERT_NE(handler, nullptr);
  handler->peer().set_option(SOL_SOCKET, SO_SNDBUF, const_cast<int*>(&kSmall), sizeof kSmall);
  int peer = acceptOne(listener);  // never reads

  // Written and waiting for its answer.
  EchoLog writtenLog, queuedLog, oneWayLog;
  EchoCmd* written = newRequest("w", &writtenLog);
  ASSERT_EQ(CommandManager::instance()->sendCommand(written, handler, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return handler->getMQCount() == 0; }));
  // Data the peer never reads keeps what follows in the queue.
  ACE_Message_Block* filler = patternBlock(65536, 4);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(handler->sendData_tl(filler, nullptr), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GT(handler->getMQCount(), 0u);
  EchoCmd* queued = newRequest("q", &queuedLog);
  EchoCmd* oneWay = newRequest("o", &oneWayLog, Command::TYPE_ONEWAY);
  ASSERT_EQ(CommandManager::instance()->sendCommand(queued, handler, nullptr), 1);
  ASSERT_EQ(CommandManager::instance()->sendCommand(oneWay, handler, nullptr), 1);

  handler->close_tl();
  EXPECT_TRUE(waitFor([&] { return writtenLog.errors + queuedLog.errors + oneWayLog.errors == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  struct Case {
    const char* what;
    EchoLog& log;
    unsigned error;
  } cases[] = {
      {"written request: the transport's error (closing)", writtenLog, 30},
      {"queued request: could not write", queuedLog, 21},
      {"queued one-way command: could not write", oneWayLog, 21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.log.errors.load(), 1) << c.what;
    EXPECT_EQ(c.log.lastError.load(), c.error) << c.what;
    EXPECT_EQ(c.log.responses.load(), 0) << c.what;
  }

  filler->release();
  written->release();
  queued->release();
  oneWay->release();
  handler->release_ref();
  ::close(peer);
  ::close(listener);
}

// A request queued on a connection still connecting ends with 21 as soon
// as the connect ends without a connection, whether the connector's time-out
// ends it or a close gives it up; nothing waits for its own time-out, and
// the queued command holds the handler up no longer.
TEST_F(TcpHandlerTest, AConnectThatEndsWithoutAConnectionFailsWhatWasQueued) {
  if (!DropNewTCP::usable()) GTEST_SKIP() << "needs root and nft";
  ASSERT_TRUE(node.start("127.0.16.90", 7000));
  DropNewTCP silent("127.0.16.91", "7001", "th16");
  ASSERT_TRUE(silent.ok());
  struct Case {
    const char* what;
    ACE_Time_Value timeout;
    bool close;
  } cases[] = {
      {"the connector's time-out", ACE_Time_Value(0, 300000), false},
      {"given up by a close", ACE_Time_Value(7), true},
  };
  for (const Case& c : cases) {
    ACE_INET_Addr to(7001, "127.0.16.91", AF_INET);
    TCPSvcHandler* handler = nullptr;
    ASSERT_EQ(NetworkUtil::createTCPConnection(to, handler, false, nullptr, c.timeout, TransportLayer::ALIVE_LONG), 1)
        << c.what;
    EchoLog log;
    EchoCmd* queued = newRequest("q", &log);
    ASSERT_EQ(CommandManager::instance()->sendCommand(queued, handler, &to), 1) << c.what;
    if (c.close) handler->close_tl();
    EXPECT_TRUE(waitFor([&] { return log.errors == 1; }, 2000)) << c.what;
    EXPECT_EQ(log.lastError.load(), 21u) << c.what;
    EXPECT_EQ(handler->getConState(), TransportLayer::STATE_CLOSED) << c.what;
    EXPECT_EQ(handler->getMQCount(), 0u) << c.what;
    queued->release();
    handler->release_ref();
  }
}

TEST_F(TcpHandlerTest, AShortLivedOutgoingConnectionClosesAfterItsQueueIsWrittenAnAcceptedOneStays) {
  ASSERT_TRUE(node.start("127.0.16.7", 7000));
  ConnectionRecorder recorder;
  TCPSvcHandler* handler = nodeConnect("127.0.16.7", 7000, &recorder);
  ASSERT_NE(handler, nullptr);
  // Data ahead of a one-way command, then the last user lets go at once:
  // the command must still reach the peer.
  ACE_Message_Block* data = patternBlock(65536, 5);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(handler->sendData_tl(data, nullptr), 1);
  EchoCmd* oneWay = new EchoCmd("bye", nullptr, Command::TYPE_ONEWAY);
  oneWay->setRequestID(1);
  ASSERT_EQ(handler->sendData_tl(oneWay, nullptr), 1);
  oneWay->release();
  handler->release_ref();
  EXPECT_TRUE(waitFor([&] { return EchoFamily::oneWays == 1; }));
  EXPECT_TRUE(waitFor([&] { return recorder.closes == 1; }));
  EXPECT_EQ(recorder.state.load(), TransportLayer::STATE_CLOSED);
  data->release();

  // An accepted connection has nobody but the reactor holding it and stays.
  int client = zvtest::connectTo("127.0.16.7", 7000, "127.0.16.7");
  ASSERT_GE(client, 0);
  EXPECT_FALSE(peerClosed(client, 300));
  EXPECT_TRUE(echoOverPlainSocket(client, 42));
  ::close(client);
}

// ---- Receiving ----

TEST_F(TcpHandlerTest, RawModeHandsEveryReadToTheCallbackAndWritesBytesWithoutHeads) {
  ASSERT_TRUE(node.start("127.0.16.10", 7000));
  int listener = listenOn("127.0.16.11", 7001);
  ConnectionRecorder recorder;
  TCPSvcHandler* handler = nodeConnect("127.0.16.11", 7001, &recorder);
  ASSERT_NE(handler, nullptr);
  handler->setFramed(false);
  int peer = acceptOne(listener);

  ASSERT_TRUE(writeAll(peer, "abc"));
  EXPECT_TRUE(waitFor([&] { return recorder.data() == "abc"; }));
  ASSERT_TRUE(writeAll(peer, "defgh"));
  EXPECT_TRUE(waitFor([&] { return recorder.data() == "abcdefgh"; }));
  EXPECT_GE(recorder.reads.load(), 2);

  ACE_Message_Block* mb = new ACE_Message_Block(3);
  mb->copy("xyz", 3);
  ASSERT_EQ(handler->sendData_tl(mb, nullptr), 1);
  std::string wire;
  ASSERT_TRUE(readExactly(peer, 3, wire));
  EXPECT_EQ(wire, "xyz");
  mb->release();

  // The end of the stream closes it rather than reading on for ever.
  ::close(peer);
  EXPECT_TRUE(waitFor([&] { return recorder.state == TransportLayer::STATE_CLOSED; }));
  // The recorder lives on this stack: the last release must not call it.
  handler->registerCallBack(nullptr);
  handler->release_ref();
  ::close(listener);
}

TEST_F(TcpHandlerTest, ARefusedHeadClosesTheConnectionAnUndecodableCommandDoesNot) {
  ASSERT_TRUE(node.start("127.0.16.12", 7000));
  const std::string refused[] = {
      std::string("\x6E\x03\x64\x05\x00\x00\x00", 7),  // frame type 3
      std::string("\x6E\x02\x64\x01\x90\x01\x00", 7),  // 102401 bytes
      std::string("\x2E\x02\x64\x05\x00\x00\x00", 7),  // a name that is not there
  };
  for (const std::string& head : refused) {
    int client = zvtest::connectTo("127.0.16.12", 7000, "127.0.16.13");
    ASSERT_GE(client, 0);
    ASSERT_TRUE(writeAll(client, head + "12345"));
    EXPECT_TRUE(peerClosed(client)) << hex(head);
    ::close(client);
  }

  // A command body that does not decode is skipped; the next frame is read.
  int client = zvtest::connectTo("127.0.16.12", 7000, "127.0.16.13");
  ASSERT_TRUE(writeAll(client, frameHead(1, 5) + "junk!"));
  EXPECT_TRUE(echoOverPlainSocket(client, 77));
  ::close(client);
}

TEST_F(TcpHandlerTest, ThePeerResettingReachesTheCallbackAsAnError) {
  ASSERT_TRUE(node.start("127.0.16.24", 7000));
  int listener = listenOn("127.0.16.25", 7001);
  ConnectionRecorder recorder;
  TCPSvcHandler* handler = nodeConnect("127.0.16.25", 7001, &recorder);
  ASSERT_NE(handler, nullptr);
  int peer = acceptOne(listener);
  ::close(peer);
  EXPECT_TRUE(waitFor([&] { return recorder.state == TransportLayer::STATE_CLOSED; }));
  EXPECT_EQ(recorder.errors.load(), 1);
  EXPECT_EQ(recorder.lastError.load(), 10054);
  EXPECT_EQ(handler->last_error(), 10054u);
  // The recorder lives on this stack: the last release must not call it.
  handler->registerCallBack(nullptr);
  handler->release_ref();
  ::close(listener);
}

// ---- Between two processes ----

TEST_F(TcpHandlerTest, TwoProcessesExchangeARequestAndItsAnswerOverTcp) {
  TempDir peerDir;
  int toPeer[2], fromPeer[2];
  ASSERT_EQ(::pipe(toPeer), 0);
  ASSERT_EQ(::pipe(fromPeer), 0);
  const std::string program = helperPath("tcp_echo_node");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(toPeer[0], 0);
    ::dup2(fromPeer[1], 1);
    ::close(toPeer[1]);
    ::close(fromPeer[0]);
    ::execl(program.c_str(), program.c_str(), peerDir.path().c_str(), "127.0.16.61", "7100", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toPeer[0]);
  ::close(fromPeer[1]);
  FILE* peerOut = ::fdopen(fromPeer[0], "r");
  // The core prints its start-up lines first.
  char line[256] = "";
  bool ready = false;
  while (!ready && std::fgets(line, sizeof line, peerOut) != nullptr) ready = std::string(line) == "ready\n";
  ASSERT_TRUE(ready) << line;

  ASSERT_TRUE(node.start("127.0.16.60", 7100));
  TCPSvcHandler* handler = nodeConnect("127.0.16.61", 7100);
  ASSERT_NE(handler, nullptr);
  ACE_INET_Addr local;
  ASSERT_EQ(handler->getLocalAddress_tl(local), 1);
  EXPECT_STREQ(local.get_host_addr(), "127.0.16.60");  // bound to the node's own address
  EchoLog log;
  EchoCmd* request = newRequest("across", &log);
  ASSERT_EQ(CommandManager::instance()->sendCommand(request, handler, nullptr), 1);
  EXPECT_TRUE(waitFor([&] { return log.responses == 1; }));
  EXPECT_EQ(log.lastAnswerId.load(), request->getRequestID());
  {
    std::lock_guard<std::mutex> g(log.lock);
    EXPECT_EQ(log.lastAnswerPayload, "across");
  }
  request->release();
  handler->release_ref();

  ::close(toPeer[1]);
  std::string rest;
  while (std::fgets(line, sizeof line, peerOut) != nullptr) rest += line;
  std::fclose(peerOut);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(rest.find("answered 1"), std::string::npos) << rest;
}

// ---- Reading every frame of a read event, and the socket options ----

TEST_F(TcpHandlerTest, FramesArrivingInOneWriteAreAllDeliveredInOrderAndACutFrameWaitsForItsRest) {
  ASSERT_TRUE(node.start("127.0.16.70", 7000));
  int listener = listenOn("127.0.16.71", 7001);
  ASSERT_GE(listener, 0);
  FrameOrder order;
  TCPSvcHandler* handler = nodeConnect("127.0.16.71", 7001, &order);
  ASSERT_NE(handler, nullptr);
  int peer = acceptOne(listener);
  ASSERT_GE(peer, 0);

  // Commands and data of every size class, among them bodies larger than
  // the read-ahead buffer and frames that straddle it.
  std::string wire;
  std::vector<std::string> expected;
  const size_t sizes[] = {1, 7, 100, 5000, 40000, 102400, 3, 32768, 65536, 9};
  for (unsigned i = 0; i < 30; ++i) {
    const size_t size = sizes[i % 10];
    if (i % 4 == 1) {
      EchoCmd cmd(std::string(size % 900, static_cast<char>('a' + i % 26)), nullptr, Command::TYPE_ONEWAY);
      const std::string body = encodedCommand(cmd);
      wire += frameHead(1, static_cast<uint32_t>(body.size())) + body;
      expected.push_back("C" + cmd.payload());
    } else {
      std::string data(size, '\0');
      for (size_t k = 0; k < size; ++k) data[k] = static_cast<char>((k * 13 + i) & 0xFF);
      wire += frameHead(2, static_cast<uint32_t>(size)) + data;
      expected.push_back("D" + data);
    }
  }
  ASSERT_TRUE(writeAll(peer, wire));
  ASSERT_TRUE(waitFor([&] { return order.frames().size() == expected.size(); }));
  EXPECT_TRUE(order.frames() == expected);

  // A frame cut anywhere (in its head, in its body) waits for its rest; the
  // whole frames before the cut are delivered at once.
  const std::string whole = frameHead(2, 5) + "fives";
  const std::string after = frameHead(2, 3) + "abc";
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    const size_t before = order.frames().size();
    ASSERT_TRUE(writeAll(peer, after + whole.substr(0, cut)));
    ASSERT_TRUE(waitFor([&] { return order.frames().size() == before + 1; })) << cut;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(order.frames().size(), before + 1) << cut;
    ASSERT_TRUE(writeAll(peer, whole.substr(cut)));
    ASSERT_TRUE(waitFor([&] { return order.frames().size() == before + 2; })) << cut;
    EXPECT_EQ(order.frames().back(), "Dfives") << cut;
  }
  EXPECT_EQ(handler->getConState(), TransportLayer::STATE_CONNECTED);

  handler->registerCallBack(nullptr);
  handler->release_ref();
  ::close(peer);
  ::close(listener);
}

TEST_F(TcpHandlerTest, FramesQueuedTogetherGoOutInOrderInFewWrites) {
  ASSERT_TRUE(node.start("127.0.16.72", 7000));
  int listener = listenOn("127.0.16.73", 7001);
  ASSERT_GE(listener, 0);
  TCPSvcHandler* handler = nodeConnect("127.0.16.73", 7001);
  ASSERT_NE(handler, nullptr);
  int peer = acceptOne(listener);
  ASSERT_GE(peer, 0);

  // Queued from many threads at once, small frames pile up behind the one
  // being written: each thread's frames still arrive in its own order.
  const int kThreads = 4;
  const int kFrames = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kFrames; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d:%04d", t, i);
        // The queue shares the block's data: every frame has its own.
        ACE_Message_Block* mb = new ACE_Message_Block(std::strlen(text));
        mb->copy(text, std::strlen(text));
        while (handler->sendData_tl(mb, nullptr) != 1) std::this_thread::yield();
        mb->release();
      }
    });
  }
  for (std::thread& s : senders) s.join();

  std::vector<int> next(kThreads, 0);
  int frames = 0;
  while (frames < kThreads * kFrames) {
    std::string head, body;
    ASSERT_TRUE(readExactly(peer, 7, head));
    ASSERT_EQ(head.substr(0, 3), std::string("\x6E\x02\x64", 3));
    const uint32_t length = static_cast<uint8_t>(head[3]) | static_cast<uint8_t>(head[4]) << 8;
    ASSERT_TRUE(readExactly(peer, length, body));
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(body.c_str(), "%d:%d", &t, &i), 2) << body;
    ASSERT_TRUE(t >= 0 && t < kThreads) << body;
    EXPECT_EQ(i, next[t]) << body;
    next[t] = i + 1;
    ++frames;
  }
  handler->release_ref();
  ::close(peer);
  ::close(listener);
}

TEST_F(TcpHandlerTest, ConnectedAndAcceptedConnectionsRunWithoutNagle) {
  ASSERT_TRUE(node.start("127.0.16.74", 7000));
  int listener = listenOn("127.0.16.75", 7001);
  ASSERT_GE(listener, 0);
  TCPSvcHandler* outgoing = nodeConnect("127.0.16.75", 7001);
  ASSERT_NE(outgoing, nullptr);
  EXPECT_EQ(socketOption(outgoing->get_handle(), IPPROTO_TCP, TCP_NODELAY), 1);
  int peer = acceptOne(listener);

  // A connection the node's acceptor made: once it has answered a request,
  // it is the descriptor of this process whose peer is our client socket.
  int client = zvtest::connectTo("127.0.16.74", 7000, "127.0.16.75");
  ASSERT_GE(client, 0);
  ASSERT_TRUE(echoOverPlainSocket(client, 5));
  int accepted = -1;
  sockaddr_in mine;
  socklen_t len = sizeof mine;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len), 0);
  for (int fd = 3; fd < 1024 && accepted < 0; ++fd) {
    sockaddr_in other;
    socklen_t olen = sizeof other;
    if (fd == client || ::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &olen) != 0) continue;
    if (other.sin_port == mine.sin_port && other.sin_addr.s_addr == mine.sin_addr.s_addr) accepted = fd;
  }
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(socketOption(accepted, IPPROTO_TCP, TCP_NODELAY), 1);
  // A plain socket of ours, for contrast: the option is not the default.
  EXPECT_EQ(socketOption(client, IPPROTO_TCP, TCP_NODELAY), 0);

  ::close(client);
  outgoing->release_ref();
  ::close(peer);
  ::close(listener);
}
