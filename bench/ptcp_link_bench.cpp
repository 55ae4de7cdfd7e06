// Goodput of a pseudo-TCP link between two console hosts (one sends a file
// with --send, the other hashes what arrives), from the moment the link is
// normal to the receiver's last byte, over loopback and over a namespace path
// (vde switches joined by wirefilter, no loss) with 10 and 50 ms each way.
// Beside it, in the same run and on the same path, kernel TCP moving the same
// number of bytes through a plain socket, and the window bound: one full
// receive window (64512 bytes) per round trip, the round trip measured by TCP
// connects on that path. The namespace paths need root and the vde2 tools.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/NodeProcess.h"
#include "common/Sha256.h"
#include "common/TestUtil.h"
#include "common/VdePath.h"

namespace {

using Clock = std::chrono::steady_clock;
using zvtest::NodeProcess;
using zvtest::VdePath;

const double kWindow = 64512.0;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// User and system CPU seconds of this process (RUSAGE_SELF) or of its
// reaped children (RUSAGE_CHILDREN).
double cpuSeconds(int who) {
  rusage u = {};
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

sockaddr_in endpoint(const std::string& ip, unsigned short port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// Where the two ends of a run live: loopback addresses here, or the two
// namespaces of a path.
struct Ends {
  VdePath* path = nullptr;
  std::string address[2];

  // A socket made in side's network.
  int socketAt(int side) const {
    int fd = -1;
    auto make = [&] { fd = ::socket(AF_INET, SOCK_STREAM, 0); };
    if (path == nullptr) make();
    else path->runInside(side, make);
    return fd;
  }
  std::vector<std::string> argv(int side, const std::vector<std::string>& args) const {
    return path == nullptr ? args : path->inside(side, args);
  }
};

// Kernel TCP from side 1 to side 0: bytes through one connection. Seconds
// from the connect to the receiver's end of stream; rttUs the fastest of a
// few connects. -1 on failure.
double kernelTcp(const Ends& ends, size_t bytes, double& rttUs) {
  const unsigned short port = 5022;
  int listener = ends.socketAt(0);
  if (listener < 0) return -1;
  int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at = endpoint(ends.address[0], port);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 8) != 0) {
    ::close(listener);
    return -1;
  }
  rttUs = 1e12;
  for (int i = 0; i < 5; ++i) {
    int probe = ends.socketAt(1);
    auto t0 = Clock::now();
    if (::connect(probe, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0)
      rttUs = std::min(rttUs, seconds(t0, Clock::now()) * 1e6);
    ::close(probe);
    int accepted = ::accept(listener, nullptr, nullptr);
    if (accepted >= 0) ::close(accepted);
  }
  size_t received = 0;
  Clock::time_point end;
  std::thread reader([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) received += static_cast<size_t>(n);
    end = Clock::now();
    ::close(fd);
  });
  int sender = ends.socketAt(1);
  auto start = Clock::now();
  bool ok = ::connect(sender, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  std::vector<char> chunk(1 << 16, 'k');
  for (size_t sent = 0; ok && sent < bytes;) {
    ssize_t n = ::write(sender, chunk.data(), std::min(chunk.size(), bytes - sent));
    if (n <= 0) ok = false;
    else sent += static_cast<size_t>(n);
  }
  ::shutdown(sender, SHUT_WR);
  reader.join();
  ::close(sender);
  ::close(listener);
  return ok && received == bytes ? seconds(start, end) : -1;
}

// The pseudo-TCP link from side 1 to side 0 carrying a file of bytes.
// Seconds from the sender's link being normal to the receiver's line; why is
// set on failure (-1).
double pseudoTcpLink(const Ends& ends, size_t bytes, std::string& why) {
  zvtest::TempDir dir;
  std::string payload(bytes, '\0');
  std::mt19937_64 random(22);
  for (char& c : payload) c = static_cast<char>(random());
  zvtest::writeFile(dir.file("payload"), payload);
  const std::string expected = std::to_string(bytes) + " bytes sha256 " + zvtest::sha256Hex(payload);
  const std::string host = zvtest::helperPath("zvnode");
  const std::string rs = ends.address[0] + ":80:80";

  NodeProcess a, b;
  if (!a.start(ends.argv(0, {host, "--workdir", dir.file("a"), "--ip", ends.address[0], "--rs", rs})) ||
      !a.waitForOutput("node ", 30000)) {
    why = "the receiving host did not start: " + a.output();
    return -1;
  }
  if (!b.start(ends.argv(1, {host, "--workdir", dir.file("b"), "--ip", ends.address[1], "--rs", rs, "--link", rs,
                             "--link-type", "3", "--send", dir.file("payload")})) ||
      !b.waitForOutput("STATE_NORMAL", 30000)) {
    why = "the link did not become normal: " + b.output();
    return -1;
  }
  auto start = Clock::now();
  if (!a.waitForOutput("received ", 600000)) {
    why = "nothing received: " + a.output();
    return -1;
  }
  auto end = Clock::now();
  if (a.lineAfter("received ") != expected) {
    why = "received " + a.lineAfter("received ") + ", sent " + expected;
    return -1;
  }
  b.stop();
  a.stop();
  return seconds(start, end);
}

// range(0): 0 loopback, else the one-way delay of the namespace path in ms.
void BM_PseudoTcpLinkGoodput(benchmark::State& state) {
  const int delayMs = static_cast<int>(state.range(0));
  const size_t bytes = delayMs == 0 ? 64u << 20 : delayMs <= 10 ? 8u << 20 : 4u << 20;
  VdePath path;
  Ends ends;
  if (delayMs == 0) {
    ends.address[0] = "127.0.22.71";
    ends.address[1] = "127.0.22.72";
  } else {
    std::string why = VdePath::missing();
    if (why.empty() && !path.up(static_cast<unsigned>(delayMs), 0, why)) why = "no path: " + why;
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    ends.path = &path;
    ends.address[0] = VdePath::address(0);
    ends.address[1] = VdePath::address(1);
  }
  double linkSec = 0, kernelSec = 0, rttUs = 0, kernelCpu = 0, linkCpu = 0;
  for (auto _ : state) {
    const double selfBefore = cpuSeconds(RUSAGE_SELF);
    kernelSec = kernelTcp(ends, bytes, rttUs);
    kernelCpu = cpuSeconds(RUSAGE_SELF) - selfBefore;
    std::string why;
    // Both hosts' whole lives, start and stop included.
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    linkSec = pseudoTcpLink(ends, bytes, why);
    linkCpu = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    if (linkSec <= 0 || kernelSec <= 0) {
      state.SkipWithError(linkSec <= 0 ? why.c_str() : "kernel TCP transfer failed");
      return;
    }
    state.SetIterationTime(linkSec);
  }
  const double link = bytes / linkSec;
  const double kernel = bytes / kernelSec;
  const double bound = kWindow / (rttUs / 1e6);
  state.counters["MB"] = bytes / 1e6;
  state.counters["link_MBps"] = link / 1e6;
  state.counters["kernel_MBps"] = kernel / 1e6;
  state.counters["rtt_ms"] = rttUs / 1000.0;
  state.counters["bound_MBps"] = bound / 1e6;
  state.counters["ratio_kernel"] = link / kernel;
  state.counters["ratio_bound"] = link / bound;
  state.counters["link_cpu_s_per_GB"] = linkCpu / (bytes / 1e9);
  state.counters["kernel_cpu_s_per_GB"] = kernelCpu / (bytes / 1e9);
}
BENCHMARK(BM_PseudoTcpLinkGoodput)->Arg(0)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
