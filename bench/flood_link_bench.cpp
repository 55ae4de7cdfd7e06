// A pseudo-TCP link between two console hosts moving 20 MB while other
// senders flood the receiving node's UDP port (junk commands to slot 0 and
// payload datagrams to a slot that is not booked), from 2 s before the
// sending host starts until the transfer is done, at most 30 s. Reference in
// the same run: the same transfer without the flood. Reported beside the times: how much the receiving
// node's log folder grew, and how many error answers came back to the
// flooder per datagram it sent (a reflector answers every one).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "common/NodeProcess.h"
#include "common/RawUdp.h"
#include "common/Sha256.h"
#include "common/TestUtil.h"

namespace {

using Clock = std::chrono::steady_clock;
using zvtest::NodeProcess;
using zvtest::RawUdp;

const size_t kBytes = 20u << 20;
const double kFloodLimitSec = 30;
const char kReceiver[] = "127.0.92.1";
const char kSender[] = "127.0.92.2";
const char kJunkSender[] = "127.0.92.3";
const char kSlotSender[] = "127.0.92.4";

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Bytes of the files in dir (one level).
uint64_t folderBytes(const std::string& dir) {
  uint64_t total = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = ::readdir(d)) {
    struct stat st;
    if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  ::closedir(d);
  return total;
}

// The UDP port of "node <uuid> on ip:tcp:udp".
unsigned short udpPortOf(const std::string& line) {
  const size_t colon = line.rfind(':');
  return colon == std::string::npos ? 0 : static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
}

struct Run {
  double seconds = -1;
  double floodSeconds = 0;
  uint64_t logBytes = 0;
  uint64_t sent = 0;
  uint64_t sentNoSlot = 0;
  uint64_t answers = 0;
  std::string why;
};

// Two junk senders until stop or the limit: what they sent and the answers
// they got back.
void flood(const ACE_INET_Addr& to, const std::atomic<bool>& stop, Run& run) {
  RawUdp junk(kJunkSender);
  RawUdp slots(kSlotSender);
  const std::string command = RawUdp::datagram(5, 1, 0, 0, "not a command at all");
  const std::string toNoSlot = RawUdp::datagram(5, 9, 4321, 0, "data for nobody");
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFloodLimitSec));
  std::string reply;
  while (!stop && Clock::now() < end) {
    for (int i = 0; i < 64; ++i) {
      run.sent += junk.sendTo(command, to) ? 1 : 0;
      run.sentNoSlot += slots.sendTo(toNoSlot, to) ? 1 : 0;
    }
    while (slots.receive(reply, 0)) ++run.answers;
  }
  while (slots.receive(reply, 50)) ++run.answers;
}

Run transfer(bool flooded) {
  Run run;
  zvtest::TempDir dir;
  std::string payload(kBytes, '\0');
  std::mt19937_64 random(92);
  for (char& c : payload) c = static_cast<char>(random());
  zvtest::writeFile(dir.file("payload"), payload);
  const std::string expected = std::to_string(kBytes) + " bytes sha256 " + zvtest::sha256Hex(payload);
  const std::string host = zvtest::helperPath("zvnode");
  const std::string rs = std::string(kReceiver) + ":80:80";

  NodeProcess a, b;
  if (!a.start({host, "--workdir", dir.file("a"), "--ip", kReceiver, "--rs", rs}) || !a.waitForOutput("node ", 30000)) {
    run.why = "the receiving host did not start: " + a.output();
    return run;
  }
  const unsigned short udp = udpPortOf(a.lineAfter("node "));
  const std::string logDir = dir.file("a") + "/log";
  const uint64_t logBefore = folderBytes(logDir);
  std::atomic<bool> stop(false);
  std::thread flooder;
  const Clock::time_point floodStart = Clock::now();
  if (flooded) {
    flooder = std::thread(flood, ACE_INET_Addr(udp, kReceiver, AF_INET), std::cref(stop), std::ref(run));
    // The node meets the sender already flooded.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  const Clock::time_point start = Clock::now();
  if (!b.start({host, "--workdir", dir.file("b"), "--ip", kSender, "--rs", rs, "--link", rs, "--link-type", "3",
                "--send", dir.file("payload")}) ||
      !b.waitForOutput("STATE_NORMAL", 60000)) {
    run.why = "the link did not become normal: " + b.output();
  } else if (!a.waitForOutput("\nreceived ", 600000)) {
    run.why = "nothing received: " + a.output();
  } else if (a.lineAfter("\nreceived ") != expected) {
    // At a line's start: the node's log lines on its error output may hold the word too.
    run.why = "received " + a.lineAfter("\nreceived ") + ", sent " + expected;
  } else {
    run.seconds = seconds(start, Clock::now());
  }
  stop = true;
  if (flooder.joinable()) flooder.join();
  run.floodSeconds = flooded ? seconds(floodStart, Clock::now()) : 0;
  b.stop();
  a.stop();
  run.logBytes = folderBytes(logDir) - logBefore;
  return run;
}

// From the sender's start (link set-up included, since the flood may delay
// it too) to the receiver's last byte.
void BM_LinkTransferUnderFlood(benchmark::State& state) {
  Run quiet, flooded;
  for (auto _ : state) {
    quiet = transfer(false);
    flooded = transfer(true);
    if (quiet.seconds <= 0 || flooded.seconds <= 0) {
      state.SkipWithError((quiet.seconds <= 0 ? quiet.why : flooded.why).c_str());
      return;
    }
    state.SetIterationTime(flooded.seconds);
  }
  state.counters["MB"] = kBytes / 1e6;
  state.counters["quiet_s"] = quiet.seconds;
  state.counters["flooded_s"] = flooded.seconds;
  state.counters["ratio"] = flooded.seconds / quiet.seconds;
  state.counters["flood_s"] = flooded.floodSeconds;
  state.counters["flood_datagrams"] = static_cast<double>(flooded.sent + flooded.sentNoSlot);
  state.counters["answers_per_noslot_datagram"] =
      flooded.sentNoSlot > 0 ? static_cast<double>(flooded.answers) / flooded.sentNoSlot : 0;
  state.counters["log_MB_quiet"] = quiet.logBytes / 1e6;
  state.counters["log_MB_flooded"] = flooded.logBytes / 1e6;
}
BENCHMARK(BM_LinkTransferUnderFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
