// Server-role commands (family 4), encoded and decoded as the schema drives
// them, with every field set: the relay-count report (213), the DC
// registration (222), the search for nodes without firewall (224) and the
// stand-by report (243). Beside each, in the same run: the raw node codec
// writing and reading the same leaves without the schema or a command object,
// the floor the schema-driven coder is measured against.
#include <benchmark/benchmark.h>

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Private_NetServer/cmd/CmdDCOReport.h"
#include "Private_NetServer/cmd/CmdGetNofirewall.h"
#include "Private_NetServer/cmd/CmdRegisterDC.h"
#include "Private_NetServer/cmd/CmdReportRelayNum.h"
#include "Private_NetServer/cmd/CommandServerFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"

using namespace P2P::NetServer;
using namespace P2P::Network;

namespace {

typedef std::vector<Proto_Addr> RSVec;

const char kSource[] = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f";

int latestRS(RSVec& out) {
  out.assign(1, Proto_Addr());
  return 0;
}

struct Setup {
  Setup() {
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
    P2P::System::ZVSystem::init();
    (new CommandServerFactory())->registerToFactory();
    CmdCodedBase::setLatestRSProvider(&latestRS);
  }
};
Setup g_setup;

Proto_Addr addr(int host) {
  Proto_Addr a;
  a.setAddr(("127.0.186." + std::to_string(host) + ":6000:6001").c_str());
  return a;
}

RSVec addrs(int first, int n) {
  RSVec v;
  for (int i = 0; i < n; ++i) v.push_back(addr(first + i));
  return v;
}

// ---- the four commands, filled as their senders fill them

CmdCodedBase* reportRelayNum() {
  CmdReportRelayNum* c = new CmdReportRelayNum();
  c->setSourceUUID(kSource);
  c->setRelayNum(120);
  c->setSeedNum(8);
  c->setDCAddr(addr(10));
  return c;
}

void readReportRelayNum(Command* cmd) {
  CmdReportRelayNum* c = static_cast<CmdReportRelayNum*>(cmd);
  benchmark::DoNotOptimize(c->getSourceUUID());
  benchmark::DoNotOptimize(c->getRelayNum() + c->getSeedNum());
  benchmark::DoNotOptimize(c->getDCAddr());
}

CmdCodedBase* registerDC() {
  CmdRegisterDC* c = new CmdRegisterDC();
  c->setSourceUUID(kSource);
  c->setRelayNum(120);
  c->setSeedNum(8);
  c->setDCAddr(addr(10));
  c->setRegisterKind(2);
  return c;
}

void readRegisterDC(Command* cmd) {
  CmdRegisterDC* c = static_cast<CmdRegisterDC*>(cmd);
  benchmark::DoNotOptimize(c->getSourceUUID());
  benchmark::DoNotOptimize(c->getRelayNum() + c->getSeedNum() + c->getRegisterKind());
  benchmark::DoNotOptimize(c->getDCAddr());
}

CmdCodedBase* getNofirewall() {
  CmdGetNofirewall* c = new CmdGetNofirewall();
  c->setHopsLeft(4);
  c->setVisited(addrs(20, 4));
  RSVec rs = addrs(1, 3);
  c->setRSVec(rs);
  return c;
}

void readGetNofirewall(Command* cmd) {
  CmdGetNofirewall* c = static_cast<CmdGetNofirewall*>(cmd);
  RSVec visited, rs;
  benchmark::DoNotOptimize(c->getHopsLeft());
  benchmark::DoNotOptimize(c->getVisited(visited));
  c->getRSVec(rs);
  benchmark::DoNotOptimize(rs);
}

CmdCodedBase* dcoReport() {
  CmdDCOReport* c = new CmdDCOReport();
  c->setSourceUUID(kSource);
  c->setDCOAddr(addr(11));
  return c;
}

void readDCOReport(Command* cmd) {
  CmdDCOReport* c = static_cast<CmdDCOReport*>(cmd);
  benchmark::DoNotOptimize(c->getSourceUUID());
  benchmark::DoNotOptimize(c->getDCOAddr());
}

// Encodes the filled command and decodes it through the registry, reading
// every field, once per iteration.
void schema(benchmark::State& state, CmdCodedBase* (*make)(), void (*read)(Command*)) {
  CmdCodedBase* cmd = make();
  size_t size = 0;
  for (auto _ : state) {
    const std::string bytes = zvtest::wireBytes(cmd);
    size = bytes.size();
    Command* back = zvtest::fromWireBytes(bytes);
    read(back);
    back->release();
  }
  cmd->release();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// ---- the floor: the same leaves through the node codec alone

// The nodes of the command's encoding, rebuilt as plain leaves of the same
// types and values (byte and text values borrow from `held`).
struct RawNodes {
  explicit RawNodes(const std::string& bytes) {
    ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
    mb->copy(bytes.data(), bytes.size());
    {
      XMLProtocolInput in(mb);
      for (XMLNode* n : in.getNodeList()) {
        std::unique_ptr<XMLNode> copy;
        if (n->isParent()) {
          copy.reset(new ParentNode(nullptr, n->getChildren(), n->getType()));
        } else {
          copy.reset(new LeafNode(nullptr, n->getType()));
        }
        copy->setNoName(true);
        switch (n->getType()) {
          case XMLNode::TYPE_UINT8: copy->setValue_8(n->getUINT8()); break;
          case XMLNode::TYPE_UINT16: copy->setValue_16(n->getUINT16()); break;
          case XMLNode::TYPE_UINT32: copy->setValue_32(n->getUINT32()); break;
          case XMLNode::TYPE_UINT64: copy->setValue_64(n->getUINT64()); break;
          default:
            held.emplace_back(new std::string(n->getCharValue() != nullptr ? n->getCharValue() : "",
                                              n->getCharValue() != nullptr ? n->getValueLen() : 0));
            copy->setValue_Byte(&(*held.back())[0], static_cast<int>(held.back()->size()), false);
        }
        nodes.push_back(std::move(copy));
      }
    }
    mb->release();
  }
  std::vector<std::unique_ptr<std::string>> held;
  std::vector<std::unique_ptr<XMLNode>> nodes;
};

void raw(benchmark::State& state, CmdCodedBase* (*make)()) {
  CmdCodedBase* cmd = make();
  RawNodes leaves(zvtest::wireBytes(cmd));
  cmd->release();
  size_t size = 0;
  for (auto _ : state) {
    XMLProtocolOutput out;
    for (auto& n : leaves.nodes) {
      if (n->isParent()) {
        out.setParent(*static_cast<ParentNode*>(n.get()));
      } else {
        out.setLeaf(*static_cast<LeafNode*>(n.get()));
      }
    }
    std::string bytes;
    for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) bytes.append(b->rd_ptr(), b->length());
    size = bytes.size();
    ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
    mb->copy(bytes.data(), bytes.size());
    {
      XMLProtocolInput in(mb);
      uint64_t sum = 0;
      for (XMLNode* n : in.getNodeList()) {
        sum += n->getType() <= XMLNode::TYPE_UINT64 || n->getType() == XMLNode::TYPE_UINT8 ? n->getUINT64()
                                                                                           : n->getValueLen();
      }
      benchmark::DoNotOptimize(sum);
    }
    mb->release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_ReportRelayNum_Schema(benchmark::State& s) { schema(s, reportRelayNum, readReportRelayNum); }
void BM_ReportRelayNum_RawNodes(benchmark::State& s) { raw(s, reportRelayNum); }
void BM_RegisterDC_Schema(benchmark::State& s) { schema(s, registerDC, readRegisterDC); }
void BM_RegisterDC_RawNodes(benchmark::State& s) { raw(s, registerDC); }
void BM_GetNofirewall_Schema(benchmark::State& s) { schema(s, getNofirewall, readGetNofirewall); }
void BM_GetNofirewall_RawNodes(benchmark::State& s) { raw(s, getNofirewall); }
void BM_DCOReport_Schema(benchmark::State& s) { schema(s, dcoReport, readDCOReport); }
void BM_DCOReport_RawNodes(benchmark::State& s) { raw(s, dcoReport); }

}  // namespace

BENCHMARK(BM_ReportRelayNum_Schema);
BENCHMARK(BM_ReportRelayNum_RawNodes);
BENCHMARK(BM_RegisterDC_Schema);
BENCHMARK(BM_RegisterDC_RawNodes);
BENCHMARK(BM_GetNofirewall_Schema);
BENCHMARK(BM_GetNofirewall_RawNodes);
BENCHMARK(BM_DCOReport_Schema);
BENCHMARK(BM_DCOReport_RawNodes);

BENCHMARK_MAIN();
