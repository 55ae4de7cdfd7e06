// Logging throughput and latency: records through ACE's log macro into the
// log files (LogType 2), with 1, 4 and 16 threads, beside the same lines
// written with plain buffered stdio to one shared file. The writer hands every
// record to the kernel before the call returns, so the reference flushes each
// line too: both lose nothing written when the process dies.
#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Private_System/Configuration.h"
#include "Private_Util/LogCallback.h"
#include "Private_Util/LogFileWriter.h"
#include "Private_Util/P2PLog.h"
#include "Private_Util/ZVApp.h"
#include "platform/Process.h"
#include "platform/Utf.h"

namespace {

std::string g_workDir;
FILE* g_plain = nullptr;

typedef std::chrono::steady_clock Clock;

// Every 16th call is timed on its own, for the latency percentiles.
struct Latencies {
  std::vector<double> ns;
  Latencies() { ns.reserve(1 << 16); }
  void report(benchmark::State& state) {
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = benchmark::Counter(ns[ns.size() / 2], benchmark::Counter::kAvgThreads);
    state.counters["p99_ns"] = benchmark::Counter(ns[ns.size() * 99 / 100], benchmark::Counter::kAvgThreads);
  }
};

void BM_LogToFiles(benchmark::State& state) {
  // Benchmark threads are not ACE threads: attach them as the owner thread is.
  ACE_Log_Msg* msg = ACE_Log_Msg::instance();
  bool attached = false;
  if (msg->msg_callback() == nullptr) attached = P2P::Util::LogCallback::current()->attachToThread(false);
  Latencies lat;
  int i = 0;
  for (auto _ : state) {
    if ((++i & 15) == 0) {
      Clock::time_point t0 = Clock::now();
      ACE_ERROR((LM_ERROR, "[Bench::log]record %d of thread %d with a typical payload\n", i, state.thread_index()));
      lat.ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    } else {
      ACE_ERROR((LM_ERROR, "[Bench::log]record %d of thread %d with a typical payload\n", i, state.thread_index()));
    }
  }
  state.SetItemsProcessed(state.iterations());
  lat.report(state);
  if (attached) msg->msg_callback(nullptr);
}

void BM_PlainBufferedWrites(benchmark::State& state) {
  // The same line text, formatted the same way, then one buffered fwrite and
  // its flush.
  ACE_Log_Record record;
  record.type(LM_ERROR);
  std::string line;
  char text[128];
  Latencies lat;
  int i = 0;
  for (auto _ : state) {
    bool timed = (++i & 15) == 0;
    Clock::time_point t0 = timed ? Clock::now() : Clock::time_point();
    std::snprintf(text, sizeof text, "[Bench::log]record %d of thread %d with a typical payload\n", i,
                  static_cast<int>(state.thread_index()));
    record.time_stamp(ACE_Time_Value(::time(nullptr), 0));
    record.msg_data(text);
    P2P::Util::LogFileWriter::formatLine(record, line);
    std::fwrite(line.data(), 1, line.size(), g_plain);
    std::fflush(g_plain);
    if (timed) lat.ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  lat.report(state);
}

BENCHMARK(BM_LogToFiles)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_PlainBufferedWrites)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zv::platform::initProcess();
  ACE::init();
  char tmpl[] = "/tmp/zvlogbench.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  g_workDir = tmpl;
  ::mkdir((g_workDir + "/config").c_str(), 0700);
  FILE* ini = std::fopen((g_workDir + "/config/config.ini").c_str(), "w");
  if (ini == nullptr) return 1;
  std::fputs("[Log]\n\"LogType\"=dword:00000002\n", ini);
  std::fclose(ini);

  std::wstring work = zv::platform::fromUtf8(g_workDir);
  P2P::Util::ZVApp::setWorkingDirectory(work.c_str());
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  if (!config->initConfigFile(P2P::System::Configuration::getConfigDir(work))()) return 1;
  if (!P2P::Util::P2PLog::instance()->init(true)) return 1;
  g_plain = std::fopen((g_workDir + "/plain.log").c_str(), "a");
  if (g_plain == nullptr) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::fclose(g_plain);
  P2P::Util::P2PLog::instance()->fini();
  std::string cleanup = "rm -rf '" + g_workDir + "'";
  if (std::system(cleanup.c_str()) != 0) return 1;
  ACE::fini();
  return 0;
}
