// Data-link dispatch: "SD" messages of 2048 and 4096-byte pieces through
// FloodLinkRelation::handle_data, from 8 threads at once (as the reactor
// threads call it) over 200 bound data links, to a running source point whose
// parts only count. Messages per second and the p99 time of one call.
// Reference in the same run: a plain loopback TCP socket pair moving the same
// messages (the same bytes, each behind a 4-byte length).
#include <ace/Message_Block.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/PlainSocket.h"
#include "common/RecordingParts.h"
#include "common/TestLink.h"

namespace {

using P2P::Network::P2PLink;
using P2P::Switch::FloodLinkRelation;

const char* const kSource = "3535353535353535353535353535353535353535";
const int kCmdLinks = 40;
const int kDataLinksPer = 5;  // 200 data links
const int kThreads = 8;

struct World {
  std::vector<P2PLink*> dataLinks;
  zvtest::RecordingSourcePoint* point = nullptr;

  World() {
    P2P::System::ZVSystem::init();
    P2P::System::MessageManager::instance()->ini(2);
    zvtest::TestLink::registerKinds();
    P2P::Network::LinkManager::instance()->ini();
    FloodLinkRelation::instance()->init();
    point = new zvtest::RecordingSourcePoint(kSource, P2P::Switch::FloodSourcePoint::STATE_RUNNING, true, true, false);
    std::vector<P2P::Network::Proto_Addr> rs(1);
    rs[0].setAddr("127.0.35.250:6666:6666");
    const ACE_INET_Addr peer(7000, "127.0.35.251", AF_INET);
    for (int c = 0; c < kCmdLinks; ++c) {
      P2PLink* cmd = P2P::Network::LinkManager::instance()->createLink(rs, peer, P2PLink::LINK_TCP, 0, 0, nullptr);
      std::vector<uint32_t> ids;
      for (int d = 0; d < kDataLinksPer; ++d) {
        P2PLink* data =
            P2P::Network::LinkManager::instance()->createLink(rs, peer, P2PLink::LINK_PTCP, 0, 0, nullptr);
        dataLinks.push_back(data);
        ids.push_back(data->getIdentity());
      }
      FloodLinkRelation::instance()->bindCmdDataLink(cmd->getIdentity(), ids, kSource, false);
      cmd->release_ref();
    }
  }
  static World& get() {
    static World* w = new World();
    return *w;
  }
};

void BM_HandleDataSD(benchmark::State& state) {
  World& world = World::get();
  const size_t piece = static_cast<size_t>(state.range(0));
  ACE_Message_Block* block = zvtest::dataLinkMessage("SD", piece);
  char* const start = block->rd_ptr();
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  std::vector<double> times;
  times.reserve(1 << 20);
  size_t next = static_cast<size_t>(state.thread_index());
  int failed = 0;
  for (auto _ : state) {
    // The decoder consumes the block: read it again from the start.
    block->rd_ptr(start);
    P2PLink* link = world.dataLinks[next % world.dataLinks.size()];
    next += kThreads;
    const auto t0 = std::chrono::steady_clock::now();
    if (relation->handle_data(block, link, nullptr) != 1) ++failed;
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  block->release();
  if (failed != 0) state.SkipWithError("a message was not dispatched");
  std::sort(times.begin(), times.end());
  const double p99 = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["p99_us"] = benchmark::Counter(p99, benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(piece));
}

// The same messages over one plain loopback TCP connection, writer and
// reader on two threads; one iteration is 20000 messages, written 16 at a time.
void BM_PlainSocketSD(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  ACE_Message_Block* block = zvtest::dataLinkMessage("SD", piece);
  std::string frame(4, '\0');
  const uint32_t length = static_cast<uint32_t>(block->length());
  std::memcpy(&frame[0], &length, 4);
  frame.append(block->rd_ptr(), block->length());
  block->release();
  const int kMessages = 20000;
  zvtest::ListeningSocket listener("127.0.35.252");
  const int out = zvtest::connectTo("127.0.35.252", listener.port);
  const int in = zvtest::acceptOne(listener.fd);
  if (out < 0 || in < 0) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::string batch;
  for (int i = 0; i < 16; ++i) batch += frame;
  for (auto _ : state) {
    std::thread reader([&] {
      std::vector<char> buf(1 << 16);
      size_t want = frame.size() * kMessages;
      while (want > 0) {
        ssize_t n = ::read(in, buf.data(), std::min(buf.size(), want));
        if (n <= 0) return;
        want -= static_cast<size_t>(n);
      }
    });
    for (int i = 0; i < kMessages; i += 16) zvtest::writeAll(out, batch);
    reader.join();
  }
  ::close(out);
  ::close(in);
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(piece));
}

// One thread beside the eight: what the locks cost when the threads meet.
BENCHMARK(BM_HandleDataSD)->Arg(2048)->Arg(4096)->Threads(1)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_PlainSocketSD)->Arg(2048)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
