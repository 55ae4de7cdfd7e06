// B's download rate of one file from one seed over loopback, through three
// node hosts (tools/zvcore: the root server with its RDC and DC, seed A and
// downloader B, both plain relays), once over a pseudo-TCP data link (open
// firewalls: the link-kind rule picks UDP for the command link, so the data
// link is pseudo-TCP) and once over a TCP data link (A and B are told they
// sit behind a UDP firewall, so both links are TCP). Beside it, in the same run
// and on the same machine: curl fetching the same file from an nginx the
// benchmark starts on 127.0.65.1 with a throw-away configuration, and
// libtorrent (bench/libtorrent_swarm.py, one seeding and one downloading
// session) over TCP and over uTP. Each zvcore figure is also given as a ratio
// to those references.
//
// The swarm case: one seed and eight downloaders B1..B8 started at once,
// beside eight libtorrent downloaders; the time until the last of them has the
// file verified, the aggregate rate, and the seed's upload over the package's
// size (below 3 only when the downloaders trade pieces among themselves).
//
// B's rate is taken from the bytes its process writes (/proc/PID/io wchar:
// the pieces reach the data file by pwrite) between 10% and 90% of the file,
// so the link set-up before and the digest check after do not count; the
// whole figure, from the download command to "download OK", is shown too.
// Counters beside them say what the transfer was made of: TCP bytes between
// the nodes (ss), UDP datagrams and receive-buffer drops of the
// namespace (/proc/net/snmp), and the share of a core A and B used.
//
// range(0) is the data link kind (1 TCP, 3 pseudo-TCP), range(1) the file's
// size in MiB (ZV_PEER_BENCH_MB and ZV_SWARM_BENCH_MB change it). bench.sh runs it in a loopback-only network namespace; alone:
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
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Nginx.h"
#include "common/NodeProcess.h"
#include "common/TestUtil.h"

namespace {

using Clock = std::chrono::steady_clock;
using zvtest::NodeProcess;

const char* const kNginxIp = "127.0.65.1";
const unsigned kNginxPort = 26580;
const char* const kRsIp = "127.0.65.100";
const char* const kSeedIp = "127.0.65.101";
// Downloader i (1-based) is on 127.0.65.(101 + i), port 26501 + i.
const unsigned kRsPort = 26500, kSeedPort = 26501;
const int kSwarmPeers = 8;
const int kCurlRuns = 3;
// libtorrent's seed and downloaders: 127.0.65.200 and the addresses after it.
const char* const kTorrentFirstIp = "127.0.65.200";
const unsigned kTorrentPort = 26600;
const char* const kSystemPython = "/usr/bin/python3";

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

// The process's peak resident memory in bytes (VmHWM), -1 when unknown.
double peakMemory(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atof(line.c_str() + 6) * 1024;
  return -1;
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

std::string peerIp(int i) { return "127.0.65." + std::to_string(101 + i); }

std::string hostOf(const std::string& endpoint) {
  const size_t colon = endpoint.rfind(':');
  std::string host = endpoint.substr(0, colon == std::string::npos ? 0 : colon);
  const size_t device = host.find('%');  // "ip%lo" of a socket bound to a device
  return device == std::string::npos ? host : host.substr(0, device);
}

// Bytes received at each end of the TCP connections between the given
// addresses, any ports (either side may open them), by ss's counters: keyed
// by "local peer", each end's count the largest seen, so a connection that
// closed between two looks keeps what it had. Each byte counts once, at its
// receiver.
class TcpLedger {
 public:
  explicit TcpLedger(std::vector<std::string> addresses) : addresses_(std::move(addresses)) {}

  void look() {
    std::string out;
    zvtest::runProgram("/usr/bin/ss", {"-tinH"}, &out);
    std::istringstream in(out);
    std::string line, key;
    while (std::getline(in, line)) {
      if (line.find("ESTAB") != std::string::npos || line.find("CLOSE") != std::string::npos) {
        std::istringstream fields(line);
        std::vector<std::string> ends;
        std::string field;
        while (fields >> field)
          if (field.find(':') != std::string::npos) ends.push_back(field);
        key.clear();
        if (ends.size() >= 2 && ours(hostOf(ends[ends.size() - 2])) && ours(hostOf(ends.back())))
          key = ends[ends.size() - 2] + " " + ends.back();
        continue;
      }
      const size_t k = line.find("bytes_received:");
      if (!key.empty() && k != std::string::npos) {
        long long& seen = received_[key];
        seen = std::max(seen, std::atoll(line.c_str() + k + 15));
      }
    }
  }

  // Bytes received at ends on address to, from ends on address from ("" for any of ours).
  long long received(const std::string& to, const std::string& from) const {
    long long total = 0;
    for (const auto& r : received_) {
      const size_t space = r.first.find(' ');
      const std::string local = hostOf(r.first.substr(0, space)), peer = hostOf(r.first.substr(space + 1));
      if ((to.empty() || local == to) && (from.empty() || peer == from)) total += r.second;
    }
    return total;
  }

 private:
  bool ours(const std::string& host) const {
    return std::find(addresses_.begin(), addresses_.end(), host) != addresses_.end();
  }

  std::vector<std::string> addresses_;
  std::map<std::string, long long> received_;
};

// The time a byte count first reached goal, between the samples around it.
bool crossing(const std::vector<std::pair<Clock::time_point, long long>>& samples, long long goal,
              Clock::time_point& at) {
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].second < goal) continue;
    at = samples[i].first;
    if (i > 0 && samples[i].second > samples[i - 1].second) {
      const double f = static_cast<double>(goal - samples[i - 1].second) /
                       static_cast<double>(samples[i].second - samples[i - 1].second);
      at = samples[i - 1].first +
           std::chrono::duration_cast<Clock::duration>((samples[i].first - samples[i - 1].first) * f);
    }
    return true;
  }
  return false;
}

// Rate between 10% and 90% of whole bytes, 0 when not reached.
double steadyOf(const std::vector<std::pair<Clock::time_point, long long>>& samples, double whole) {
  Clock::time_point at10, at90;
  if (!crossing(samples, static_cast<long long>(whole / 10), at10) ||
      !crossing(samples, static_cast<long long>(whole / 10 * 9), at90) || !(at90 > at10))
    return 0;
  return whole * 0.8 / seconds(at10, at90);
}

// The seed, `peers` downloaders started at once, their downloads of the
// seed's file and the measurement.
struct Swarm {
  zvtest::TempDir dir;
  std::string uuid;
  std::string why;
  int peers = 1;
  // Aggregate over the downloaders: steady, and from the first download
  // command to the last "download OK".
  double steadyRate = 0, wholeRate = 0, lastSeconds = 0;
  // The fastest and slowest downloader from its own command to its "download OK".
  double fastestWhole = 0, slowestWhole = 0;
  double tcpBytes = 0, seedUpload = 0, udpDatagrams = 0, udpDrops = 0;
  // Shares of one core the seed and the downloaders together used between 10% and 90%.
  double seedCpu = 0, peerCpu = 0;
  // The largest peak resident memory of a downloader.
  double peerPeakMemory = 0;

  explicit Swarm(int n) : peers(n) {}

  std::string folder(const std::string& name) const { return dir.file(name); }
  std::string peerFolder(int i) const { return folder("b" + std::to_string(i)); }

  // A's seed of the file, and its copy for the downloaders.
  bool prepare(const std::string& payloadPath) {
    nodeFolder(folder("r"), kRsIp, kRsPort,
               dword("ISROOT", 1) + dword("ISROOTDOMAIN", 1) + "[Switch]\n" + dword("MODEOFSOURCE", 2));
    nodeFolder(folder("a"), kSeedIp, kSeedPort, distFolders(folder("a")));
    for (int i = 1; i <= peers; ++i)
      nodeFolder(peerFolder(i), peerIp(i).c_str(), kSeedPort + i, distFolders(peerFolder(i)));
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

  // nodeOptions go to A and every downloader.
  bool run(const std::vector<std::string>& nodeOptions, size_t bytes, std::chrono::seconds timeOut) {
    const std::string host = zvtest::helperPath("zvcore");
    NodeProcess r, a;
    std::vector<std::unique_ptr<NodeProcess>> b;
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
    std::vector<std::string> addresses = {kSeedIp};
    for (int i = 1; i <= peers; ++i) addresses.push_back(peerIp(i));
    TcpLedger tcp(addresses);
    const long long udpBefore = udpCounter("InDatagrams"), dropsBefore = udpCounter("RcvbufErrors");
    const auto launched = Clock::now();
    for (int i = 1; i <= peers; ++i) {
      std::vector<std::string> args = {host, "--workdir", peerFolder(i), "--fine", "--rs", rsList()};
      args.insert(args.end(), nodeOptions.begin(), nodeOptions.end());
      for (const std::string& s : {std::string("--add-source"), folder("b.seed"), std::string("--download"), uuid})
        args.push_back(s);
      b.emplace_back(new NodeProcess);
      if (!b.back()->start(args)) {
        why = "downloader " + std::to_string(i) + " did not start";
        return false;
      }
    }
    const std::string startedLine = "download " + uuid + ": started";
    // Per downloader: when its download began, the bytes it had written then, when it ended.
    std::vector<Clock::time_point> began(peers), ended(peers);
    std::vector<long long> base(peers, -1);
    std::vector<bool> done(peers, false);
    std::vector<std::pair<Clock::time_point, long long>> written;
    Clock::time_point first = Clock::time_point::max();
    bool seen10 = false, seen90 = false;
    double cpu10[2] = {0, 0}, cpu90[2] = {0, 0};
    auto cpuNow = [&](double* into) {
      into[0] = cpuSeconds(a.pid());
      into[1] = 0;
      for (auto& p : b) into[1] += cpuSeconds(p->pid());
    };
    auto nextLook = launched;
    int finished = 0;
    while (finished < peers) {
      const auto now = Clock::now();
      if (now > launched + timeOut) {
        why = "time-out: " + std::to_string(finished) + " of " + std::to_string(peers) + " downloaders done";
        for (int i = 0; i < peers; ++i)
          if (!done[i]) {
            const std::string out = b[i]->output();
            why += "\nB" + std::to_string(i + 1) + ": " + out.substr(out.size() > 1500 ? out.size() - 1500 : 0);
            break;
          }
        return false;
      }
      long long sum = 0;
      for (int i = 0; i < peers; ++i) {
        if (done[i]) {
          sum += writtenBy(b[i]->pid()) - base[i];
          continue;
        }
        const std::string out = b[i]->output();
        if (base[i] < 0) {
          if (out.find(startedLine) == std::string::npos) {
            if (out.find(": start failed") != std::string::npos || out.find(": source not known") != std::string::npos ||
                out.find(": refused") != std::string::npos) {
              why = "B" + std::to_string(i + 1) + "'s download did not start: " + out;
              return false;
            }
            continue;
          }
          began[i] = now;
          base[i] = writtenBy(b[i]->pid());
          first = std::min(first, now);
        }
        sum += writtenBy(b[i]->pid()) - base[i];
        if (out.find("download OK") != std::string::npos || out.find("/4212") != std::string::npos) {
          done[i] = true;
          ended[i] = now;
          ++finished;
          if (out.find("download OK") == std::string::npos) {
            why = "B" + std::to_string(i + 1) + " failed its check: " +
                  out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
            return false;
          }
        }
      }
      written.emplace_back(now, sum);
      const double whole = static_cast<double>(bytes) * peers;
      if (!seen10 && sum >= static_cast<long long>(whole / 10)) {
        seen10 = true;
        cpuNow(cpu10);
      }
      if (!seen90 && sum >= static_cast<long long>(whole / 10 * 9)) {
        seen90 = true;
        cpuNow(cpu90);
      }
      if (now >= nextLook) {
        tcp.look();
        nextLook = Clock::now() + std::chrono::milliseconds(100);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tcp.look();
    const auto end = Clock::now();
    udpDatagrams = static_cast<double>(udpCounter("InDatagrams") - udpBefore);
    udpDrops = static_cast<double>(udpCounter("RcvbufErrors") - dropsBefore);
    for (int i = 1; i <= peers; ++i) {
      const std::string got = peerFolder(i) + "/share/" + uuid + "/file.bin";
      if (zvtest::runProgram("/usr/bin/cmp", {"-s", got, folder("a") + "/share/file.bin"}) != 0) {
        why = "B" + std::to_string(i) + "'s file differs from A's: " + got;
        return false;
      }
    }
    const double whole = static_cast<double>(bytes) * peers;
    steadyRate = steadyOf(written, whole);
    lastSeconds = seconds(first, end);
    wholeRate = whole / lastSeconds;
    for (int i = 0; i < peers; ++i) {
      const double rate = bytes / seconds(began[i], ended[i]);
      fastestWhole = i == 0 ? rate : std::max(fastestWhole, rate);
      slowestWhole = i == 0 ? rate : std::min(slowestWhole, rate);
    }
    // Received at the downloaders, from the seed and from each other.
    for (int i = 1; i <= peers; ++i) tcpBytes += static_cast<double>(tcp.received(peerIp(i), ""));
    for (int i = 1; i <= peers; ++i) seedUpload += static_cast<double>(tcp.received(peerIp(i), kSeedIp));
    Clock::time_point at10, at90;
    if (crossing(written, static_cast<long long>(whole / 10), at10) &&
        crossing(written, static_cast<long long>(whole / 10 * 9), at90) && at90 > at10) {
      seedCpu = (cpu90[0] - cpu10[0]) / seconds(at10, at90);
      peerCpu = (cpu90[1] - cpu10[1]) / seconds(at10, at90);
    }
    for (auto& p : b) peerPeakMemory = std::max(peerPeakMemory, peakMemory(p->pid()));
    for (auto& p : b) p->stop();
    a.stop();
    r.stop();
    return true;
  }
};

// libtorrent's figures of one run of bench/libtorrent_swarm.py.
struct Torrent {
  double steadyRate = 0, wholeRate = 0, lastSeconds = 0, seedUpload = 0, tcpShare = 0;
  std::string why;

  // peers downloading sessions of file over "tcp" or "utp"; false (why
  // says) when it failed or a downloaded file differs.
  bool run(const std::string& file, const std::string& work, int peers, const char* transport, int timeOutSeconds) {
    NodeProcess lt;
    if (!lt.start({kSystemPython, std::string(ZV_BENCH_DIR) + "/libtorrent_swarm.py", "--file", file, "--work", work,
                   "--peers", std::to_string(peers), "--transport", transport, "--first-ip", kTorrentFirstIp,
                   "--port", std::to_string(kTorrentPort), "--timeout", std::to_string(timeOutSeconds)}) ||
        !lt.waitForOutput("result=", (timeOutSeconds + 120) * 1000)) {
      why = std::string("libtorrent over ") + transport + " gave no result: " + lt.output();
      return false;
    }
    lt.stop(5000);
    const std::string out = lt.output();
    if (out.find("result=ok") == std::string::npos) {
      why = std::string("libtorrent over ") + transport + ": " + out;
      return false;
    }
    auto value = [&](const std::string& key) { return std::atof(lt.lineAfter("\n" + key + "=").c_str()); };
    steadyRate = value("steady_Bps");
    wholeRate = value("whole_Bps");
    lastSeconds = value("last_s");
    seedUpload = value("seed_upload_bytes");
    tcpShare = value("tcp_share");
    if (steadyRate <= 0 || wholeRate <= 0) {
      why = std::string("libtorrent over ") + transport + " gave no rate: " + out;
      return false;
    }
    return true;
  }
};

bool havePrograms(benchmark::State& state) {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/curl", "/usr/bin/ss", "/usr/bin/cmp", kSystemPython}) {
    if (!programExists(p)) {
      state.SkipWithError((std::string(p) + " missing: scripts/setup.sh installs it").c_str());
      return false;
    }
  }
  if (zvtest::runProgram(kSystemPython, {"-c", "import libtorrent"}) != 0) {
    state.SkipWithError("python3-libtorrent missing: scripts/setup.sh installs it");
    return false;
  }
  return true;
}

// The same random bytes every run, in root/file.bin under web.
std::string makePayload(const zvtest::TempDir& web, size_t bytes) {
  std::string payload(bytes, '\0');
  std::mt19937_64 random(57);
  for (size_t i = 0; i + 8 <= payload.size(); i += 8) {
    const uint64_t v = random();
    std::copy(reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + 8, &payload[i]);
  }
  zvtest::runProgram("/bin/mkdir", {"-p", web.file("root")});
  zvtest::writeFile(web.file("root/file.bin"), payload);
  return web.file("root/file.bin");
}

// Both behind a UDP firewall: whichever of two nodes opens the command link
// makes it TCP (with the downloader alone, A may open it toward a B it knows as open).
std::vector<std::string> linkOptions(int kind) {
  return kind == 1 ? std::vector<std::string>{"--firewall", "0x10", "0"} : std::vector<std::string>{};
}

// Over TCP nearly every byte of the file crosses a TCP connection between the
// nodes; over pseudo-TCP none does. False (with why) when the kind differs.
bool askedKind(int kind, double tcpShare, double udpDatagrams, std::string& why) {
  if ((kind == 1) == (tcpShare > 0.5)) return true;
  why = "the data did not go over the asked link kind: TCP share " + std::to_string(tcpShare) + ", UDP datagrams " +
        std::to_string(udpDatagrams);
  return false;
}

// A size in MiB: the environment's variable name when set to one, else fallback.
long long sizeMiB(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  const long long n = v != nullptr ? std::atoll(v) : 0;
  return n > 0 ? n : fallback;
}

// range(0): the data link kind B is to get, 3 (pseudo-TCP) or 1 (TCP);
// range(1): the file's size in MiB (ZV_PEER_BENCH_MB, default 128).
void BM_PeerDownload(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const size_t bytes = static_cast<size_t>(state.range(1)) << 20;
  if (!havePrograms(state)) return;
  zvtest::TempDir web;
  const std::string file = makePayload(web, bytes);
  NodeProcess nginx;
  std::string why;
  if (!zvtest::startNginx(nginx, web.file("nginx"), web.file("root"), kNginxIp, kNginxPort, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  double curl = 0;
  Torrent ltTcp, ltUtp;
  Swarm road(1);
  bool ok = false;
  for (auto _ : state) {
    curl = curlMedian("file.bin", web.file("curl.out"), bytes);
    if (curl <= 0) {
      state.SkipWithError("curl's fetch from nginx failed");
      break;
    }
    if (!ltTcp.run(file, web.file("lt-tcp"), 1, "tcp", 600) || !ltUtp.run(file, web.file("lt-utp"), 1, "utp", 600)) {
      state.SkipWithError((ltTcp.why + ltUtp.why).c_str());
      break;
    }
    zvtest::runProgram("/bin/rm", {"-rf", web.file("lt-tcp"), web.file("lt-utp")});
    if (!road.prepare(file) || !road.run(linkOptions(kind), bytes, std::chrono::minutes(10))) {
      state.SkipWithError(road.why.c_str());
      break;
    }
    ok = true;
    state.SetIterationTime(bytes * 0.8 / road.steadyRate);
  }
  nginx.signal(SIGTERM);
  nginx.stop(5000);
  if (!ok) return;
  const double tcpShare = road.tcpBytes / bytes;
  if (!askedKind(kind, tcpShare, road.udpDatagrams, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto& c = state.counters;
  c["MB"] = bytes / 1e6;
  c["peer_MBps"] = road.steadyRate / 1e6;
  c["peer_whole_MBps"] = road.wholeRate / 1e6;
  c["curl_MBps"] = curl / 1e6;
  c["lt_tcp_MBps"] = ltTcp.steadyRate / 1e6;
  c["lt_tcp_whole_MBps"] = ltTcp.wholeRate / 1e6;
  c["lt_utp_MBps"] = ltUtp.steadyRate / 1e6;
  c["lt_utp_whole_MBps"] = ltUtp.wholeRate / 1e6;
  // Steady to steady, whole to whole; curl's one figure is its whole fetch.
  c["ratio_curl"] = road.steadyRate / curl;
  c["ratio_lt_tcp"] = road.steadyRate / ltTcp.steadyRate;
  c["ratio_lt_utp"] = road.steadyRate / ltUtp.steadyRate;
  c["whole_ratio_curl"] = road.wholeRate / curl;
  c["whole_ratio_lt_tcp"] = road.wholeRate / ltTcp.wholeRate;
  c["whole_ratio_lt_utp"] = road.wholeRate / ltUtp.wholeRate;
  c["tcp_share"] = tcpShare;
  c["udp_dgrams"] = road.udpDatagrams;
  c["udp_drops"] = road.udpDrops;
  c["seed_cpu"] = road.seedCpu;
  c["peer_cpu"] = road.peerCpu;
  c["peer_peak_MB"] = road.peerPeakMemory / 1e6;
}
BENCHMARK(BM_PeerDownload)
    ->Args({3, sizeMiB("ZV_PEER_BENCH_MB", 128)})
    ->Args({1, sizeMiB("ZV_PEER_BENCH_MB", 128)})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One seed and eight downloaders started at once, beside eight libtorrent
// downloaders. range(0): the data link kind, 1 (TCP; the seed's upload is
// counted over TCP connections only); range(1): the file's size in MiB
// (ZV_SWARM_BENCH_MB, default 64).
// Fails on wrong data or link kind only; the targets are read from the counters.
void BM_PeerSwarm(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const size_t bytes = static_cast<size_t>(state.range(1)) << 20;
  if (!havePrograms(state)) return;
  zvtest::TempDir web;
  const std::string file = makePayload(web, bytes);
  // Generous: today's engine moves a few MB/s per download.
  const auto timeOut = std::chrono::seconds(std::max<long long>(1200, static_cast<long long>(bytes >> 20) * 10));
  Torrent ltTcp, ltUtp;
  Swarm swarm(kSwarmPeers);
  bool ok = false;
  for (auto _ : state) {
    if (!ltTcp.run(file, web.file("lt-tcp"), kSwarmPeers, "tcp", 600) ||
        !ltUtp.run(file, web.file("lt-utp"), kSwarmPeers, "utp", 600)) {
      state.SkipWithError((ltTcp.why + ltUtp.why).c_str());
      break;
    }
    zvtest::runProgram("/bin/rm", {"-rf", web.file("lt-tcp"), web.file("lt-utp")});
    if (!swarm.prepare(file) || !swarm.run(linkOptions(kind), bytes, timeOut)) {
      state.SkipWithError(swarm.why.c_str());
      break;
    }
    ok = true;
    state.SetIterationTime(swarm.lastSeconds);
  }
  if (!ok) return;
  const double tcpShare = swarm.tcpBytes / (static_cast<double>(bytes) * kSwarmPeers);
  std::string why;
  if (!askedKind(kind, tcpShare, swarm.udpDatagrams, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto& c = state.counters;
  c["MB"] = bytes / 1e6;
  c["peers"] = kSwarmPeers;
  c["last_s"] = swarm.lastSeconds;
  c["agg_MBps"] = swarm.wholeRate / 1e6;
  c["agg_steady_MBps"] = swarm.steadyRate / 1e6;
  c["fastest_MBps"] = swarm.fastestWhole / 1e6;
  c["slowest_MBps"] = swarm.slowestWhole / 1e6;
  c["lt_tcp_last_s"] = ltTcp.lastSeconds;
  c["lt_tcp_agg_MBps"] = ltTcp.wholeRate / 1e6;
  c["lt_tcp_agg_steady_MBps"] = ltTcp.steadyRate / 1e6;
  c["lt_utp_last_s"] = ltUtp.lastSeconds;
  c["lt_utp_agg_MBps"] = ltUtp.wholeRate / 1e6;
  c["lt_utp_agg_steady_MBps"] = ltUtp.steadyRate / 1e6;
  c["ratio_lt_tcp"] = swarm.wholeRate / ltTcp.wholeRate;
  c["ratio_lt_utp"] = swarm.wholeRate / ltUtp.wholeRate;
  c["steady_ratio_lt_tcp"] = swarm.steadyRate / ltTcp.steadyRate;
  c["steady_ratio_lt_utp"] = swarm.steadyRate / ltUtp.steadyRate;
  // Below 3 only when the downloaders serve each other most of the pieces.
  c["seed_upload_x"] = swarm.seedUpload / bytes;
  c["lt_tcp_seed_upload_x"] = ltTcp.seedUpload / bytes;
  c["tcp_share"] = tcpShare;
  c["udp_drops"] = swarm.udpDrops;
  c["seed_cpu"] = swarm.seedCpu;
  c["peers_cpu"] = swarm.peerCpu;
  c["peer_peak_MB"] = swarm.peerPeakMemory / 1e6;
}
BENCHMARK(BM_PeerSwarm)->Args({1, sizeMiB("ZV_SWARM_BENCH_MB", 64)})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
