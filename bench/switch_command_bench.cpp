// Switch commands, encoded and decoded as the schema drives them, per command:
// a typical row (the other-clients request) and a row with a source descriptor
// (the source-info answer). Beside them, in the same run: memcpy of the same
// encoded bytes, and a hand-written serialisation of the same values into a
// flat buffer and back, the floor the schema-driven coder is measured against.
#include <benchmark/benchmark.h>

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstring>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"
#include "platform/Utf.h"

#include "common/SwitchSamples.h"
#include "common/CommandBlock.h"

using namespace zvtest::sw;
using P2P::Network::CommandFactory;
using P2P::Network::Source;

namespace {

struct Setup {
  Setup() {
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
    P2P::System::ZVSystem::init();
    (new CommandSwitchFactory())->registerToFactory();
  }
};
Setup g_setup;

// ---- the flat floor: fixed-width values and length-prefixed bytes

struct Flat {
  char buf[2048];
  size_t at = 0;
  template <class T>
  void put(T v) {
    std::memcpy(buf + at, &v, sizeof v);
    at += sizeof v;
  }
  void put(const std::string& s) {
    put(static_cast<uint16_t>(s.size()));
    std::memcpy(buf + at, s.data(), s.size());
    at += s.size();
  }
  template <class T>
  T get() {
    T v;
    std::memcpy(&v, buf + at, sizeof v);
    at += sizeof v;
    return v;
  }
  std::string getText() {
    const uint16_t n = get<uint16_t>();
    std::string s(buf + at, n);
    at += n;
    return s;
  }
};

struct FlatNode {
  std::string uuid;
  uint32_t ip, outsideIp;
  uint16_t tcp, udp, outsideTcp, outsideUdp;
  uint8_t nat;
  std::string mtnBy;
  uint32_t region;
};

void putNode(Flat& f, const FlatNode& n) {
  f.put(n.uuid);
  f.put(n.ip);
  f.put(n.tcp);
  f.put(n.udp);
  f.put(n.outsideIp);
  f.put(n.outsideTcp);
  f.put(n.outsideUdp);
  f.put(n.nat);
  f.put(n.mtnBy);
  f.put(n.region);
}

FlatNode getNode(Flat& f) {
  FlatNode n;
  n.uuid = f.getText();
  n.ip = f.get<uint32_t>();
  n.tcp = f.get<uint16_t>();
  n.udp = f.get<uint16_t>();
  n.outsideIp = f.get<uint32_t>();
  n.outsideTcp = f.get<uint16_t>();
  n.outsideUdp = f.get<uint16_t>();
  n.nat = f.get<uint8_t>();
  n.mtnBy = f.getText();
  n.region = f.get<uint32_t>();
  return n;
}

// ---- the other-clients request

void BM_GetOCRequest_Schema(benchmark::State& state) {
  for (auto _ : state) {
    Command* cmd = requestGetOC();
    const std::string bytes = zvtest::wireBytes(cmd);
    cmd->release();
    ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
    mb->copy(bytes.data(), bytes.size());
    CmdGetOC* back = dynamic_cast<CmdGetOC*>(CommandFactory::decoded(mb));
    mb->release();
    NodeSmartPt n;
    std::vector<uint32_t> known;
    ACE_Message_Block token;
    benchmark::DoNotOptimize(back->getSourceUUID());
    benchmark::DoNotOptimize(back->getOP() + back->getRS() + back->getHasToken() + back->getFreeCapability());
    benchmark::DoNotOptimize(back->getBufIndex());
    benchmark::DoNotOptimize(back->getNode(rs(), n));
    benchmark::DoNotOptimize(back->getU32List(known));
    benchmark::DoNotOptimize(back->getToken(token));
    back->release();
  }
}

// Copies the encoded bytes of cmd (released here) once per iteration.
void copyEncoded(benchmark::State& state, Command* cmd) {
  const std::string bytes = zvtest::wireBytes(cmd);
  cmd->release();
  std::vector<char> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_GetOCRequest_Memcpy(benchmark::State& state) { copyEncoded(state, requestGetOC()); }

void BM_GetOCRequest_Flat(benchmark::State& state) {
  const FlatNode node = {kNodeUUID, 0x7F00001E, 0x7F00001F, 6666, 6667, 6668, 6669, 2, "ctc", 86};
  for (auto _ : state) {
    Flat f;
    f.put(std::string(kSource));
    f.put(static_cast<uint8_t>(1));
    putNode(f, node);
    f.put(static_cast<uint64_t>(123456789));
    f.put(static_cast<uint8_t>(4));
    f.put(static_cast<uint16_t>(1));
    f.put(static_cast<uint32_t>(0x7F000003));
    f.put(static_cast<uint8_t>(0));
    f.put(std::string());
    f.put(static_cast<uint8_t>(9));
    f.at = 0;
    benchmark::DoNotOptimize(f.getText());
    benchmark::DoNotOptimize(f.get<uint8_t>());
    benchmark::DoNotOptimize(getNode(f));
    benchmark::DoNotOptimize(f.get<uint64_t>());
    benchmark::DoNotOptimize(f.get<uint8_t>());
    std::vector<uint32_t> known(f.get<uint16_t>());
    for (uint32_t& k : known) k = f.get<uint32_t>();
    benchmark::DoNotOptimize(known);
    benchmark::DoNotOptimize(f.get<uint8_t>());
    benchmark::DoNotOptimize(f.getText());
    benchmark::DoNotOptimize(f.get<uint8_t>());
  }
}

// ---- the source-info answer (id 102, type 2, field 60088)

// The answer: the class with its answer type.
CmdGetSourceInfo* newSourceInfoAnswer() {
  CmdGetSourceInfo* cmd = new CmdGetSourceInfo();
  cmd->setType(Command::TYPE_RESPONSE);
  return cmd;
}

void fillSource(Source& s) {
  s.setUUID(kSource);
  s.setName(L"Holiday photos");
  s.setURL(L"http://127.0.0.1/package");
  s.setFileName(L"photos.zip", true);
  s.setMtnBy("ctc");
  fillSourceFigures(s);
}

void BM_GetSourceInfoAnswer_Schema(benchmark::State& state) {
  for (auto _ : state) {
    Source source;
    fillSource(source);
    CmdGetSourceInfo* cmd = newSourceInfoAnswer();
    cmd->setSource(&source);
    const std::string bytes = zvtest::wireBytes(cmd);
    cmd->release();
    ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
    mb->copy(bytes.data(), bytes.size());
    {
      P2P::Network::XMLProtocolInput in(mb);
      CmdGetSourceInfo* back = newSourceInfoAnswer();
      back->decoded(in.getNodeList());
      Source out;
      benchmark::DoNotOptimize(back->getSource(out));
      benchmark::DoNotOptimize(out.getOriginalLen());
      back->release();
    }
    mb->release();
  }
}

void BM_GetSourceInfoAnswer_Memcpy(benchmark::State& state) {
  Source source;
  fillSource(source);
  CmdGetSourceInfo* cmd = newSourceInfoAnswer();
  cmd->setSource(&source);
  copyEncoded(state, cmd);
}

void BM_GetSourceInfoAnswer_Flat(benchmark::State& state) {
  for (auto _ : state) {
    Source source;
    fillSource(source);
    Flat f;
    f.put(source.getUUID());
    f.put(zv::platform::toUtf8(source.getName()));
    f.put(std::string("http://127.0.0.1/package"));
    f.put(zv::platform::toUtf8(source.getFileName()));
    f.put(source.getMtnBy());
    f.put(static_cast<uint32_t>(512000));
    f.put(static_cast<uint32_t>(65536));
    f.put(source.getOriginalLen());
    f.put(static_cast<uint32_t>(source.getCreateSec()));
    f.put(static_cast<uint32_t>(source.getExpireSec()));
    f.at = 0;
    Source out;
    out.setUUID(f.getText());
    out.setName(zv::platform::fromUtf8(f.getText()).c_str());
    out.setURL(zv::platform::fromUtf8(f.getText()).c_str());
    out.setFileName(zv::platform::fromUtf8(f.getText()).c_str(), true);
    out.setMtnBy(f.getText().c_str());
    out.setBitRate(f.get<uint32_t>());
    out.setStep(f.get<uint32_t>());
    out.setOriginalLen(f.get<uint64_t>());
    out.setCreateSec(f.get<uint32_t>());
    out.setExpireSec(f.get<uint32_t>());
    out.setOK();
    benchmark::DoNotOptimize(out.getOriginalLen());
  }
}

}  // namespace

BENCHMARK(BM_GetOCRequest_Schema);
BENCHMARK(BM_GetOCRequest_Memcpy);
BENCHMARK(BM_GetOCRequest_Flat);
BENCHMARK(BM_GetSourceInfoAnswer_Schema);
BENCHMARK(BM_GetSourceInfoAnswer_Memcpy);
BENCHMARK(BM_GetSourceInfoAnswer_Flat);

BENCHMARK_MAIN();
