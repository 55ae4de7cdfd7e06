// TCP connections on loopback: bulk data frames of 64 KiB and 100 KiB from
// one connection to another (both ours, each on a pool reactor), and the
// request round trip of the echo family over one connection (answered by the
// node's own accepted connection through the command manager).
// References in the same run: a plain socket pair moving the same bytes in
// writes of the same size, and a plain ping-pong of exactly the bytes of the
// request and answer frames (TCP_NODELAY on both). Bulk runs report the
// process's CPU seconds per GB moved (cpu_s_per_GB), for ours and the pair.
#include <ace/Init_ACE.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TCPPackage.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/Configuration.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "common/EchoFamily.h"
#include "common/PlainSocket.h"
#include "platform/Process.h"
#include "platform/Utf.h"

using namespace P2P::Network;

namespace {

const char* kNodeIp = "127.0.16.200";
const char* kPlainIp = "127.0.16.201";
const unsigned short kNodePort = 7300;
const size_t kBulkBytes = 8u << 20;
const size_t kPayload = 64;

// Blocking read of exactly n bytes, as a plain program would; false at the end of the stream.
bool recvAll(int fd, char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// User and system CPU seconds of the whole process so far.
double processCpuSeconds() {
  rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void reportCpuPerGB(benchmark::State& state, double cpuSeconds, size_t bytes) {
  state.counters["cpu_s_per_GB"] = bytes > 0 ? cpuSeconds / (static_cast<double>(bytes) / 1e9) : 0;
}

// The bytes of one echo frame (head and command) of the round trip.
size_t echoFrameBytes(uint8_t type) {
  zvtest::EchoCmd cmd(std::string(kPayload, 'p'), nullptr, type);
  cmd.setRequestID(1);
  ACE_Message_Block* frame = TCPPackage::encodeCommandFrame(&cmd);
  const size_t n = frame != nullptr ? frame->total_length() : 0;
  if (frame != nullptr) frame->release();
  return n;
}

// Counts the data bytes a connection receives.
class Counter : public TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block* data, TransportLayer*, ACE_INET_Addr*) override {
    bytes.fetch_add(data->length(), std::memory_order_release);
    return 0;
  }
  const char* getInstanceName() override { return "Counter"; }
  int close(TransportLayer*) override { return 0; }
  void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) override {}
  int do_error(TransportLayer*, P2P::System::ErrorCode) override { return 0; }
  std::atomic<size_t> bytes{0};
};

struct Node {
  bool started = false;
  std::string dir;

  bool start() {
    if (started) return true;
    char templ[] = "/tmp/zv_tcp_bench_XXXXXX";
    if (::mkdtemp(templ) == nullptr) return false;
    dir = templ;
    ::mkdir((dir + "/config").c_str(), 0700);
    FILE* ini = std::fopen((dir + "/config/config.ini").c_str(), "w");
    if (ini == nullptr) return false;
    std::fprintf(ini, "[Network]\n\"LOCALIP\"=\"%s\"\n\"TCPPORT\"=dword:%08x\n\"SERVER\"=\"127.0.16.250:6666:6666\"\n",
                 kNodeIp, kNodePort);
    std::fclose(ini);
    P2P::System::ZVSystem::init();
    P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(dir + "/").c_str());
    P2P::System::Configuration::instance()->initConfigFile(
        P2P::System::Configuration::getConfigDir(zv::platform::fromUtf8(dir)));
    P2P::System::MessageManager::instance()->ini(2);
    zvtest::EchoFamily::registerFactory();
    started = NetworkController::instance()->ini(nullptr) == 1;
    return started;
  }
};

Node g_node;

TCPSvcHandler* connectNode(const char* ip, unsigned short port) {
  ACE_INET_Addr to(port, ip, AF_INET);
  TCPSvcHandler* h = nullptr;
  return NetworkUtil::createTCPConnection(to, h, true, nullptr, ACE_Time_Value(7), 0) == 0 ? h : nullptr;
}

// A connection of ours on an accepted plain socket, with counter as its callback.
TCPSvcHandler* adopt(int fd, Counter* counter) {
  TCPSvcHandler* h = new TCPSvcHandler(counter);
  h->aliveType(TransportLayer::ALIVE_LONG);
  h->peer().set_handle(fd);
  if (h->open() == -1) {
    h->remove_reference();
    return nullptr;
  }
  return h;
}

void BM_TcpBulk(benchmark::State& state) {
  const size_t frame = static_cast<size_t>(state.range(0));
  if (!g_node.start()) {
    state.SkipWithError("node did not start");
    return;
  }
  int listener = zvtest::listenOn(kPlainIp, 7301);
  TCPSvcHandler* sender = connectNode(kPlainIp, 7301);
  Counter counter;
  TCPSvcHandler* receiver = sender != nullptr ? adopt(zvtest::acceptOne(listener), &counter) : nullptr;
  if (receiver == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  ACE_Message_Block* block = new ACE_Message_Block(frame);
  std::memset(block->wr_ptr(), 'd', frame);
  block->wr_ptr(frame);
  const size_t frames = kBulkBytes / frame;
  // Kept under the high water mark, so no send is refused (and logged).
  const unsigned int queueLimit = static_cast<unsigned int>((900u << 10) / frame);
  size_t expected = 0;
  const double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    for (size_t i = 0; i < frames; ++i) {
      while (sender->getMQCount() >= queueLimit) std::this_thread::yield();
      sender->sendData_tl(block, nullptr);
    }
    expected += frames * frame;
    while (counter.bytes.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
  reportCpuPerGB(state, processCpuSeconds() - cpuStart, expected);
  state.SetBytesProcessed(static_cast<int64_t>(expected));
  block->release();
  sender->close_tl();
  sender->release_ref();
  // The counter goes with this function: no call may reach it afterwards.
  receiver->registerCallBack(nullptr);
  receiver->close_tl();
  receiver->release_ref();
  ::close(listener);
}

void BM_PlainBulk(benchmark::State& state) {
  const size_t frame = static_cast<size_t>(state.range(0));
  int listener = zvtest::listenOn(kPlainIp, 7302);
  int writer = zvtest::connectTo(kPlainIp, 7302);
  int reader = zvtest::acceptOne(listener);
  std::atomic<size_t> got{0};
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    std::string buf(frame, '\0');
    while (!stop) {
      ssize_t n = ::recv(reader, &buf[0], frame, 0);
      if (n <= 0) return;
      got.fetch_add(static_cast<size_t>(n), std::memory_order_release);
    }
  });
  const std::string chunk(frame, 'd');
  const size_t frames = kBulkBytes / frame;
  size_t expected = 0;
  const double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    for (size_t i = 0; i < frames; ++i) zvtest::writeAll(writer, chunk);
    expected += frames * frame;
    while (got.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
  reportCpuPerGB(state, processCpuSeconds() - cpuStart, expected);
  state.SetBytesProcessed(static_cast<int64_t>(expected));
  stop = true;
  ::close(writer);
  drain.join();
  ::close(reader);
  ::close(listener);
}

void BM_TcpRequestRoundTrip(benchmark::State& state) {
  if (!g_node.start()) {
    state.SkipWithError("node did not start");
    return;
  }
  // To the node's own listener: the accepted side answers.
  TCPSvcHandler* connection = connectNode(kNodeIp, kNodePort);
  if (connection == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  CommandManager* manager = CommandManager::instance();
  const std::string payload(kPayload, 'p');
  for (auto _ : state) {
    zvtest::EchoCmd* request = new zvtest::EchoCmd(payload);
    request->setRequestID(manager->increase());
    manager->sendCommand(request, connection, nullptr);
    while (request->getResponseState() == 0) {
    }
    request->release();
  }
  connection->close_tl();
  connection->release_ref();
}

void BM_PlainPingPong(benchmark::State& state) {
  // The same bytes each way as the request and its answer.
  const size_t requestBytes = echoFrameBytes(Command::TYPE_REQUEST);
  const size_t answerBytes = echoFrameBytes(Command::TYPE_RESPONSE);
  int listener = zvtest::listenOn(kPlainIp, 7303);
  int client = zvtest::connectTo(kPlainIp, 7303);
  int server = zvtest::acceptOne(listener);
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread echo([&] {
    std::string msg(requestBytes, '\0');
    const std::string answer(answerBytes, 'a');
    while (recvAll(server, &msg[0], requestBytes) && zvtest::writeAll(server, answer)) {
    }
  });
  const std::string ping(requestBytes, 'p');
  std::string pong(answerBytes, '\0');
  for (auto _ : state) {
    zvtest::writeAll(client, ping);
    recvAll(client, &pong[0], answerBytes);
  }
  state.counters["request_bytes"] = static_cast<double>(requestBytes);
  state.counters["answer_bytes"] = static_cast<double>(answerBytes);
  ::close(client);
  echo.join();
  ::close(server);
  ::close(listener);
}

}  // namespace

BENCHMARK(BM_TcpBulk)->Arg(65536)->Arg(102400)->UseRealTime();
BENCHMARK(BM_PlainBulk)->Arg(65536)->Arg(102400)->UseRealTime();
BENCHMARK(BM_TcpRequestRoundTrip)->UseRealTime();
BENCHMARK(BM_PlainPingPong)->UseRealTime();

int main(int argc, char** argv) {
  zv::platform::initProcess();
  ACE::init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_node.started) NetworkController::instance()->fini();
  P2P::Network::CommandFactory::destroyFactory();
  return 0;
}
