// The SHA-1 of a 1 GiB file: the controller's one-file digest (1 MiB reads
// through the security manager) and its file-list form over the same file
// at three read sizes, beside sha1sum on the same file in the same run. The
// file is written once and stays in the page cache for every run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "platform/Utf.h"

using P2P::Switch::DistController;

namespace {

const uint64_t kBytes = uint64_t{1} << 30;

struct BigFile {
  BigFile() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/zvbench.XXXXXX";
    if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/big";
    ::setenv("ZV_KEY_DIR", (dir + "/keys").c_str(), 1);
    if (P2P::SecurityAPI::SecurityManager::instance()->init() != 1) std::abort();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::vector<unsigned char> block(1 << 20);
    std::mt19937 rng(41);
    for (uint64_t done = 0; done < kBytes; done += block.size()) {
      for (auto& c : block) c = static_cast<unsigned char>(rng());
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) std::abort();
    }
    std::fclose(f);
  }
  ~BigFile() {
    std::remove(path.c_str());
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string dir, path;
};

BigFile& bigFile() {
  static BigFile file;
  return file;
}

void BM_GetFileShaOneFile(benchmark::State& state) {
  const std::wstring path = zv::platform::fromUtf8(bigFile().path);
  for (auto _ : state) {
    std::string sha;
    if (DistController::getFileSha(path, sha) != 0) state.SkipWithError("getFileSha failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_GetFileShaFileList(benchmark::State& state) {
  const std::vector<std::wstring> files{zv::platform::fromUtf8(bigFile().path)};
  for (auto _ : state) {
    std::string sha;
    uint64_t total = 0;
    if (DistController::getFileSha(files, static_cast<int>(state.range(0)), sha, total, nullptr, nullptr, nullptr) != 1)
      state.SkipWithError("getFileSha failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_Sha1sumReference(benchmark::State& state) {
  const std::string cmd = "/usr/bin/sha1sum '" + bigFile().path + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha1sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

BENCHMARK(BM_Sha1sumReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GetFileShaOneFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GetFileShaFileList)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK_MAIN();
