// Pseudo-TCP goodput in virtual time: two engines over a simulated channel
// move a seeded stream byte-exact; each case reports its goodput beside the
// window bound measured in the same run (one full receive window, 64512
// bytes, per round trip) and their ratio. The wall time is the engines' and
// the channel's CPU cost only. A last case moves 5 GiB, past the 4 GiB
// sequence wrap.
#include <benchmark/benchmark.h>

#include <ace/Log_Msg.h>

#include <cstdint>

#include "Private_Network/PseudoTcp.h"
#include "common/PseudoTcpPair.h"
#include "common/SimChannel.h"

using P2P::Network::PseudoTcp;
using zvtest::PseudoTcpPair;
using zvtest::SimChannel;
using zvtest::StreamPattern;

namespace {

// Moves bytes from engine 0 to engine 1 over a path with the given round
// trip and loss; fills the counters. False when the stream stalled or came out wrong.
bool transfer(benchmark::State& state, uint64_t bytes, uint64_t rttUs, double loss) {
  SimChannel::Conditions cond;
  cond.delayUs = rttUs / 2;
  cond.loss = loss;
  SimChannel channel(42, cond);
  StreamPattern pattern(42, (1 << 20) + 3);
  PseudoTcpPair pair(channel, pattern);
  pair.stream(0, bytes);
  pair.engine(0).connect();
  if (!pair.run([&] { return pair.established(); }, 600ull * 1000000)) return false;
  uint64_t start = channel.nowUs();
  // Generous: a stall shows as a failure, not as a long run.
  uint64_t limit = start + 1000 * (bytes / 64512 + 1) * rttUs + 3600ull * 1000000;
  bool done = pair.run([&] { return pair.delivered(0) || pair.side(1).corrupt; }, limit);
  if (!done || pair.side(1).corrupt || pair.side(0).closed) return false;
  double seconds = double(channel.nowUs() - start) / 1e6;
  double goodput = double(bytes) / seconds;
  double bound = 64512.0 / (double(rttUs) / 1e6);
  state.counters["goodput_MBps"] = goodput / 1e6;
  state.counters["bound_MBps"] = bound / 1e6;
  state.counters["ratio"] = goodput / bound;
  state.counters["virtual_s"] = seconds;
  state.counters["datagrams"] = double(channel.stats().sent);
  state.SetBytesProcessed(int64_t(bytes));
  return true;
}

// Args: round trip in ms, loss in per mille.
void BM_PseudoTcpGoodput(benchmark::State& state) {
  uint64_t rttUs = uint64_t(state.range(0)) * 1000;
  double loss = double(state.range(1)) / 1000;
  for (auto _ : state) {
    if (!transfer(state, 16 << 20, rttUs, loss)) state.SkipWithError("stream stalled or corrupt");
  }
}
BENCHMARK(BM_PseudoTcpGoodput)
    ->ArgsProduct({{1, 10, 50, 100}, {0, 10, 30}})
    ->ArgNames({"rtt_ms", "loss_pm"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PseudoTcpFiveGiB(benchmark::State& state) {
  const uint64_t bytes = 5ull << 30;
  for (auto _ : state) {
    if (!transfer(state, bytes, 1000, 0)) state.SkipWithError("stream stalled or corrupt");
  }
  state.counters["past_wrap"] = bytes > (1ull << 32) ? 1 : 0;
}
BENCHMARK(BM_PseudoTcpFiveGiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
