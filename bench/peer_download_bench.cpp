// B's download rate of one file from one seed over loopback, through three
// node hosts (tools/zvcore: the root server with its RDC and DC, seed A and
// downloader B, both plain relays), once over a pseudo-TCP data link (open
// firewalls: the link-kind rule picks UDP for the command link, so the data
// link is pseudo-TCP) and once over a TCP data link (A and B are told they
// sit behind a UDP firewall, so both links are TCP). Beside it, in the same run
// and on the same machine, curl fetching the same file from an nginx the
// benchmark starts on 127.0.65.1 with a throw-away configuration.
//
// B's rate is taken from the bytes its process writes (/proc/PID/io wchar:
// the pieces reach the data file by pwrite) between 10% and 90% of the file,
// so the link set-up before and the digest check after do not count; the
// whole figure, from the download command to "download OK", is shown too.
// Counters beside them say what the transfer was made of: TCP bytes between
// A and B (ss), UDP datagrams and receive-buffer drops of the
// namespace (/proc/net/snmp), and the share of a core A and B used.
//
// bench.sh runs it on the machine's loopback, where the UDP counters take in
// every other program's datagrams too; alone in a private network namespace:
// unshare --net sh -c 'ip link set lo up && build/bench/bench/peer_download_bench'.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/NodeProcess.h"
#include "common/TestUtil.h"

namespace {

using Clock = std::chrono::steady_clock;
using zvtest::NodeProcess;

const size_t kFileBytes = 128u << 20;
const char* const kNginxIp = "127.0.65.1";
const unsigned kNginxPort = 26580;
const char* const kRsIp = "127.0.65.100";
const char* const kSeedIp = "127.0.65.101";
const char* const kPeerIp = "127.0.65.102";
const unsigned kRsPort = 26500, kSeedPort = 26501, kPeerPort = 26502;
const int kCurlRuns = 3;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string dword(const char* key, unsigned value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%s\"=dword:%08x\n", key, value);
  return buf;
}

std::string text(const char* key, const std::string& value) { return "\"" + std::string(key) + "\"=\"" + value + "\"\n"; }

std::string rsList() { return std::string(kRsIp) + ":" + std::to_string(kRsPort) + ":" + std::to_string(kRsPort); }

// A node's working folder with its "config/config.ini"; more follows the
// network section.
void nodeFolder(const std::string& dir, const char* ip, unsigned port, const std::string& more) {
  zvtest::runProgram("/bin/mkdir", {"-p", dir + "/config", dir + "/share"});
  zvtest::writeFile(dir + "/config/config.ini", "[Network]\n" + text("LOCALIP", ip) + dword("TCPPORT", port) +
                                                    dword("UDPPORT", port) + text("SERVER", rsList()) + more);
}

std::string distFolders(const std::string& dir) {
  return "[Dist]\n" + text("SHAREDIR", dir + "/share/") + text("SEEDDIR", dir + "/seed/");
}

bool programExists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// A TCP connect to ip:port succeeds within ms.
bool listening(const char* ip, unsigned port, int ms) {
  return zvtest::waitFor(
      [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, ip, &a.sin_addr);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ok;
      },
      ms);
}

// nginx serving folder root on kNginxIp, everything it writes under prefix.
bool startNginx(NodeProcess& nginx, const std::string& prefix, const std::string& root, std::string& why) {
  zvtest::runProgram("/bin/mkdir", {"-p", prefix + "/temp"});
  const std::string t = prefix + "/temp/";
  zvtest::writeFile(prefix + "/nginx.conf",
                    "daemon off;\nworker_processes 1;\nuser root;\npid " + prefix + "/nginx.pid;\nerror_log " +
                        prefix + "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                        "  client_body_temp_path " + t + "body;\n  proxy_temp_path " + t + "proxy;\n"
                        "  fastcgi_temp_path " + t + "fastcgi;\n  uwsgi_temp_path " + t + "uwsgi;\n"
                        "  scgi_temp_path " + t + "scgi;\n  sendfile on;\n  tcp_nopush on;\n"
                        "  default_type application/octet-stream;\n  server {\n    listen " + kNginxIp + ":" +
                        std::to_string(kNginxPort) + ";\n    root " + root + ";\n  }\n}\n");
  if (!nginx.start({"/usr/sbin/nginx", "-p", prefix, "-e", prefix + "/error.log", "-c", prefix + "/nginx.conf"}) ||
      !listening(kNginxIp, kNginxPort, 10000)) {
    why = "nginx did not start: " + nginx.output() + zvtest::readFile(prefix + "/error.log");
    return false;
  }
  return true;
}

// curl fetching name from nginx into out: bytes per second, -1 on failure.
double curlRate(const std::string& name, const std::string& out, size_t bytes) {
  std::string shown;
  const std::string url = "http://" + std::string(kNginxIp) + ":" + std::to_string(kNginxPort) + "/" + name;
  const int rc = zvtest::runProgram("/usr/bin/curl", {"-s", "-o", out, "-w", "%{size_download} %{time_total}", url},
                                    &shown);
  std::istringstream in(shown);
  double got = 0, total = 0;
  in >> got >> total;
  ::unlink(out.c_str());
  if (rc != 0 || static_cast<size_t>(got) != bytes || total <= 0) return -1;
  return bytes / total;
}

// The median of kCurlRuns fetches; -1 when one failed.
double curlMedian(const std::string& name, const std::string& out, size_t bytes) {
  std::vector<double> rates;
  for (int i = 0; i < kCurlRuns; ++i) {
    const double r = curlRate(name, out, bytes);
    if (r <= 0) return -1;
    rates.push_back(r);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

// Bytes the process has written through write calls (files; sockets only by write()).
long long writtenBy(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  while (in >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

// Seconds of CPU the process has used (user and system), -1 when unknown.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A field of a "Udp:" line pair of /proc/net/snmp.
long long udpCounter(const std::string& name) {
  std::ifstream in("/proc/net/snmp");
  std::string header, values;
  while (std::getline(in, header) && std::getline(in, values)) {
    if (header.compare(0, 4, "Udp:") != 0) continue;
    std::istringstream h(header), v(values);
    std::string field, value;
    while (h >> field && v >> value)
      if (field == name) return std::atoll(value.c_str());
  }
  return 0;
}

// Bytes received over the TCP connections between addresses a and b, any
// ports (either side may open them), by ss's counters of both ends, so each
// byte counts once, at its receiver.
long long tcpBytesBetween(const std::string& a, const std::string& b) {
  std::string out;
  zvtest::runProgram("/usr/bin/ss", {"-tinH"}, &out);
  std::istringstream in(out);
  std::string line;
  long long total = 0;
  bool ours = false;
  while (std::getline(in, line)) {
    if (line.find("ESTAB") != std::string::npos || line.find("CLOSE") != std::string::npos) {
      std::istringstream fields(line);
      std::string field;
      bool atA = false, atB = false;
      while (fields >> field) {
        atA = atA || field.compare(0, a.size() + 1, a + ":") == 0;
        atB = atB || field.compare(0, b.size() + 1, b + ":") == 0;
      }
      ours = atA && atB;
      continue;
    }
    const size_t k = line.find("bytes_received:");
    if (ours && k != std::string::npos) total += std::atoll(line.c_str() + k + 15);
  }
  return total;
}

// The three nodes, B's download of the seed's file and its measurement.
struct Road {
  zvtest::TempDir dir;
  std::string uuid;
  std::string why;
  double steadyRate = 0, wholeRate = 0, tcpBytes = 0, udpDatagrams = 0, udpDrops = 0;
  // Share of one core the seed and the downloader used between 10% and 90%.
  double seedCpu = 0, peerCpu = 0;

  std::string folder(const char* name) const { return dir.file(name); }

  // Makes the file and A's seed of it; the file's path.
  bool prepare(const std::string& payloadPath) {
    nodeFolder(folder("r"), kRsIp, kRsPort,
               dword("ISROOT", 1) + dword("ISROOTDOMAIN", 1) + "[Switch]\n" + dword("MODEOFSOURCE", 2));
    nodeFolder(folder("a"), kSeedIp, kSeedPort, distFolders(folder("a")));
    nodeFolder(folder("b"), kPeerIp, kPeerPort, distFolders(folder("b")));
    zvtest::runProgram("/bin/cp", {payloadPath, folder("a") + "/share/file.bin"});
    std::string out;
    const int rc = zvtest::runProgram(zvtest::helperPath("zvcore"),
                                      {"--workdir", folder("a"), "--ip", kSeedIp, "--make-seed",
                                       folder("a") + "/share/file.bin"},
                                      &out);
    const size_t u = out.find("uuid: "), s = out.find("seed: ");
    if (rc != 0 || u == std::string::npos || s == std::string::npos) {
      why = "make-seed failed: " + out;
      return false;
    }
    uuid = out.substr(u + 6, 40);
    const std::string seed = out.substr(s + 6, out.find('\n', s) - s - 6);
    return zvtest::runProgram("/bin/cp", {seed, folder("b.seed")}) == 0;
  }

  // nodeOptions go to both A and B.
  bool run(const std::vector<std::string>& nodeOptions, size_t bytes) {
    const std::string host = zvtest::helperPath("zvcore");
    NodeProcess r, a, b;
    if (!r.start({host, "--workdir", folder("r"), "--rs", rsList()}) || !r.waitForOutput("Q: Quit", 30000)) {
      why = "the root server did not start: " + r.output();
      return false;
    }
    std::vector<std::string> seedArgs = {host, "--workdir", folder("a"), "--fine", "--rs", rsList()};
    seedArgs.insert(seedArgs.end(), nodeOptions.begin(), nodeOptions.end());
    seedArgs.push_back("--serve");
    seedArgs.push_back(uuid);
    if (!a.start(seedArgs) ||
        !a.waitForOutput("serve " + uuid + ": ", 30000) || a.output().find("integrated src") == std::string::npos) {
      why = "the seed did not serve: " + a.output();
      return false;
    }
    std::vector<std::string> args = {host, "--workdir", folder("b"), "--fine", "--rs", rsList()};
    args.insert(args.end(), nodeOptions.begin(), nodeOptions.end());
    for (const std::string& s : {std::string("--add-source"), folder("b.seed"), std::string("--download"), uuid})
      args.push_back(s);
    const long long udpBefore = udpCounter("InDatagrams"), dropsBefore = udpCounter("RcvbufErrors");
    if (!b.start(args) || !b.waitForOutput("download " + uuid + ": started", 30000)) {
      why = "the download did not start: " + b.output();
      return false;
    }
    const auto start = Clock::now();
    const long long base = writtenBy(b.pid());
    Clock::time_point at10, at90;
    bool seen10 = false, seen90 = false;
    double cpu10[2] = {0, 0}, cpu90[2] = {0, 0};
    const auto until = start + std::chrono::minutes(10);
    long long tcp = 0;
    while (Clock::now() < until) {
      const std::string out = b.output();
      if (out.find("download OK") != std::string::npos || out.find("/4212") != std::string::npos) break;
      const long long w = writtenBy(b.pid()) - base;
      if (!seen10 && w >= static_cast<long long>(bytes / 10)) {
        seen10 = true;
        at10 = Clock::now();
        cpu10[0] = cpuSeconds(a.pid());
        cpu10[1] = cpuSeconds(b.pid());
      }
      if (!seen90 && w >= static_cast<long long>(bytes / 10 * 9)) {
        seen90 = true;
        at90 = Clock::now();
        cpu90[0] = cpuSeconds(a.pid());
        cpu90[1] = cpuSeconds(b.pid());
        tcp = tcpBytesBetween(kSeedIp, kPeerIp);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto end = Clock::now();
    udpDatagrams = static_cast<double>(udpCounter("InDatagrams") - udpBefore);
    udpDrops = static_cast<double>(udpCounter("RcvbufErrors") - dropsBefore);
    tcpBytes = static_cast<double>(tcp);
    const std::string out = b.output();
    if (out.find("download OK") == std::string::npos || !seen90) {
      why = "no download OK: " + out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
      return false;
    }
    const std::string got = folder("b") + "/share/" + uuid + "/file.bin";
    if (zvtest::runProgram("/usr/bin/cmp", {"-s", got, folder("a") + "/share/file.bin"}) != 0) {
      why = "B's file differs from A's: " + got;
      return false;
    }
    steadyRate = bytes * 0.8 / seconds(at10, at90);
    wholeRate = bytes / seconds(start, end);
    seedCpu = (cpu90[0] - cpu10[0]) / seconds(at10, at90);
    peerCpu = (cpu90[1] - cpu10[1]) / seconds(at10, at90);
    b.stop();
    a.stop();
    r.stop();
    return true;
  }
};

// range(0): the data link kind B is to get, 3 (pseudo-TCP) or 1 (TCP).
void BM_PeerDownload(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/curl", "/usr/bin/ss", "/usr/bin/cmp"}) {
    if (!programExists(p)) {
      state.SkipWithError((std::string(p) + " missing: scripts/setup.sh installs it").c_str());
      return;
    }
  }
  zvtest::TempDir web;
  std::string payload(kFileBytes, '\0');
  std::mt19937_64 random(57);
  for (size_t i = 0; i + 8 <= payload.size(); i += 8) {
    const uint64_t v = random();
    std::copy(reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + 8, &payload[i]);
  }
  zvtest::runProgram("/bin/mkdir", {"-p", web.file("root")});
  zvtest::writeFile(web.file("root/file.bin"), payload);
  payload.clear();
  payload.shrink_to_fit();
  NodeProcess nginx;
  std::string why;
  if (!startNginx(nginx, web.file("nginx"), web.file("root"), why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  // Both behind a UDP firewall: whichever of them opens the command link
  // makes it TCP (with B alone, A may open it toward a B it knows as open).
  const std::vector<std::string> nodeOptions =
      kind == 1 ? std::vector<std::string>{"--firewall", "0x10", "0"} : std::vector<std::string>{};
  double curl = 0;
  Road road;
  for (auto _ : state) {
    curl = curlMedian("file.bin", web.file("curl.out"), kFileBytes);
    if (curl <= 0) {
      state.SkipWithError("curl's fetch from nginx failed");
      break;
    }
    if (!road.prepare(web.file("root/file.bin")) || !road.run(nodeOptions, kFileBytes)) {
      state.SkipWithError(road.why.c_str());
      break;
    }
    state.SetIterationTime(kFileBytes * 0.8 / road.steadyRate);
  }
  nginx.signal(SIGTERM);
  nginx.stop(5000);
  if (road.steadyRate <= 0) return;
  // Over TCP nearly every byte of the file crosses a TCP connection of A and B; over pseudo-TCP none.
  const double tcpShare = road.tcpBytes / (kFileBytes * 0.9);
  if ((kind == 1) != (tcpShare > 0.5)) {
    state.SkipWithError(("the data did not go over the asked link kind: TCP share " + std::to_string(tcpShare) +
                         ", UDP datagrams " + std::to_string(road.udpDatagrams))
                            .c_str());
    return;
  }
  state.counters["MB"] = kFileBytes / 1e6;
  state.counters["peer_MBps"] = road.steadyRate / 1e6;
  state.counters["peer_whole_MBps"] = road.wholeRate / 1e6;
  state.counters["curl_MBps"] = curl / 1e6;
  state.counters["ratio_curl"] = road.steadyRate / curl;
  state.counters["tcp_share"] = tcpShare;
  state.counters["udp_dgrams"] = road.udpDatagrams;
  state.counters["udp_drops"] = road.udpDrops;
  state.counters["seed_cpu"] = road.seedCpu;
  state.counters["peer_cpu"] = road.peerCpu;
}
BENCHMARK(BM_PeerDownload)->Arg(3)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
