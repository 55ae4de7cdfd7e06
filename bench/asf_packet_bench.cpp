// Every packet of a 100 MB ASF file (made by ffmpeg once per run, 2,000-byte
// packets) read with its payload heads from memory, beside ffprobe listing
// the packets of the same file in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Private_Stream/ASFFile.h"
#include "Private_Stream/ASFPacket.h"
#include "Private_Stream/MemStream.h"
#include "platform/Utf.h"

using namespace P2P::P2PStream;

namespace {

struct BigAsf {
  BigAsf() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/zvbench.XXXXXX";
    if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/big.asf";
    // About 100 MB: 100 s at 8 Mbit/s of a noisy picture (noise keeps the
    // encoder at its bit rate).
    std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i "
                       "'testsrc2=size=640x480:rate=25:duration=100,noise=alls=40:allf=t' "
                       "-c:v wmv2 -b:v 8M -g 75 -packet_size 2000 -f asf '" + path + "'";
    if (std::system(make.c_str()) != 0) std::abort();
    std::ifstream in(path, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring wide = zv::platform::fromUtf8(path);
    ASFFile file(wide.c_str());
    if (file.readasfmeta() != 1) std::abort();
    head = file.getmetalen();
    packetSize = file.m_asfmeta.m_maxPacketSize;
    packets = file.m_asfmeta.m_dataPacketsCount;
  }
  ~BigAsf() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir, path, bytes;
  uint64_t head = 0, packets = 0;
  uint32_t packetSize = 0;
};

BigAsf& bigAsf() {
  static BigAsf file;
  return file;
}

void BM_ReadEveryPacket(benchmark::State& state) {
  BigAsf& f = bigAsf();
  for (auto _ : state) {
    int keyFrames = 0;
    for (uint64_t i = 0; i < f.packets; ++i) {
      MemStream s(&f.bytes[f.head + i * f.packetSize], static_cast<int>(f.packetSize));
      ASFSingleDataPacket p;
      if (p.read(s) != 1) {
        state.SkipWithError("a packet did not parse");
        break;
      }
      keyFrames += p.m_keyFrame;
    }
    benchmark::DoNotOptimize(keyFrames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.packets * f.packetSize));
  state.counters["packets"] = static_cast<double>(f.packets);
}

void BM_FfprobeShowPacketsReference(benchmark::State& state) {
  BigAsf& f = bigAsf();
  const std::string cmd = "ffprobe -v error -show_packets '" + f.path + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffprobe failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.packets * f.packetSize));
}

}  // namespace

// Wall time for both: the reference runs in a child process.
BENCHMARK(BM_ReadEveryPacket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfprobeShowPacketsReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
