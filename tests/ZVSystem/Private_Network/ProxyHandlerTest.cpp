/*
 * Tests for the tunnel that reaches a TCP target through an HTTP proxy with a CONNECT request. One
 * group plays the proxy with a plain socket: start() opens a tunnel and reads its first request,
 * then the test hands reply bytes straight to the tunnel with feed() or writes them to the socket,
 * and checks the proxy state, the connection state and what the tunnel sent back. The second group
 * runs Squid or Tinyproxy between two nodes and sends echo commands through. Waits that depend on
 * time run on the core's clock, which the tests move with advanceClock(), while poll() and
 * usleep() run on real time. A tunnel handed to a test carries a reference the test has to drop.
 */
#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NTLMManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProxyHandler.h"
#include "Private_Network/TCPPackage.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/ErrorCode.h"
#include "common/EchoNodeProcess.h"
#include "common/HttpProxy.h"
#include "common/LogCapture.h"
#include "common/PlainSocket.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using zvtest::waitFor;

namespace {

Proto_Addr protoAddr(const char* ip, unsigned short tcpPort) {
  Proto_Addr a;
  a.setTCPAddr(ACE_INET_Addr(tcpPort, ip, AF_INET));
  return a;
}

// Calls the tunnel's reader directly, without the socket, so a test decides where a reply is cut
// into pieces. The result is handle_data()'s own: 0 when the piece was taken, -1 when the reply
// was refused. The block lives on the stack and is gone when this returns.
int feed(ProxyHandler* tunnel, const std::string& piece) {
  ACE_Message_Block block(piece.size() + 1);
  block.copy(piece.data(), piece.size());
  return tunnel->handle_data(&block, nullptr, nullptr);
}

// What the peer wrote up to and including the first empty line, within ms.
std::string readRequest(int fd, int ms = 10000) {
  // Reads one byte at a time so that nothing after the empty line is taken from the socket; a
  // following request stays there for the next call. The wait starts anew for each byte. On a
  // time-out or a closed stream the result is what came so far, possibly empty.
  std::string got;
  while (got.find("\r\n\r\n") == std::string::npos) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) break;
    char c;
    if (::recv(fd, &c, 1, 0) != 1) break;
    got += c;
  }
  return got;
}

// True when the peer closes the stream within ms.
bool closedByPeer(int fd, int ms = 10000) {
  // Bytes still in the stream are read and dropped, since the end shows only after them. A recv()
  // error such as a reset counts as closed too, and the wait starts anew after each read.
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    char buf[4096];
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
  }
}

// The header value after "Proxy-Authorization: NTLM " up to its line end.
std::string ntlmToken(const std::string& request) {
  const std::string key = "Proxy-Authorization: NTLM ";
  size_t at = request.find(key);
  if (at == std::string::npos) return std::string();
  // An empty result means the header is absent, which is how the tests tell that no NTLM request
  // went out. Should the line end be missing, substr() runs to the end of the text.
  at += key.size();
  return request.substr(at, request.find("\r\n", at) - at);
}

std::string decode64(const std::string& text) {
  // Four characters give at most three bytes, so a buffer as long as the text is large enough. 44
  // characters ending in one '=' become 32 bytes. A result of zero or less gives an empty string.
  std::string out(text.size(), '\0');
  int n = NTLMManager::base64Decode(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()),
                                    text.data(), static_cast<int>(text.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string encode64(const std::string& bytes) {
  std::string out(static_cast<size_t>(NTLMManager::base64EncodedLength(static_cast<int>(bytes.size()))), '\0');
  NTLMManager::base64Encode(&out[0], reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
  return out;
}

// A CHALLENGE message of 32 bytes with the server challenge 0123456789abcdef.
std::string challengeMessage() {
  // The lengths are passed explicitly because the strings contain zero bytes, at which a plain
  // literal would end. The parts are an 8-byte signature, the message type 2 with its low byte
  // first, 12 zero bytes and the 8-byte challenge at offset 24: 8 + 4 + 12 + 8 = 32.
  std::string m("NTLMSSP\0", 8);
  m += std::string("\x02\x00\x00\x00", 4);
  m += std::string(12, '\0');
  m += zvtest::unhex("0123456789abcdef");
  return m;
}

// The address the fake proxy is asked for. It appears in the CONNECT request and in the log, but
// the fake proxy never connects to it.
const char kTarget[] = "127.0.25.250";
const unsigned short kTargetPort = 8000;

// The node of the test's process, a plain socket playing the proxy, and a
// tunnel started toward it; slot gives each test its own two addresses.
class ProxyHandlerFakeProxy : public ::testing::Test {
 protected:
  // Slot n takes 127.0.25.(10 + 2n) for the node and the next address for the proxy, so slot 3 has
  // .16 and .17. A new test needs a slot no other test uses, or the two would share addresses.
  void start(int slot, const std::string& proxyUser = "", const std::string& proxyPassword = "") {
    std::snprintf(nodeIp, sizeof nodeIp, "127.0.25.%d", 10 + 2 * slot);
    std::snprintf(proxyIp, sizeof proxyIp, "127.0.25.%d", 11 + 2 * slot);
    // The listener must stand before the tunnel is created, or the connect would be refused.
    listener = zvtest::listenOn(proxyIp, kProxyPort);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(node.start(nodeIp, 25000));
    ACE_INET_Addr to(kTargetPort, kTarget, AF_INET);
    Proto_Addr proxy = protoAddr(proxyIp, kProxyPort);
    TransportLayer* out = nullptr;
    // Called without waiting, so it returns while the handshake is still open. A waiting call
    // would block here, because this same thread has yet to accept the connection and play the
    // proxy.
    ASSERT_EQ(NetworkUtil::createTCPProxyConnection(rs, to, out, proxy, proxyUser, proxyPassword, false, 60), 0);
    tunnel = static_cast<ProxyHandler*>(out);
    ASSERT_NE(tunnel, nullptr);
    EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_CONNECTING);
    fd = zvtest::acceptOne(listener);
    ASSERT_GE(fd, 0);
    // Takes the first request off the socket, so that a later readRequest(fd) sees only what the
    // tunnel sends in answer to a reply. getRequestText() ends after the last header line; the
    // extra line end here is the empty line that closes the request.
    ASSERT_EQ(readRequest(fd), tunnel->getRequestText() + "\r\n");
  }
  void TearDown() override {
    // The tunnel goes before the node stops. A test that closes fd or listener itself sets it to
    // -1, so that the number, which the system may have given out again, is not closed twice.
    if (tunnel != nullptr) tunnel->release_ref();
    if (fd >= 0) ::close(fd);
    if (listener >= 0) ::close(listener);
    node.stop();
  }
  // Null when the tunnel has no proxy connection: getCarrier_tl() then returns the tunnel itself,
  // which is no TCPSvcHandler. Tests check for null before using the result.
  TCPSvcHandler* proxyConnection() { return dynamic_cast<TCPSvcHandler*>(tunnel->getCarrier_tl()); }

  static constexpr unsigned short kProxyPort = 3128;
  zvtest::TcpNode node;
  std::vector<Proto_Addr> rs;
  char nodeIp[32] = "";
  char proxyIp[32] = "";
  int listener = -1;
  int fd = -1;
  ProxyHandler* tunnel = nullptr;
};

// Left without its closing empty line so that tests can add headers such as Content-Length before
// ending the reply.
const char kBasic407[] =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"zv\"\r\n";

}  // namespace

// Pins the request byte for byte. The text stops before the empty line because the answers to a
// 407 append their authorization headers to the same text. The remote address of a tunnel is the
// target, not the proxy.
TEST(ProxyHandlerRequest, ConnectRequestForATarget) {
  std::vector<Proto_Addr> rs;
  ProxyHandler* tunnel = new ProxyHandler(rs);
  Proto_Addr target = protoAddr("10.1.2.3", 8000);
  Proto_Addr proxy = protoAddr("127.0.25.1", 3128);
  std::string user, password;
  EXPECT_EQ(tunnel->setProxyInfo(target, proxy, user, password), 0);
  EXPECT_EQ(tunnel->getRequestText() + "\r\n",
            "CONNECT 10.1.2.3:8000 HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Content-Type: text/html\r\n"
            "Content-length: 0\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Host: 10.1.2.3:8000\r\n"
            "\r\n");
  EXPECT_EQ(tunnel->getTLType(), TransportLayer::TYPE_TCP);
  EXPECT_STREQ(tunnel->getInstanceName(), "proxy");
  ACE_INET_Addr remote;
  EXPECT_EQ(tunnel->getRemoteAddress_tl(remote), 1);
  EXPECT_EQ(remote, ACE_INET_Addr(8000, "10.1.2.3", AF_INET));
  tunnel->release_ref();
}

TEST(ProxyHandlerRequest, WithoutAConnectionSendsFail) {
  std::vector<Proto_Addr> rs;
  ProxyHandler* tunnel = new ProxyHandler(rs);
  ACE_Message_Block block(8);
  block.copy("abcd", 4);
  // The last error is cleared before each send, so that the second check cannot be met by the
  // error the first send left behind.
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(tunnel->sendData_tl(&block, nullptr), -1);
  EXPECT_TRUE(zvtest::lastErrorIs(ErrorCode::TYPE_NETWORK, 20));
  CmdTest* command = new CmdTest();
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(tunnel->sendData_tl(command, nullptr), -1);
  EXPECT_TRUE(zvtest::lastErrorIs(ErrorCode::TYPE_NETWORK, 20));
  // A failed send leaves the caller's reference in place, so the test still has to drop it.
  command->release();
  ACE_INET_Addr local;
  EXPECT_EQ(tunnel->getLocalAddress_tl(local), -1);
  // Without a connection the tunnel is its own carrier, and closing it still succeeds.
  EXPECT_EQ(tunnel->getCarrier_tl(), tunnel);
  EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_NOT_CONNECTED);
  EXPECT_EQ(tunnel->close_tl(), 0);
  tunnel->release_ref();
}

// The lines go to the log at debug priority (they once went to standard
// output, one per reference taken or dropped); the normal log gets their
// count every 10 s.
TEST(ProxyHandlerRequest, ACountOfZeroDestroysTheTunnel) {
  std::vector<Proto_Addr> rs;
  ProxyHandler* tunnel = new ProxyHandler(rs);
  // The id is read first because the tunnel no longer exists when the expected text is built.
  const int id = static_cast<int>(tunnel->getID());
  testing::internal::CaptureStdout();
  std::string logged;
  {
    zvtest::LogCapture log;
    // A new tunnel has a count of 1. addref() makes it 2, the first release 1 and the second 0,
    // which deletes it; the four log lines must appear in just that order with nothing between
    // them.
    tunnel->addref();
    EXPECT_EQ(tunnel->referenceCount(), 2u);
    tunnel->release_ref();
    tunnel->release_ref();
    logged = log.text();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  char expected[160];
  std::snprintf(expected, sizeof expected, "countid:%d,addref\ncountid:%d,releaseref\ncountid:%d,releaseref\ncountid:%d,delete\n",
                id, id, id, id);
  EXPECT_NE(logged.find(expected), std::string::npos) << logged;
}

TEST(ProxyHandlerRequest, CountLinesAreDebugAndTheirCountComesEveryTenSeconds) {
  std::vector<Proto_Addr> rs;
  zvtest::LogCapture log;
  const u_long mask = ACE_LOG_MSG->priority_mask(ACE_Log_Msg::PROCESS);
  // The mask is set for the whole process, so it is put back before the checks; otherwise later
  // tests would run without debug lines.
  ACE_LOG_MSG->priority_mask(mask & ~static_cast<u_long>(LM_DEBUG), ACE_Log_Msg::PROCESS);
  for (int i = 0; i < 50; ++i) (new ProxyHandler(rs))->release_ref();
  // The clock is moved a whole interval on, and one more tunnel then comes and goes, so that there
  // is activity after the interval has ended. The 50 tunnels before it must leave no line of their
  // own in the log.
  zv::platform::advanceClock(ProxyHandler::COUNT_LOG_INTERVAL_MS);
  (new ProxyHandler(rs))->release_ref();
  ACE_LOG_MSG->priority_mask(mask, ACE_Log_Msg::PROCESS);
  EXPECT_EQ(log.text().find("countid:"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("countid lines in the last 10 s\n"), std::string::npos) << log.text();
}

// ---- The reply reader, fed piece by piece ----

TEST_F(ProxyHandlerFakeProxy, EmptyLineSplitOverTwoPiecesOpensTheTunnel) {
  start(0);
  // The piece ends inside the closing "\r\n\r\n", so the reader has to remember the three
  // characters it has seen across calls. Looking for the empty line within one piece alone would
  // never open this tunnel.
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 200 Connection established\r\n\r"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_CONNECTING);
  EXPECT_EQ(feed(tunnel, "\n"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_OPEN);
  EXPECT_EQ(tunnel->getHttpStatus(), 200);
  EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_CONNECTED);
  ASSERT_NE(proxyConnection(), nullptr);
  // Once open, the connection's bytes are read as command frames instead of as an HTTP reply.
  EXPECT_TRUE(proxyConnection()->isFramed());
}

TEST_F(ProxyHandlerFakeProxy, BodyCountedInPiecesBeforeTheReplyIsProcessed) {
  start(1, "alice", "secret");
  EXPECT_EQ(feed(tunnel, std::string(kBasic407) + "Content-Length: 50\r\n\r\n"), 0);
  // 20 of the 50 announced bytes leave the reply incomplete and the state unchanged; the next 30
  // complete it, and only then are the credentials sent.
  EXPECT_EQ(feed(tunnel, std::string(20, 'x')), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_CONNECTING);
  EXPECT_EQ(feed(tunnel, std::string(30, 'y')), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_BASIC_SENT);
  // The token is the base64 form of user:password, added to the unchanged CONNECT text.
  EXPECT_EQ(readRequest(fd), tunnel->getRequestText() + "Proxy-authorization: Basic YWxpY2U6c2VjcmV0\r\n\r\n");
}

TEST_F(ProxyHandlerFakeProxy, ContentLengthWithoutTheSpaceReadsFromTheSecondDigit) {
  start(2, "alice", "secret");
  // "50" right after the colon: the 5 is skipped, the length is 0.
  EXPECT_EQ(feed(tunnel, std::string(kBasic407) + "Content-Length:50\r\n\r\n"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_BASIC_SENT);
}

TEST_F(ProxyHandlerFakeProxy, MoreBodyThanAnnouncedIsRefused) {
  start(3, "alice", "secret");
  // Ten bytes follow where five were announced. The reply is refused before it is processed, which
  // is why the state has not moved and the status is still 0.
  EXPECT_EQ(feed(tunnel, std::string(kBasic407) + "Content-Length: 5\r\n\r\n0123456789"), -1);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_CONNECTING);
  EXPECT_EQ(tunnel->getHttpStatus(), 0);
}

TEST_F(ProxyHandlerFakeProxy, AnHttp10StatusLineIsNotRecognised) {
  start(4);
  // handle_data() returns 0 here although the tunnel fails: the bytes were taken, and the outcome
  // shows in the state. The status stays 0 because the number is not read from a line that does
  // not begin as expected.
  EXPECT_EQ(feed(tunnel, "HTTP/1.0 200 Connection established\r\n\r\n"), 0);
  EXPECT_EQ(tunnel->getHttpStatus(), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_FAILED);
  // A failed tunnel counts as closed (this once pinned connection state 0,
  // which left a waiting caller waiting its whole minute).
  EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_CLOSED);
  ASSERT_NE(proxyConnection(), nullptr);
  EXPECT_FALSE(proxyConnection()->isFramed());
}

TEST_F(ProxyHandlerFakeProxy, OtherStatusFailsAndLeavesTheConnectionOpen) {
  start(5);
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 403 Forbidden\r\nContent-Length: 3\r\n\r\nno!"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_FAILED);
  EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_CLOSED);
  EXPECT_EQ(tunnel->getHttpStatus(), 403);
  // The tunnel has failed, but its connection is neither gone nor closing; ending it is left to
  // whoever holds the tunnel.
  ASSERT_NE(proxyConnection(), nullptr);
  EXPECT_FALSE(proxyConnection()->isClosing());
}

// A Content-Length that is negative or no number fails the reply at once,
// instead of waiting for about 4 GB of body or reading none.
TEST_F(ProxyHandlerFakeProxy, ABadContentLengthFailsTheTunnel) {
  start(19, "alice", "secret");
  struct Case {
    const char* value;
    bool fails;
  } cases[] = {{" -1", true}, {" abc", true}, {" ", true}, {" 0", false}};
  // The values carry their own leading space because the reader skips one character after the
  // colon. The last case shows that a real 0 is not taken for a missing number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ProxyHandler* fresh = nullptr;
    // The first round uses the tunnel from start(), which has a connection; the following rounds
    // use bare tunnels without one, as the reader needs none to refuse a reply.
    if (c.fails) {
      EXPECT_EQ(feed(tunnel, std::string("HTTP/1.1 407 x\r\nContent-Length:") + c.value + "\r\n\r\n"), -1);
      EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_FAILED);
      EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_CLOSED);
      // Nothing more is read as part of that reply.
      EXPECT_EQ(feed(tunnel, "HTTP/1.1 200 OK\r\n\r\n"), 0);
      EXPECT_NE(tunnel->getProxyState(), ProxyHandler::PROXY_OPEN);
    } else {
      std::vector<Proto_Addr> none;
      fresh = new ProxyHandler(none);
      EXPECT_EQ(feed(fresh, std::string("HTTP/1.1 200 OK\r\nContent-Length:") + c.value + "\r\n\r\n"), 0);
      EXPECT_EQ(fresh->getProxyState(), ProxyHandler::PROXY_OPEN);
      fresh->release_ref();
    }
    // The next case on a tunnel of its own.
    tunnel->release_ref();
    std::vector<Proto_Addr> none;
    // Also after the last round a tunnel is left in place, because TearDown() releases whatever
    // this member holds.
    tunnel = new ProxyHandler(none);
  }
}

// The far end may write as soon as the tunnel stands: its first frame can
// come in the same read as the proxy's 200.
TEST_F(ProxyHandlerFakeProxy, FramesInTheReadOfTheProxysAnswerReachTheUser) {
  start(20);
  struct Commands : TransportLayerCallBack {
    int handle_data(ACE_Message_Block*, TransportLayer*, ACE_INET_Addr*) override { return 0; }
    int handle_command(Command* command, TransportLayer*, ACE_INET_Addr*) override {
      // Runs on a network thread. The id is stored before the atomic count goes up, so a test that
      // has seen the count reach 2 can read both ids without a lock.
      ids.push_back(command->getRequestID());
      ++count;
      return 1;
    }
    const char* getInstanceName() override { return "Commands"; }
    int close(TransportLayer*) override { return 1; }
    void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) override {}
    int do_error(TransportLayer*, ErrorCode) override { return 1; }
    std::vector<uint32_t> ids;
    std::atomic<int> count{0};
  } user;
  tunnel->registerCallBack(&user);
  auto frame = [](uint32_t id) {
    CmdTest command;
    command.setType(Command::TYPE_ONEWAY);
    command.setRequestID(id);
    ACE_Message_Block* chain = TCPPackage::encodeCommandFrame(&command);
    std::string bytes;
    // An encoded frame may be spread over several linked blocks, so the bytes are gathered along
    // cont(). Releasing the first block frees the whole chain.
    for (ACE_Message_Block* b = chain; b != nullptr; b = b->cont()) bytes.append(b->rd_ptr(), b->length());
    if (chain != nullptr) chain->release();
    return bytes;
  };
  // Reply and frame go out in one write so that they can arrive in one read. Bytes after the empty
  // line must then pass from the reply reader to the frame reader; dropping them would lose
  // command 71.
  ASSERT_TRUE(zvtest::writeAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n" + frame(71)));
  EXPECT_TRUE(waitFor([&] { return user.count.load() == 1; }, 5000));
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_OPEN);
  ASSERT_TRUE(zvtest::writeAll(fd, frame(72)));
  EXPECT_TRUE(waitFor([&] { return user.count.load() == 2; }, 5000));
  // The callback object is on this test's stack and ends before TearDown() releases the tunnel, so
  // it has to be unregistered first.
  tunnel->registerCallBack(nullptr);
  EXPECT_EQ(user.ids, (std::vector<uint32_t>{71, 72}));
}

// A refusal ends a waiting caller's wait at once, and a tunnel whose proxy
// connection ends after it opened counts as closed.
TEST_F(ProxyHandlerFakeProxy, TunnelStatesFollowTheProxyConnection) {
  start(21);
  ACE_INET_Addr to(kTargetPort, kTarget, AF_INET);
  Proto_Addr proxy = protoAddr(proxyIp, kProxyPort);
  std::thread answer([&] {
    int second = zvtest::acceptOne(listener);
    readRequest(second);
    zvtest::writeAll(second, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    // Keeps the connection open until the tunnel ends it or 2 s pass, so that it is the 403 and
    // not a hang-up that ends the wait.
    readRequest(second, 2000);
    ::close(second);
  });
  std::atomic<bool> done{false};
  int rc = 0;
  TransportLayer* out = nullptr;
  std::thread waiter([&] {
    rc = NetworkUtil::createTCPProxyConnection(rs, to, out, proxy, "", "", true, 60);
    done = true;
  });
  // The clock stands: only the refusal can end the wait.
  EXPECT_TRUE(waitFor([&] { return done.load(); }, 5000));
  // Used when the check above has failed: moving the clock past the 60 s limit frees the waiter,
  // so that join() does not hang the test run.
  if (!done) zv::platform::advanceClock(61000);
  waiter.join();
  answer.join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, nullptr);

  // The second half uses the tunnel from start(), which has had no reply yet.
  ASSERT_TRUE(zvtest::writeAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n"));
  ASSERT_TRUE(waitFor([&] { return tunnel->getConState() == TransportLayer::STATE_CONNECTED; }));
  // A close that comes with no error report (here the connection's own).
  ASSERT_NE(proxyConnection(), nullptr);
  proxyConnection()->close_tl();
  EXPECT_TRUE(waitFor([&] { return tunnel->getConState() == TransportLayer::STATE_CLOSED; }, 5000));
}

// Credentials go out once per proxy connection: a second 407 on the same
// connection is a refusal, not a reason to send them again.
TEST_F(ProxyHandlerFakeProxy, ASecond407OnTheSameConnectionFailsTheTunnel) {
  start(22, "alice", "secret");
  EXPECT_EQ(feed(tunnel, std::string(kBasic407) + "Content-Length: 0\r\n\r\n"), 0);
  EXPECT_EQ(readRequest(fd), tunnel->getRequestText() + "Proxy-authorization: Basic YWxpY2U6c2VjcmV0\r\n\r\n");
  EXPECT_EQ(feed(tunnel, std::string(kBasic407) + "Content-Length: 0\r\n\r\n"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_FAILED);
  EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_CLOSED);
  // A quiet socket for 200 ms shows that the credentials were not sent a second time.
  pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0);
}

// A proxy that answers every request with a Basic 407 and
// "Proxy-Connection: close": the tunnel reconnects at once the first time,
// then after 1, 2, 4, 8 ... s, with the credentials once per connection.
TEST_F(ProxyHandlerFakeProxy, AProxyThatAlwaysClosesIsReconnectedToWithBackOff) {
  start(23, "alice", "secret");
  const std::string refusal =
      std::string(kBasic407) + "Proxy-Connection: close\r\nContent-Length: 0\r\n\r\n";
  const size_t kMaxConnections = 200;  // the fake proxy's bound
  std::mutex lock;
  // Both lists begin with the connection start() made, whose request has already been read. Index
  // 0 is therefore the request without credentials, and index 1 the first reconnect.
  std::vector<uint64_t> acceptedAt{zv::platform::monotonicMs()};
  std::vector<std::string> requests{tunnel->getRequestText() + "\r\n"};
  std::atomic<bool> stop{false};
  // Between an accept and the answer: the clock must not run on meanwhile,
  // or the connect's own time-out (15 s) could end a connect still
  // completing on a busy machine.
  std::atomic<bool> busy{false};
  std::thread proxy([&] {
    zvtest::writeAll(fd, refusal);
    while (!stop) {
      {
        std::lock_guard<std::mutex> g(lock);
        if (acceptedAt.size() >= kMaxConnections) break;
      }
      // The short real-time wait lets the thread notice stop soon after it is set.
      pollfd p = {listener, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      busy = true;
      int conn = zvtest::acceptOne(listener, 1000);
      if (conn < 0) {
        busy = false;
        continue;
      }
      const uint64_t at = zv::platform::monotonicMs();
      const std::string request = readRequest(conn, 2000);
      {
        std::lock_guard<std::mutex> g(lock);
        acceptedAt.push_back(at);
        requests.push_back(request);
      }
      zvtest::writeAll(conn, refusal);
      // Waits for the tunnel to close its side first, as the announced close asks of it, before
      // the fake proxy closes.
      closedByPeer(conn, 2000);
      ::close(conn);
      busy = false;
    }
  });
  // 24 s on the core's clock, a quarter second at a time.
  for (int step = 0; step < 96; ++step) {
    // 96 steps of 250 ms make 24 s. Small steps keep the recorded times close to the moments the
    // reconnects fall due; one big jump would blur the gaps between them. The real pause gives the
    // network threads time to act on each step.
    zv::platform::advanceClock(250);
    ::usleep(10000);
    waitFor([&] { return !busy.load(); }, 10000);
  }
  stop = true;
  proxy.join();

  std::lock_guard<std::mutex> g(lock);
  // Connections begin at 0, 0, 1, 3, 7 and 15 s; the next would be at 31 s.
  EXPECT_LE(acceptedAt.size(), 6u) << "connections in 24 s: " << acceptedAt.size();
  // The lower bound leaves room for a slow machine, where reconnects come later than they fall
  // due.
  EXPECT_GE(acceptedAt.size(), 4u);
  // Starts at 2 because the first reconnect has no delay. The required gap doubles each time: with
  // a first delay of 1 s, index 2 needs 1 s, index 3 needs 2 s and index 5 needs 8 s.
  for (size_t i = 2; i < acceptedAt.size(); ++i) {
    EXPECT_GE(acceptedAt[i] - acceptedAt[i - 1], ProxyHandler::RECONNECT_FIRST_DELAY_MS << (i - 2)) << i;
  }
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i], tunnel->getRequestText() + "Proxy-authorization: Basic YWxpY2U6c2VjcmV0\r\n\r\n") << i;
  }
  EXPECT_EQ(tunnel->connectionCount(), static_cast<unsigned int>(acceptedAt.size()));
}

TEST_F(ProxyHandlerFakeProxy, BothSchemesOfferedAreAnsweredWithNtlm) {
  start(6, "bob", "Password");
  EXPECT_EQ(feed(tunnel,
                 "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"zv\"\r\n"
                 "Proxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"),
            0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_NEGOTIATE_SENT);
  const std::string negotiate = readRequest(fd);
  const std::string token = ntlmToken(negotiate);
  // 32 bytes in base64 take 44 characters, the last one being padding.
  ASSERT_EQ(token.size(), 44u);
  EXPECT_EQ(token.back(), '=');
  EXPECT_EQ(negotiate, tunnel->getRequestText() + "Connection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n" +
                           "Proxy-Authorization: NTLM " + token + "\r\n\r\n");
  EXPECT_EQ(zvtest::hex(decode64(token)), "4e544c4d53535000010000000782080000000000000000000000000000000000");
  // The challenge, with Basic offered again beside it.
  EXPECT_EQ(feed(tunnel,
                 "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"zv\"\r\n"
                 "Proxy-Authenticate: NTLM " +
                     encode64(challengeMessage()) + "\r\nContent-Length: 0\r\n\r\n"),
            0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_AUTHENTICATE_SENT);
  const std::string authenticate = readRequest(fd);
  const std::string message = decode64(ntlmToken(authenticate));
  // A type 3 message. The user name starts at byte 72 with two bytes for each character, low byte
  // first, so "bob" fills bytes 72 to 77 and 48 bytes follow it.
  ASSERT_EQ(message.size(), 126u);
  EXPECT_EQ(message.substr(0, 12), std::string("NTLMSSP\0\x03\0\0\0", 12));
  EXPECT_EQ(message.substr(72, 6), std::string("b\0o\0b\0", 6));
  EXPECT_EQ(authenticate.find("Basic"), std::string::npos);
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 200 Connection established\r\n\r\n"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_OPEN);
}

TEST_F(ProxyHandlerFakeProxy, ProxyConnectionCloseMovesToANewConnection) {
  start(7, "bob", "Password");
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"), 0);
  ASSERT_FALSE(ntlmToken(readRequest(fd)).empty());
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_NEGOTIATE_SENT);
  // Known by its local port, not its address: once closed and freed, the old
  // connection's memory may hold the new one (an optimised build's allocator
  // gives it back at once).
  ACE_INET_Addr first;
  ASSERT_EQ(tunnel->getCarrier_tl()->getLocalAddress_tl(first), 1);
  // The challenge comes with the end of the connection: the exchange starts
  // again with a NEGOTIATE request on a new one, and the old one is closed.
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM " + encode64(challengeMessage()) +
                             "\r\nProxy-Connection: close\r\nContent-Length: 0\r\n\r\n"),
            0);
  ASSERT_NE(tunnel->getCarrier_tl(), nullptr);
  ACE_INET_Addr now;
  ASSERT_EQ(tunnel->getCarrier_tl()->getLocalAddress_tl(now), 1);
  EXPECT_NE(now.get_port_number(), first.get_port_number());
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_NEGOTIATE_SENT);
  EXPECT_TRUE(closedByPeer(fd));
  int second = zvtest::acceptOne(listener);
  ASSERT_GE(second, 0);
  const std::string again = readRequest(second);
  // The length tells the two messages apart: a NEGOTIATE of 32 bytes has 44 characters, while the
  // 126-byte AUTHENTICATE for this user would have 168. The challenge belonged to the closed
  // connection and is not answered on the new one.
  EXPECT_EQ(ntlmToken(again).size(), 44u);
  EXPECT_EQ(again.compare(0, tunnel->getRequestText().size(), tunnel->getRequestText()), 0);
  ::close(second);
}

TEST_F(ProxyHandlerFakeProxy, ProxyConnectionCloseWithoutAnOfferLeavesStateOne) {
  start(8);
  // The reply names no scheme, so there is nothing to answer it with. The tunnel still leaves the
  // closing connection for a new one, and its state stays where it was.
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 407 Denied\r\nProxy-Connection: close\r\nContent-Length: 0\r\n\r\n"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_CONNECTING);
  EXPECT_TRUE(closedByPeer(fd));
  int second = zvtest::acceptOne(listener);
  ASSERT_GE(second, 0);
  // No request is sent on the new connection by this step.
  pollfd p = {second, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0);
  ::close(second);
}

TEST_F(ProxyHandlerFakeProxy, ALongBasicHeaderGoesOutWhole) {
  // 700 characters of credentials: a header under 1024, a request above it.
  const std::string user(350, 'u');
  const std::string password(349, 'p');
  start(9, user, password);
  EXPECT_EQ(feed(tunnel, std::string(kBasic407) + "Content-Length: 0\r\n\r\n"), 0);
  const std::string request = readRequest(fd);
  EXPECT_GT(request.size(), 1024u);
  EXPECT_EQ(request, tunnel->getRequestText() + "Proxy-authorization: Basic " + encode64(user + ":" + password) +
                         "\r\n\r\n");
}

TEST_F(ProxyHandlerFakeProxy, CredentialsBeyondTheLimitsSendNothing) {
  // 1020 + 1 + 4 = 1025 characters of user:password, the length the log line reports. The state
  // still moves to PROXY_BASIC_SENT, so that state alone does not prove that a request went out.
  start(10, std::string(1020, 'u'), "pass");
  zvtest::LogCapture log;
  EXPECT_EQ(feed(tunnel, std::string(kBasic407) + "Content-Length: 0\r\n\r\n"), 0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_BASIC_SENT);
  EXPECT_NE(log.text().find("encode length out range,len:1025"), std::string::npos) << log.text();
  pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0);
}

TEST_F(ProxyHandlerFakeProxy, AnNtlmUserTooLongForTheRecordSendsNoAuthenticate) {
  start(11, std::string(33, 'u'), "Password");
  // The NEGOTIATE request goes out as usual because it carries no user name; the 33-character name
  // matters first when the challenge is answered.
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"), 0);
  ASSERT_FALSE(ntlmToken(readRequest(fd)).empty());
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM " + encode64(challengeMessage()) +
                             "\r\nContent-Length: 0\r\n\r\n"),
            0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_AUTHENTICATE_SENT);
  pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0);
}

TEST_F(ProxyHandlerFakeProxy, AShortChallengeSendsNothing) {
  start(12, "bob", "Password");
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"), 0);
  ASSERT_FALSE(ntlmToken(readRequest(fd)).empty());
  zvtest::LogCapture log;
  // 31 bytes, one fewer than the challenge the other tests use. No answer is written, yet the
  // state moves on as if there had been one.
  EXPECT_EQ(feed(tunnel, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM " + encode64(std::string(31, 'c')) +
                             "\r\nContent-Length: 0\r\n\r\n"),
            0);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_AUTHENTICATE_SENT);
  EXPECT_NE(log.text().find("31"), std::string::npos) << log.text();
  pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0);
}

TEST_F(ProxyHandlerFakeProxy, AnErrorOfTheConnectionFailsTheTunnel) {
  start(13);
  zvtest::LogCapture log;
  // The error is reported by hand, as the connection would do it, so the test needs no real
  // network failure. The log line names the target's address, not the proxy's.
  EXPECT_EQ(tunnel->do_error(proxyConnection(), ErrorCode(ErrorCode::TYPE_ACE, 10054)), 1);
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_FAILED);
  EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_CLOSED);
  EXPECT_NE(log.text().find(std::string("close tl,remote ip ") + kTarget + "\n"), std::string::npos) << log.text();
}

TEST_F(ProxyHandlerFakeProxy, CloseAndTheLastReleaseEndTheProxyConnection) {
  start(14);
  EXPECT_EQ(tunnel->close_tl(), 0);
  // The socket's end shows that close_tl() closes the connection itself, although the test still
  // holds its reference to the tunnel.
  EXPECT_TRUE(closedByPeer(fd));
  ::close(fd);
  fd = -1;

  // A second tunnel, opened and then only released.
  ACE_INET_Addr to(kTargetPort, kTarget, AF_INET);
  Proto_Addr proxy = protoAddr(proxyIp, kProxyPort);
  TransportLayer* out = nullptr;
  ASSERT_EQ(NetworkUtil::createTCPProxyConnection(rs, to, out, proxy, "", "", false, 60), 0);
  int second = zvtest::acceptOne(listener);
  ASSERT_GE(second, 0);
  readRequest(second);
  ASSERT_TRUE(zvtest::writeAll(second, "HTTP/1.1 200 Connection established\r\n\r\n"));
  ASSERT_TRUE(waitFor([&] { return out->getConState() == TransportLayer::STATE_CONNECTED; }));
  // No close_tl() before it: dropping the last reference has to end the proxy connection on its
  // own, or it would stay open with nobody to close it.
  out->release_ref();
  EXPECT_TRUE(closedByPeer(second));
  ::close(second);
}

TEST_F(ProxyHandlerFakeProxy, AWaitedTunnelOpensOnTheProxysAnswer) {
  start(15);
  ACE_INET_Addr to(kTargetPort, kTarget, AF_INET);
  Proto_Addr proxy = protoAddr(proxyIp, kProxyPort);
  // The waiting call below blocks this thread, so the proxy's side needs a thread of its own. Its
  // last read keeps the connection open while the state is checked.
  std::thread answer([&] {
    int second = zvtest::acceptOne(listener);
    readRequest(second);
    zvtest::writeAll(second, "HTTP/1.1 200 Connection established\r\n\r\n");
    readRequest(second, 2000);
    ::close(second);
  });
  TransportLayer* out = nullptr;
  EXPECT_EQ(NetworkUtil::createTCPProxyConnection(rs, to, out, proxy, "", "", true, 60), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->getConState(), TransportLayer::STATE_CONNECTED);
  out->release_ref();
  answer.join();
}

TEST_F(ProxyHandlerFakeProxy, AWaitThatRunsOutGivesNothingBackAndClosesTheConnection) {
  start(16);
  ACE_INET_Addr to(kTargetPort, kTarget, AF_INET);
  Proto_Addr proxy = protoAddr(proxyIp, kProxyPort);
  std::atomic<bool> done{false};
  int rc = 0;
  // A pointer that is not null at the start, so that the check for null further down proves the
  // failed call wrote to it.
  TransportLayer* out = reinterpret_cast<TransportLayer*>(1);
  std::thread waiter([&] {
    rc = NetworkUtil::createTCPProxyConnection(rs, to, out, proxy, "", "", true, 60);
    done = true;
  });
  int second = zvtest::acceptOne(listener);
  ASSERT_GE(second, 0);
  readRequest(second);
  // The proxy stays silent; the clock runs past the minute.
  while (!done) {
    zv::platform::advanceClock(5000);
    ::usleep(2000);
  }
  waiter.join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(closedByPeer(second));
  ::close(second);
}

TEST_F(ProxyHandlerFakeProxy, ADeadProxyEndsTheWaitAtOnce) {
  start(18);
  ::close(listener);
  listener = -1;
  ACE_INET_Addr to(kTargetPort, kTarget, AF_INET);
  Proto_Addr proxy = protoAddr(proxyIp, kProxyPort);
  TransportLayer* out = nullptr;
  // Refused: the tunnel is closed before it opened, so nobody waits the minute.
  EXPECT_EQ(NetworkUtil::createTCPProxyConnection(rs, to, out, proxy, "", "", true, 60), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_ACE);
  // The proxy hanging up during the handshake does the same.
  ::close(fd);
  fd = -1;
  // This is the tunnel from start(), which was still waiting for the proxy's reply when its socket
  // was closed.
  EXPECT_TRUE(waitFor([&] { return tunnel->getConState() == TransportLayer::STATE_CLOSED; }));
  EXPECT_EQ(tunnel->getProxyState(), ProxyHandler::PROXY_FAILED);
}

TEST(ProxyHandlerController, CommandTransportsGoThroughTheConfiguredProxy) {
  const char* proxyIp = "127.0.25.91";
  int listener = zvtest::listenOn(proxyIp, 3128);
  ASSERT_GE(listener, 0);
  zvtest::TcpNode node;
  ASSERT_TRUE(node.start("127.0.25.90", 25000,
                         zvtest::text("PROXYIP", proxyIp) + zvtest::dword("PROXYPORT", 3128) +
                             zvtest::text("PROXYUSER", "alice") + zvtest::text("PROXYPASSWORD", "secret")));
  std::thread answer([&] {
    int conn = zvtest::acceptOne(listener);
    readRequest(conn);
    zvtest::writeAll(conn, std::string(kBasic407) + "Content-Length: 0\r\n\r\n");
    const std::string basic = readRequest(conn);
    // The 200 is sent only when the configured credentials arrive, so the connected state checked
    // below also proves that they were used.
    if (basic.find("Proxy-authorization: Basic YWxpY2U6c2VjcmV0\r\n") != std::string::npos) {
      zvtest::writeAll(conn, "HTTP/1.1 200 Connection established\r\n\r\n");
    }
    closedByPeer(conn);
    ::close(conn);
  });
  std::vector<Proto_Addr> rs;
  ACE_INET_Addr to(kTargetPort, kTarget, AF_INET);
  TransportLayer* transport = node.ctl->getCommandTransportLayer(rs, to, false, true);
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->getConState(), TransportLayer::STATE_CONNECTED);
  // A carrier other than the transport itself shows a tunnel on top of a connection, although the
  // remote address reads as the target.
  EXPECT_NE(transport->getCarrier_tl(), transport);
  ACE_INET_Addr remote;
  transport->getRemoteAddress_tl(remote);
  EXPECT_EQ(remote, to);
  // Released before the join because the proxy thread waits for the connection to end; the other
  // order would hold the test until that wait ran out.
  transport->release_ref();
  answer.join();
  ::close(listener);
}

// ---- Against real proxies ----

namespace {

// An echo test request sent through transport: true when its answer came back.
bool echoThrough(TransportLayer* transport) {
  CmdTest* request = new CmdTest();
  request->setPurpose(CmdTest::PURPOSE_ECHO);
  // A new id for each request, so that the answer can be matched to it.
  request->setRequestID(CommandManager::instance()->increase());
  bool answered = false;
  if (CommandManager::instance()->sendCommand(request, transport, nullptr) != -1) {
    answered = NetworkUtil::waitingCommandResponse(request, 0) == 1 && request->getResponseState() == 2;
  }
  // The request is kept until its response state has been read, and is released whether or not the
  // send worked.
  request->release();
  return answered;
}

class ProxyHandlerRealProxy : public ::testing::Test {
 protected:
  // Node A here on a.x, node B in its own process on b.x, the proxy on p.x.
  void startNodes(const char* a, const char* b) {
    ASSERT_TRUE(peer.start(b, 25100));
    ASSERT_TRUE(node.start(a, 25100));
  }
  TransportLayer* tunnelTo(const char* b, const std::string& user, const std::string& password) {
    ACE_INET_Addr to(25100, b, AF_INET);
    Proto_Addr proxyAddr = protoAddr(proxy.ip(), proxy.port());
    TransportLayer* out = nullptr;
    // Waits for the tunnel to open or fail. A non-null result is open and holds a reference that
    // the caller must release.
    if (NetworkUtil::createTCPProxyConnection(rs, to, out, proxyAddr, user, password, true, 60) != 0) return nullptr;
    return out;
  }
  void TearDown() override { node.stop(); }

  zvtest::HttpProxy proxy;
  zvtest::EchoNodeProcess peer;
  zvtest::TcpNode node;
  std::vector<Proto_Addr> rs;
};

}  // namespace

TEST_F(ProxyHandlerRealProxy, SquidWithBasicCarriesCommandsBothWays) {
  // The password contains a colon, so the proxy must find the name by splitting at the first one.
  ASSERT_TRUE(proxy.startSquid("127.0.25.101", 3128, zvtest::HttpProxy::AUTH_BASIC, "alice", "s3cret:x"));
  startNodes("127.0.25.102", "127.0.25.103");
  TransportLayer* tunnel = tunnelTo("127.0.25.103", "alice", "s3cret:x");
  ASSERT_NE(tunnel, nullptr) << proxy.cacheLog();
  EXPECT_EQ(static_cast<ProxyHandler*>(tunnel)->getProxyState(), ProxyHandler::PROXY_OPEN);
  EXPECT_TRUE(echoThrough(tunnel));
  EXPECT_TRUE(echoThrough(tunnel));
  // Two echoes have passed and there is still one socket to the proxy, so both commands used the
  // same tunnel.
  EXPECT_EQ(zvtest::socketsConnectedTo(proxy.ip(), proxy.port()), 1);
  // Squid writes the access log line for a CONNECT when the tunnel ends, so it has to be closed
  // before the log is searched.
  tunnel->close_tl();
  tunnel->release_ref();
  EXPECT_TRUE(waitFor([&] { return proxy.accessLog().find("CONNECT 127.0.25.103:25100 alice") != std::string::npos; }))
      << proxy.accessLog();
  EXPECT_TRUE(waitFor([&] { return zvtest::socketsConnectedTo(proxy.ip(), proxy.port()) == 0; }));
}

TEST_F(ProxyHandlerRealProxy, SquidWithNtlmCarriesCommandsBothWays) {
  ASSERT_TRUE(proxy.startSquid("127.0.25.111", 3128, zvtest::HttpProxy::AUTH_NTLM));
  startNodes("127.0.25.112", "127.0.25.113");
  TransportLayer* tunnel = tunnelTo("127.0.25.113", "carol", "Password");
  ASSERT_NE(tunnel, nullptr) << proxy.cacheLog() << proxy.accessLog();
  EXPECT_TRUE(echoThrough(tunnel));
  tunnel->close_tl();
  tunnel->release_ref();
  // The proxy takes the name from the AUTHENTICATE message, so finding it in the log shows that
  // the message was readable to real proxy software.
  EXPECT_TRUE(waitFor([&] { return proxy.accessLog().find("CONNECT 127.0.25.113:25100 carol") != std::string::npos; }))
      << proxy.accessLog();
  EXPECT_TRUE(waitFor([&] { return zvtest::socketsConnectedTo(proxy.ip(), proxy.port()) == 0; }));
}

TEST_F(ProxyHandlerRealProxy, SquidOfferingBothSchemesIsAnsweredWithNtlm) {
  ASSERT_TRUE(proxy.startSquid("127.0.25.121", 3128, zvtest::HttpProxy::AUTH_BOTH, "dave", "basic-only"));
  startNodes("127.0.25.122", "127.0.25.123");
  // ntlm_fake_auth takes any response: the Basic password would be refused.
  TransportLayer* tunnel = tunnelTo("127.0.25.123", "dave", "not-the-basic-one");
  ASSERT_NE(tunnel, nullptr) << proxy.accessLog();
  EXPECT_TRUE(echoThrough(tunnel));
  tunnel->close_tl();
  tunnel->release_ref();
}

TEST_F(ProxyHandlerRealProxy, TinyproxysHttp10AnswerFailsTheTunnel) {
  ASSERT_TRUE(proxy.startTinyproxy("127.0.25.131", 8888));
  startNodes("127.0.25.132", "127.0.25.133");
  ACE_INET_Addr to(25100, "127.0.25.133", AF_INET);
  Proto_Addr proxyAddr = protoAddr(proxy.ip(), proxy.port());
  TransportLayer* out = nullptr;
  // Not waited for: a waited call that fails hands back null, and there would be no tunnel whose
  // state and status could be checked.
  ASSERT_EQ(NetworkUtil::createTCPProxyConnection(rs, to, out, proxyAddr, "", "", false, 60), 0);
  ProxyHandler* tunnel = static_cast<ProxyHandler*>(out);
  EXPECT_TRUE(waitFor([&] { return tunnel->getProxyState() == ProxyHandler::PROXY_FAILED; }));
  EXPECT_EQ(tunnel->getHttpStatus(), 0);
  // Closed, not still opening (this once pinned connection state 0).
  EXPECT_EQ(tunnel->getConState(), TransportLayer::STATE_CLOSED);
  tunnel->close_tl();
  tunnel->release_ref();
}
