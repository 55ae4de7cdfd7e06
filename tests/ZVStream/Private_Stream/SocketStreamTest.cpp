// The media socket stream against a scripted origin on 127.0.213.0/24: the
// error branches of read, the quiet accept time-out, the long read that gives
// up on a silent origin, the short watch that never does, the write to a peer
// that stopped reading, and a stop that ends a blocked receive.
#include "Private_Stream/SocketStream.h"

#include "Private_System/ErrorCode.h"
#include "common/HeldClock.h"
#include "common/LogCapture.h"
#include "common/PlainSocket.h"
#include "common/ScriptedOrigin.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using P2P::P2PStream::SocketStream;
using P2P::System::ErrorCode;
using zvtest::ScriptedOrigin;

namespace {

const char* const kOrigin = "127.0.213.1";
const ACE_Time_Value kLong(180, 0);
const ACE_Time_Value kShort(2, 0);

struct ReadResult {
  int result;
  std::string bytes;
  int errType;
  int errCode;
  std::string log;
};

ReadResult readOne(SocketStream& s, int length, ACE_Time_Value timeout) {
  zvtest::LogCapture log;
  ErrorCode::setLastErrorCode(0, 0);
  std::string buf(length, '\0');
  int r = s.read(&buf[0], length, timeout);
  ErrorCode e = ErrorCode::getLastErrorCode();
  return ReadResult{r, r > 0 ? buf.substr(0, r) : "", e.getType(), e.getErrorCode(), log.text()};
}

bool connectTo(SocketStream& s, unsigned short port, const char* ip = kOrigin) {
  return s.connect(ACE_INET_Addr(port, ip, AF_INET), ACE_Time_Value(5, 0)) == 1;
}

// Moves the held clock in steps until the future is ready; false when it
// still is not after maxMs on the seam.
template <typename T>
bool advanceUntil(std::future<T>& f, uint64_t stepMs, uint64_t maxMs) {
  for (uint64_t moved = 0; moved <= maxMs; moved += stepMs) {
    if (f.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) return true;
    zv::platform::advanceClock(stepMs);
  }
  return f.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
}

TEST(SocketStreamTest, ReadOfNoBytesLeavesTheSocketAlone) {
  SocketStream s;
  ASSERT_EQ(-1, s.connect(ACE_INET_Addr(1, kOrigin, AF_INET), ACE_Time_Value(1, 0)));
  ASSERT_EQ(1, s.getStatus());
  ErrorCode::setLastErrorCode(0, 0);
  char c = 'q';
  EXPECT_EQ(0, s.read(&c, 0, kLong));
  EXPECT_EQ(1, s.getStatus());  // a read step would have set 3, a failure 4
  EXPECT_EQ(0, ErrorCode::getLastErrorCode().getErrorCode());

  // A real read on the unconnected socket fails at once instead of waiting
  // out its time-out.
  ReadResult r = readOne(s, 1, kLong);
  EXPECT_EQ(-1, r.result);
  EXPECT_EQ(10038, r.errCode);
  EXPECT_EQ(4, s.getStatus());
}

TEST(SocketStreamTest, ConnectAndListenFailuresCarryTheSystemError) {
  zvtest::LogCapture log;
  SocketStream s;
  EXPECT_EQ(-1, s.connect(ACE_INET_Addr(1, "127.0.213.2", AF_INET), ACE_Time_Value(1, 0)));
  EXPECT_EQ(1, s.getStatus());
  EXPECT_EQ(10, ErrorCode::getLastErrorCode().getType());
  EXPECT_EQ(10061, ErrorCode::getLastErrorCode().getErrorCode());
  EXPECT_NE(std::string::npos, log.text().find("[SocketStream::connect]connect failed! error:10061"));

  zvtest::ListeningSocket taken("127.0.213.2");
  SocketStream second;
  EXPECT_EQ(-1, second.listen(ACE_INET_Addr(taken.port, "127.0.213.2", AF_INET)));
  EXPECT_EQ(10, ErrorCode::getLastErrorCode().getType());
  EXPECT_EQ(EADDRINUSE, ErrorCode::getLastErrorCode().getErrorCode());
  EXPECT_NE(std::string::npos, log.text().find("[SocketStream::listen]open acceptor error:"));
}

TEST(SocketStreamTest, AcceptTimesOutQuietlyAndTakesAConnection) {
  SocketStream listener;
  const unsigned short port = 21301;
  ASSERT_EQ(1, listener.listen(ACE_INET_Addr(port, "127.0.213.3", AF_INET)));
  {
    zvtest::LogCapture log;
    EXPECT_EQ(nullptr, listener.accept());
    EXPECT_EQ("", log.text());
    EXPECT_EQ(3, listener.getStatus());
  }
  int player = zvtest::connectTo("127.0.213.3", port, "127.0.213.4");
  ASSERT_GE(player, 0);
  SocketStream* accepted = nullptr;
  for (int i = 0; i < 100 && accepted == nullptr; ++i) accepted = listener.accept();
  ASSERT_NE(nullptr, accepted);
  char text[32];
  accepted->peerAddress().get_host_addr(text, sizeof text);
  EXPECT_STREQ("127.0.213.4", text);
  EXPECT_EQ(3, accepted->getStatus());
  EXPECT_TRUE(zvtest::writeAll(player, "hi"));
  char buf[2];
  EXPECT_EQ(2, accepted->read(buf, 2, kShort));
  delete accepted;
  ::close(player);
}

// Errors a loopback origin cannot produce are injected into the receive step;
// the origin's byte then shows whether the read went on.
TEST(SocketStreamTest, ReadErrorsTakeTheirBranches) {
  struct Case {
    int err;
    int result;
    int errCode;
    const char* logged;  // nullptr: nothing logged
  } cases[] = {
      {ETIME, 1, 121, nullptr},
      {ETIMEDOUT, -1, 10060, "[SocketStream::read] message: "},
      {ECONNRESET, -1, 10054, "[SocketStream::read] message: "},
      {EPIPE, -1, 10054, "[SocketStream::read] message: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedOrigin origin(kOrigin, {ScriptedOrigin::send("x"), ScriptedOrigin::hold()});
    SocketStream s;
    ASSERT_TRUE(connectTo(s, origin.port()));
    SocketStream::failNextReceives(c.err, 1);
    ReadResult r = readOne(s, 1, kShort);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(10, r.errType);
    EXPECT_EQ(c.errCode, r.errCode);
    if (c.logged == nullptr) {
      EXPECT_EQ("", r.log);
      EXPECT_EQ("x", r.bytes);
      EXPECT_EQ(3, s.getStatus());
    } else {
      EXPECT_NE(std::string::npos, r.log.find(c.logged)) << r.log;
      EXPECT_EQ(4, s.getStatus());
      EXPECT_EQ(ACE_INVALID_HANDLE, s.handle());
    }
  }
}

TEST(SocketStreamTest, WouldBlockSleepsASecondOnTheClockAndGoesOn) {
  zvtest::HeldClock held;
  ScriptedOrigin origin(kOrigin, {ScriptedOrigin::send("y"), ScriptedOrigin::hold()});
  SocketStream s;
  ASSERT_TRUE(connectTo(s, origin.port()));
  SocketStream::failNextReceives(EAGAIN, 1);
  auto f = std::async(std::launch::async, [&] { return readOne(s, 1, kShort); });
  EXPECT_EQ(std::future_status::timeout, f.wait_for(std::chrono::milliseconds(300)));
  zv::platform::advanceClock(1000);
  ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(5)));
  ReadResult r = f.get();
  EXPECT_EQ(1, r.result);
  EXPECT_EQ("y", r.bytes);
  EXPECT_EQ(10035, r.errCode);
  EXPECT_NE(std::string::npos, r.log.find("[SocketStream::read] would block message: ")) << r.log;
}

TEST(SocketStreamTest, ResetByTheOriginFailsReadAndWriteWith10054) {
  ScriptedOrigin origin(kOrigin, {ScriptedOrigin::waitLine(), ScriptedOrigin::reset()});
  SocketStream s;
  ASSERT_TRUE(connectTo(s, origin.port()));
  ASSERT_EQ(6, s.write("GET /\n", 6));
  ASSERT_TRUE(origin.waitDone());
  ReadResult r = readOne(s, 4, kLong);
  EXPECT_EQ(-1, r.result);
  EXPECT_EQ(10054, r.errCode);
  EXPECT_EQ(4, s.getStatus());

  ScriptedOrigin second(kOrigin, {ScriptedOrigin::reset()});
  SocketStream w;
  ASSERT_TRUE(connectTo(w, second.port()));
  ASSERT_TRUE(second.waitDone());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string block(65536, 'w');
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(-1, w.write(block.data(), static_cast<int>(block.size())));
  EXPECT_EQ(10054, ErrorCode::getLastErrorCode().getErrorCode());
  EXPECT_EQ(5, w.getStatus());
}

TEST(SocketStreamTest, LongReadGivesUpOnASilentOriginAfter180Seconds) {
  zvtest::HeldClock held;
  ScriptedOrigin origin(kOrigin, {ScriptedOrigin::hold()});
  SocketStream s;
  ASSERT_TRUE(connectTo(s, origin.port()));
  auto f = std::async(std::launch::async, [&] { return readOne(s, 4, kLong); });
  EXPECT_EQ(std::future_status::timeout, f.wait_for(std::chrono::milliseconds(200)));
  zv::platform::advanceClock(179000);
  EXPECT_EQ(std::future_status::timeout, f.wait_for(std::chrono::milliseconds(300)));
  zv::platform::advanceClock(1000);
  ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(5)));
  ReadResult r = f.get();
  EXPECT_EQ(-1, r.result);
  EXPECT_EQ(20, r.errType);
  EXPECT_EQ(2100, r.errCode);
  EXPECT_NE(std::string::npos, r.log.find("[SocketStream::read] message: peer side app not response ")) << r.log;
  EXPECT_EQ(4, s.getStatus());
  EXPECT_EQ(ACE_INVALID_HANDLE, s.handle());
}

TEST(SocketStreamTest, ShortReadOutlastsASilentPlayer) {
  zvtest::HeldClock held;
  ScriptedOrigin origin(kOrigin, {ScriptedOrigin::silent(10000), ScriptedOrigin::send("z"), ScriptedOrigin::hold()});
  SocketStream s;
  ASSERT_TRUE(connectTo(s, origin.port()));
  auto f = std::async(std::launch::async, [&] { return readOne(s, 1, kShort); });
  ASSERT_TRUE(advanceUntil(f, 500, 15000));
  ReadResult r = f.get();
  EXPECT_EQ(1, r.result);
  EXPECT_EQ("z", r.bytes);
  EXPECT_EQ(121, r.errCode);  // the expired waits on the way
  EXPECT_EQ("", r.log);
  EXPECT_EQ(3, s.getStatus());
  EXPECT_NE(ACE_INVALID_HANDLE, s.handle());
}

TEST(SocketStreamTest, WriteToAPeerThatStoppedReadingFailsAfter180Seconds) {
  zvtest::HeldClock held;
  ScriptedOrigin origin(kOrigin, {ScriptedOrigin::hold()}, 4096);
  SocketStream s;
  ASSERT_TRUE(connectTo(s, origin.port()));
  int sndbuf = 4096;
  ASSERT_EQ(0, ::setsockopt(s.handle(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf));
  std::string bytes(4 << 20, 'm');
  auto f = std::async(std::launch::async, [&] {
    zvtest::LogCapture log;
    int r = s.write(bytes.data(), static_cast<int>(bytes.size()));
    ErrorCode e = ErrorCode::getLastErrorCode();
    return ReadResult{r, "", e.getType(), e.getErrorCode(), log.text()};
  });
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zv::platform::advanceClock(1000);
  }
  EXPECT_EQ(std::future_status::timeout, f.wait_for(std::chrono::milliseconds(10)));
  EXPECT_EQ(6, s.getStatus());
  ASSERT_TRUE(advanceUntil(f, 1000, 120000));
  ReadResult r = f.get();
  EXPECT_EQ(-1, r.result);
  EXPECT_EQ(20, r.errType);
  EXPECT_EQ(2100, r.errCode);
  EXPECT_NE(std::string::npos, r.log.find("[SocketStream::write] message: peer side app not response ")) << r.log;
  EXPECT_EQ(5, s.getStatus());
}

TEST(SocketStreamTest, ShutdownEndsABlockedReceiveAtOnce) {
  ScriptedOrigin origin(kOrigin, {ScriptedOrigin::hold()});
  SocketStream s;
  ASSERT_TRUE(connectTo(s, origin.port()));
  auto f = std::async(std::launch::async, [&] { return readOne(s, 4, kLong); });
  EXPECT_EQ(std::future_status::timeout, f.wait_for(std::chrono::milliseconds(200)));
  s.shutdown();
  ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(1)));
  EXPECT_EQ(-1, f.get().result);
  EXPECT_EQ(4, s.getStatus());
  char c;
  EXPECT_EQ(-1, s.write(&c, 1));  // later steps fail too
}

}  // namespace
