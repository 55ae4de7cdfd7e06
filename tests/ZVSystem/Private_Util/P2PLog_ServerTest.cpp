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
#include "common/ProcessLogCapture.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using P2P::System::ErrorCode;
using P2P::Util::LogFrame;
using P2P::Util::P2PLog;

namespace {

// This process is the server; its log files lie under its working directory.
struct ServerFixture {
  zvtest::TempDir dir;
  int port = zvtest::freePort();
  explicit ServerFixture(int trunc = -1, int maxClients = -1) {
    zvtest::LogSettings s;
    s.type = 0;  // this process itself logs nowhere
    s.port = port;
    s.trunc = trunc;
    s.maxClients = maxClients;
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

// Whether the server has closed fd: end of stream within the socket's time-out.
bool closedByServer(int fd) {
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

// Whether fd is still open at the server: nothing to read, and no end of stream.
bool stillOpen(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == -1 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// A log_sender's working directory: LogType 3 to the server on port.
void writeSenderConfig(const std::string& dir, int port) {
  zvtest::LogSettings s;
  s.type = 3;
  s.port = port;
  zvtest::writeLogConfig(dir, s);
}

// Runs log_sender in dir: records from its main thread and from each of threads ACE threads.
int runSender(const std::string& dir, int records, int threads, std::string* out) {
  return zvtest::runProgram(zvtest::helperPath("log_sender"), {dir, std::to_string(records), std::to_string(threads)},
                            out);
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
  writeSenderConfig(client.path(), f.port);
  const int records = 25, threads = 3;
  std::string out;
  int rc = runSender(client.path(), records, threads, &out);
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

TEST(P2PLog_Server, StalledClientDoesNotHoldOthersAndANewClientKeepsWhatOthersWrote) {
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

  // A new connection of the same run appends: what others wrote stays.
  int second = connectTo("127.0.0.1", f.port);
  ASSERT_GE(second, 0);
  sendAll(second, frameOf("[Peer::send]three"));
  EXPECT_TRUE(waitFor([&] { return f.errorLog().find("three") != std::string::npos; }));
  std::vector<std::string> got = zvtest::lines(f.errorLog());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0].find("[Peer::send]one"), std::string::npos);
  EXPECT_NE(got[1].find("[Peer::send]two"), std::string::npos);
  EXPECT_NE(got[2].find("[Peer::send]three"), std::string::npos);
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

// The stop closes its connections first, leaving them in TIME_WAIT on the server's port: a start
// right after must still get the port.
TEST(P2PLog_Server, RestartsAtOnceAfterClosingItsConnections) {
  ServerFixture f;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  int client = connectTo("127.0.0.1", f.port);
  ASSERT_GE(client, 0);
  sendAll(client, frameOf("[LogTest::client]before the stop\n"));
  ASSERT_TRUE(waitFor([&] { return f.errorLog().find("before the stop") != std::string::npos; }));
  ASSERT_TRUE(P2PLog::instance()->stopLogSrv());
  EXPECT_TRUE(closedByServer(client));
  ::close(client);
  EXPECT_TRUE(P2PLog::instance()->startLogSrv());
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

// With the default "LogTrunc", the newest file is emptied once, at the run's
// first record, and never again while clients of the run come and go.
TEST(P2PLog_Server, ConcurrentClientsWithTheDefaultTruncKeepEveryRecord) {
  ServerFixture f;
  ::mkdir((f.dir.path() + "/log").c_str(), 0700);
  zvtest::writeFile(f.dir.path() + "/log/logfile_error0.log", "[Old::run]from the run before\n");
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  zvtest::TempDir client;
  writeSenderConfig(client.path(), f.port);
  const int kClients = 12, records = 25, threads = 3;
  std::vector<std::thread> senders;
  std::vector<int> rcs(kClients, -1);
  for (int i = 0; i < kClients; ++i) {
    senders.emplace_back([&, i] { rcs[i] = runSender(client.path(), records, threads, nullptr); });
  }
  for (auto& t : senders) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(rcs[i], 0) << i;
  const size_t expected = static_cast<size_t>(kClients * records * (threads + 1));
  EXPECT_TRUE(waitFor([&] { return zvtest::lines(f.errorLog()).size() >= expected; }));
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
  std::string text = f.errorLog();
  EXPECT_EQ(zvtest::lines(text).size(), expected);
  EXPECT_EQ(text.find("from the run before"), std::string::npos);
}

// A connection without a complete frame for 30 s (by the clock seam) is
// closed; one that sends frames stays.
TEST(P2PLog_Server, IdleHalfFrameConnectionIsClosedAfterThirtySeconds) {
  ServerFixture f;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  int half = connectTo("127.0.0.1", f.port);
  int busy = connectTo("127.0.0.1", f.port);
  ASSERT_GE(half, 0);
  ASSERT_GE(busy, 0);
  std::string next = frameOf("[Peer::send]never finished");
  sendAll(half, frameOf("[Peer::send]half first") + next.substr(0, 11));
  sendAll(busy, frameOf("[Peer::send]busy 0"));
  ASSERT_TRUE(waitFor([&] { return zvtest::lines(f.errorLog()).size() == 2; }));

  zv::platform::advanceClock(20000);
  sendAll(busy, frameOf("[Peer::send]busy 1"));
  ASSERT_TRUE(waitFor([&] { return f.errorLog().find("busy 1") != std::string::npos; }));
  EXPECT_TRUE(stillOpen(half));
  zv::platform::advanceClock(10001);  // half: 30.001 s without a frame; busy: 10.001 s
  EXPECT_TRUE(closedByServer(half));
  EXPECT_TRUE(stillOpen(busy));
  sendAll(busy, frameOf("[Peer::send]busy 2"));
  EXPECT_TRUE(waitFor([&] { return f.errorLog().find("busy 2") != std::string::npos; }));
  zv::platform::advanceClock(30001);
  EXPECT_TRUE(closedByServer(busy));
  ::close(half);
  ::close(busy);
  EXPECT_EQ(f.errorLog().find("never finished"), std::string::npos);
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
}

// Beyond "LogMaxClients" the next client is accepted and closed at once, with
// a log line; once one leaves, a new one is served.
TEST(P2PLog_Server, ClientBeyondTheCapIsClosedAtOnce) {
  ServerFixture f(-1, 2);
  auto errorLog = [&] { return f.errorLog(); };
  zvtest::LogSettings s;
  s.port = f.port;
  zvtest::ProcessLogCapture log;
  ASSERT_TRUE(P2PLog::instance()->startLogSrv());
  int a = connectTo("127.0.0.1", s.port);
  int b = connectTo("127.0.0.1", s.port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  sendAll(a, frameOf("[Peer::send]a"));
  sendAll(b, frameOf("[Peer::send]b"));
  ASSERT_TRUE(waitFor([&] { return zvtest::lines(errorLog()).size() == 2; }));
  int c = connectTo("127.0.0.1", s.port);
  ASSERT_GE(c, 0);
  EXPECT_TRUE(closedByServer(c));
  ::close(c);
  EXPECT_TRUE(waitFor([&] { return log.count("[Logging_Acceptor::handle_input]too many log clients (2), connection closed") == 1; }));

  ::close(a);
  // Served once the server has seen a leave; until then it is closed like c.
  bool served = false;
  for (int attempt = 0; attempt < 200 && !served; ++attempt) {
    int d = connectTo("127.0.0.1", s.port);
    ASSERT_GE(d, 0);
    sendAll(d, frameOf("[Peer::send]d " + std::to_string(attempt)));
    served = waitFor([&] { return errorLog().find("[Peer::send]d ") != std::string::npos; }, 50);
    ::close(d);
  }
  EXPECT_TRUE(served);
  ::close(b);
  EXPECT_TRUE(P2PLog::instance()->stopLogSrv());
}

// At a descriptor limit of 64, 100 clients: the server takes what its
// descriptors allow and leaves the rest waiting in the backlog instead of
// closing its listener; as clients leave it serves the rest, then a new one.
TEST(P2PLog_Server, AtTheDescriptorLimitItPausesRecoversAndServesANewClient) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's vptr check probes memory through a pipe; at the descriptor limit
  // it gets none and reports sound objects as bad. Runs in the other builds.
  GTEST_SKIP() << "UBSan needs descriptors at the limit";
#endif
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  s.type = 0;  // the server's own lines go to ACE's default output, its standard error
  s.port = zvtest::freePort();
  zvtest::writeLogConfig(dir.path(), s);
  const std::string errorLog = dir.path() + "/log/logfile_error0.log";
  auto served = [&] { return zvtest::lines(zvtest::readFile(errorLog)).size(); };

  std::string out;
  int rc = -1;
  std::thread server([&] { rc = zvtest::runProgram(zvtest::helperPath("log_server"), {dir.path(), "64"}, &out); });
  struct Stopper {
    zvtest::TempDir& dir;
    std::thread& t;
    ~Stopper() {
      zvtest::writeFile(dir.file("stop"), "");
      if (t.joinable()) t.join();
    }
  } stopper{dir, server};
  ASSERT_TRUE(waitFor([&] { return zvtest::fileExists(dir.file("ready")); }));

  const int kClients = 100;
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    int fd = connectTo("127.0.0.1", s.port);
    ASSERT_GE(fd, 0) << i;
    sendAll(fd, frameOf("[Peer::send]client " + std::to_string(i)));
    clients.push_back(fd);
  }
  ASSERT_TRUE(waitFor([&] { return served() >= 10; }));
  // Let it take all it can.
  size_t before;
  do {
    before = served();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } while (served() != before);
  EXPECT_LT(before, static_cast<size_t>(kClients));

  for (int fd : clients) ::close(fd);
  EXPECT_TRUE(waitFor([&] { return served() == static_cast<size_t>(kClients); }, 20000)) << served();
  int fresh = connectTo("127.0.0.1", s.port);
  ASSERT_GE(fresh, 0);
  sendAll(fresh, frameOf("[Peer::send]after they left"));
  EXPECT_TRUE(waitFor([&] { return zvtest::readFile(errorLog).find("after they left") != std::string::npos; }));
  ::close(fresh);

  zvtest::writeFile(dir.file("stop"), "");
  server.join();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(occurrences(out, "[Logging_Acceptor::handle_input]accept error 24, listening on after a pause"), 1) << out;
}
