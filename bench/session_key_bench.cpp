// Unit-format encryption and decryption of the session-key store (CRC-32 of
// each chunk, one final cipher message per unit) for RC4 and Triple DES CBC
// at units of 4096 and 65536 bytes, over 4 MiB of data; beside them, in the
// same run, `openssl speed -evp` of the same ciphers at the same block sizes
// (reported as the counter ref_bytes_per_second).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <ace/Message_Block.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Private_Security/SecurityManager.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/Crc32.h"

namespace {

using P2P::SecurityAPI::SessionKey;
using P2P::Switch::SessionKeyEDcry;

const size_t kBytes = 4u << 20;

struct Setup {
  Setup() {
    P2P::System::ZVSystem::init();
    char dir[] = "/tmp/zv_session_key_bench_XXXXXX";
    if (::mkdtemp(dir) != nullptr) ::setenv("ZV_KEY_DIR", dir, 1);
    P2P::SecurityAPI::SecurityManager::instance()->init();
    rc4 = SessionKeyEDcry::instance()->createSessionKey(true);
    des3 = SessionKeyEDcry::instance()->createSessionKey(false);
    plain.resize(kBytes);
    std::mt19937 rng(39);
    for (char& c : plain) c = static_cast<char>(rng());
  }
  P2P::Switch::SessionKeyPtr rc4, des3;
  std::string plain;
};

Setup& setup() {
  static Setup s;
  return s;
}

SessionKey* keyOf(int64_t cipher) { return cipher == 0 ? setup().rc4.get() : setup().des3.get(); }

// The plain data in the unit format.
std::string encryptAll(SessionKey* key, int unit) {
  const std::string& plain = setup().plain;
  const size_t step = static_cast<size_t>(unit - SessionKeyEDcry::unitOverhead(key->getKeyType()));
  std::vector<char> scratch(static_cast<size_t>(unit) + 8);
  std::string out;
  out.reserve(plain.size() + plain.size() / step * 16 + 64);
  for (size_t at = 0; at < plain.size(); at += step) {
    const size_t n = std::min(step, plain.size() - at);
    const uint32_t crc = crc32_(0, reinterpret_cast<const unsigned char*>(plain.data() + at), static_cast<unsigned>(n));
    for (int i = 0; i < 4; ++i) scratch[static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
    std::memcpy(scratch.data() + 4, plain.data() + at, n);
    int length = static_cast<int>(scratch.size());
    if (SessionKeyEDcry::instance()->encryptdata(scratch.data(), static_cast<int>(n + 4), scratch.data(), &length,
                                                 key) < 0)
      return std::string();
    out.append(scratch.data(), static_cast<size_t>(length));
  }
  return out;
}

void BM_UnitEncrypt(benchmark::State& state) {
  SessionKey* key = keyOf(state.range(0));
  const int unit = static_cast<int>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(encryptAll(key, unit));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  state.SetLabel(state.range(0) == 0 ? "rc4" : "des-ede3-cbc");
}

void BM_UnitDecrypt(benchmark::State& state) {
  SessionKey* key = keyOf(state.range(0));
  const int unit = static_cast<int>(state.range(1));
  const std::string units = encryptAll(key, unit);
  ACE_Message_Block out(kBytes + 64);
  for (auto _ : state) {
    out.reset();
    if (SessionKeyEDcry::instance()->getDecryDataIntoBuffer(units.data(), static_cast<int>(units.size()), &out, key,
                                                            unit, true) != 0)
      state.SkipWithError("decryption failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  state.SetLabel(state.range(0) == 0 ? "rc4" : "des-ede3-cbc");
}

// openssl speed -evp CIPHER -bytes UNIT -seconds 1 -mr: bytes per second.
double opensslSpeed(const char* cipher, int unit) {
  std::string command = std::string("openssl speed -evp ") + cipher + " -bytes " + std::to_string(unit) +
                        " -seconds 1 -mr" + (std::strcmp(cipher, "rc4") == 0 ? " -provider legacy -provider default" : "") +
                        " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return 0;
  char line[512];
  double speed = 0;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    if (std::strncmp(line, "+F:", 3) != 0) continue;
    const char* last = std::strrchr(line, ':');
    if (last != nullptr) speed = std::atof(last + 1);
  }
  ::pclose(p);
  return speed;
}

void BM_OpensslSpeedReference(benchmark::State& state) {
  const char* cipher = state.range(0) == 0 ? "rc4" : "des-ede3-cbc";
  double speed = 0;
  for (auto _ : state) speed = opensslSpeed(cipher, static_cast<int>(state.range(1)));
  // In the binary units bytes_per_second uses, so the two columns compare.
  state.counters["ref_bytes_per_second"] =
      benchmark::Counter(speed, benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
  state.SetLabel(cipher);
}

}  // namespace

#define ZV_UNIT_ARGS ->Args({0, 4096})->Args({0, 65536})->Args({1, 4096})->Args({1, 65536})
BENCHMARK(BM_UnitEncrypt) ZV_UNIT_ARGS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitDecrypt) ZV_UNIT_ARGS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslSpeedReference) ZV_UNIT_ARGS->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
