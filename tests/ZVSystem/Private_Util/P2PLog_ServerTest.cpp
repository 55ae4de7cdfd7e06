#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "LogTestSupport.h"
#include "Private_System/ErrorCode.h"
#include "Private_Util/LogFrame.h"
#include "Private_Util/P2PLog.h"
#include "common/TestUtil.h"

using P2P::System::ErrorCode;
using P2P::Util::LogFrame;
using P2P::Util::P2PLog;

namespace {

// This process is the server; its log files lie under its working directory.
struct ServerFixture {
  zvtest::TempDir dir;
  int port = zvtest::freePort();
  explicit ServerFixture(int trunc = -1) {
    zvtest::LogSettings s;
    s.type = 0;  // this process itself logs nowhere
    s.port = port;
    s.trunc = trunc;
    zvtest::useWorkDir(dir.path(), s);
  }
  std::string errorLog() const { return zvtest::readFile(dir.path() + "/log/logfile_error0.log"); }
};

using zvtest::waitFor;

int connectTo(const char* ip, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ip, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

std::string frameOf(const std::string& text) {
  ACE_Log_Record r;
  r.type(LM_ERROR);
  r.time_stamp(ACE_Time_Value(::time(nullptr), 0));
  r.msg_data(text.c_str());
  std::string out;
  LogFrame::encode(r, out);
  return out;
}

}  // namespace

TEST(P2PLog_Server, StartsOnceAndStopsOnce) {
  ServerFixture f;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_FALSE(P2PLog::instance()->startLogSrv());
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_LOG);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), P2PLog::ACT_ERR);
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_FALSE(P2PLog::instance()->stopLogSrv());
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_LOG);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), P2PLog::STOP_ERR);
}

TEST(P2PLog_Server, PortTakenIsReportedAtStart) {
  ServerFixture f;
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(f.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_FALSE(P2PLog::instance()->startLogSrv());
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), P2PLog::ACT_ERR);
  ::close(busy);
  EXPECT_FALSE(P2PLog::instance()->stopLogSrv());
}

TEST(P2PLog_Server, RecordsOfASecondProcessArriveInTheServersFiles) {
  ServerFixture f;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  zvtest::TempDir client;
  zvtest::LogSettings s;
  s.type = 3;
  s.port = f.port;
  zvtest::writeLogConfig(client.path(), s);
  const int records = 25, threads = 3;
  std::string out;
  int rc = zvtest::runProgram(zvtest::helperPath("log_sender"),
                              {client.path(), std::to_string(records), std::to_string(threads)}, &out);
  EXPECT_EQ(rc, 0) << out;

  const size_t expected = static_cast<size_t>(records * (threads + 1));
  EXPECT_TRUE(waitFor([&] { return zvtest::lines(f.errorLog()).size() >= expected; }));
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());

  std::vector<std::string> got = zvtest::lines(f.errorLog());
  ASSERT_EQ(got.size(), expected);
  size_t fromMain = 0;
  for (const std::string& line : got) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, zvtest::headerPattern())) << line;
    std::string text = m[10].str();
    EXPECT_TRUE(text.compare(0, 12, "[LogSender::") == 0) << text;
    if (text.compare(0, 17, "[LogSender::main]") == 0) ++fromMain;
  }
  EXPECT_EQ(fromMain, static_cast<size_t>(records));
  // Nothing of the client's reaches its own folder.
  EXPECT_FALSE(zvtest::fileExists(client.path() + "/log"));
}

TEST(P2PLog_Server, OversizeFrameClosesOnlyItsConnection) {
  ServerFixture f;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  int bad = connectTo("127.0.0.1", f.port);
  ASSERT_GE(bad, 0);
  // Announces a 1 GiB body; the server must drop the connection, not wait or allocate.
  sendAll(bad, std::string("\1\0\0\0\0\0\0\x40", 8));
  char c;
  EXPECT_EQ(::recv(bad, &c, 1, 0), 0);
  ::close(bad);

  int good = connectTo("127.0.0.1", f.port);
  ASSERT_GE(good, 0);
  sendAll(good, frameOf("[Peer::send]after the bad one\n"));
  EXPECT_TRUE(waitFor([&] { return f.errorLog().find("[Peer::send]after the bad one") != std::string::npos; }));
  ::close(good);
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
}

TEST(P2PLog_Server, StalledClientDoesNotHoldOthersAndEachConnectionHasItsOwnWriter) {
  ServerFixture f;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  int stalled = connectTo("127.0.0.1", f.port);
  ASSERT_GE(stalled, 0);
  std::string half = frameOf("[Peer::send]never finished");
  sendAll(stalled, half.substr(0, 11));

  int first = connectTo("127.0.0.1", f.port);
  ASSERT_GE(first, 0);
  // Two frames in one send, the second split across sends.
  std::string two = frameOf("[Peer::send]one") + frameOf("[Peer::send]two");
  sendAll(first, two.substr(0, two.size() - 3));
  sendAll(first, two.substr(two.size() - 3));
  EXPECT_TRUE(waitFor([&] { return zvtest::lines(f.errorLog()).size() == 2; }));
  ::close(first);

  // A fresh connection's writer truncates the newest file at its first record.
  int second = connectTo("127.0.0.1", f.port);
  ASSERT_GE(second, 0);
  sendAll(second, frameOf("[Peer::send]three"));
  EXPECT_TRUE(waitFor([&] { return f.errorLog().find("three") != std::string::npos; }));
  std::vector<std::string> got = zvtest::lines(f.errorLog());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("[Peer::send]three"), std::string::npos);
  ::close(second);
  ::close(stalled);
  EXPECT_EQ(f.errorLog().find("never finished"), std::string::npos);
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
}

TEST(P2PLog_Server, ListensOnLoopbackOneOnly) {
  ServerFixture f;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  int other = connectTo("127.0.0.2", f.port);
  EXPECT_LT(other, 0);
  if (other >= 0) ::close(other);
  int local = connectTo("127.0.0.1", f.port);
  EXPECT_GE(local, 0);
  if (local >= 0) ::close(local);
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
}

TEST(P2PLog_Server, ClientReconnectsAfterTheServerRestarts) {
  ServerFixture f(0);  // appended, so both runs of the server stay in the file
  // The same process is a type 3 client of its own server. The settings are
  // loaded before the server runs: its thread reads them for every connection.
  zvtest::LogSettings s;
  s.type = 3;
  s.trunc = 0;
  s.port = f.port;
  zvtest::useWorkDir(f.dir.path(), s);
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  ASSERT_TRUE(P2PLog::instance()->init(true));
  ACE_ERROR((LM_ERROR, "[LogTest::client]before the restart\n"));
  EXPECT_TRUE(waitFor([&] { return f.errorLog().find("before the restart") != std::string::npos; }));

  ASSERT_TRUE(P2PLog::instance()->stopLogSrv());
  for (int i = 0; i < 10; ++i) ACE_ERROR((LM_ERROR, "[LogTest::client]while down %d\n", i));
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  // A disconnected client tries again on every fourth record.
  for (int i = 0; i < 8; ++i) ACE_ERROR((LM_ERROR, "[LogTest::client]after the restart %d\n", i));
  EXPECT_TRUE(waitFor([&] { return f.errorLog().find("after the restart 7") != std::string::npos; }));
  EXPECT_TRUE(P2PLog::instance()->fini());
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
  std::string text = f.errorLog();
  EXPECT_NE(text.find("before the restart"), std::string::npos);
}
