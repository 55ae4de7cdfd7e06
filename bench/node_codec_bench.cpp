// Node codec speed: a command-size node sequence and a 100 KiB byte-string
// node, each encoded and decoded, beside memcpy of the same bytes; the small
// encode also beside the same encode on a new heap block each time.
#include <benchmark/benchmark.h>

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"

using namespace P2P::Network;

namespace {

// A header parent with ten named values of the usual kinds.
struct CommandNodes {
  // The 10 given to head matches the ten leaves created below, which write sends right after it.
  // Adding or removing a name means changing both the count and the loop bound.
  CommandNodes() : head(nullptr, 10, XMLNode::TYPE_UINT16) {
    head.setValue_16(0x0409);
    const char* names[] = {"ver", "id", "seq", "time", "flag", "uuid", "name", "path", "port", "data"};
    for (int i = 0; i < 10; ++i) leaves.emplace_back(new LeafNode(names[i], XMLNode::TYPE_NONE));
    // Each leaf starts as TYPE_NONE, so its type is set before its value here and for the nine
    // that follow.
    leaves[0]->setValueType(XMLNode::TYPE_UINT8);
    leaves[0]->setValue_8(5);
    leaves[1]->setValueType(XMLNode::TYPE_UINT32);
    leaves[1]->setValue_32(123456);
    leaves[2]->setValueType(XMLNode::TYPE_UINT32);
    leaves[2]->setValue_32(42);
    // The number is above 4294967295, the largest 32-bit value, so this leaf needs the 64-bit
    // type.
    leaves[3]->setValueType(XMLNode::TYPE_UINT64);
    leaves[3]->setValue_64(1700000000000ull);
    leaves[4]->setValueType(XMLNode::TYPE_UINT16);
    leaves[4]->setValue_16(3);
    leaves[5]->setValueType(XMLNode::TYPE_BYTE);
    leaves[5]->setValue_Byte(uuid, sizeof uuid, false);
    leaves[6]->setValueType(XMLNode::TYPE_WCHAR);
    leaves[6]->setValue(std::wstring(L"Caf\u00e9 channel"));
    leaves[7]->setValueType(XMLNode::TYPE_CHAR);
    leaves[7]->setValue(std::string("/video/live/stream-01.vz"));
    leaves[8]->setValueType(XMLNode::TYPE_UINT16);
    leaves[8]->setValue_16(8080);
    leaves[9]->setValueType(XMLNode::TYPE_BYTE);
    leaves[9]->setValue_Byte(payload, sizeof payload, false);
  }
  // The parent goes out first, then the leaves in vector order, so the wire order is the order of
  // names.
  void write(XMLProtocolOutput& out) {
    out.setParent(head);
    for (auto& l : leaves) out.setLeaf(*l);
  }
  // Both arrays are declared ahead of leaves, so they are filled before the constructor body
  // passes them on and are destroyed after the leaves.
  char uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char payload[48] = {0};
  ParentNode head;
  std::vector<std::unique_ptr<LeafNode>> leaves;
};

struct BigNode {
  // node's initializer takes the address and size of bytes (100 * 1024 = 102400), so bytes must
  // stay declared before node, as members are built in declaration order.
  BigNode() : bytes(100 * 1024, 'x'), node(nullptr, &bytes[0], static_cast<int>(bytes.size()), false) {}
  void write(XMLProtocolOutput& out) { out.setLeaf(node); }
  std::string bytes;
  LeafNode node;
};

template <class Nodes>
std::string encoded(Nodes& nodes) {
  XMLProtocolOutput out;
  nodes.write(out);
  std::string s;
  // The output may span several chained blocks, so the walk follows cont() to the end and joins
  // them, copying everything before out is destroyed.
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) s.append(b->rd_ptr(), b->length());
  return s;
}

template <class Nodes>
void BM_Encode(benchmark::State& state) {
  Nodes nodes;
  // Encoded once outside the timed loop, only to learn the byte count used for the rate and the
  // counter.
  const size_t size = encoded(nodes).size();
  for (auto _ : state) {
    // Built and destroyed inside the loop, so the time covers the output object's set-up and
    // clean-up as well as the encoding.
    XMLProtocolOutput out;
    nodes.write(out);
    benchmark::DoNotOptimize(out.getMB()->rd_ptr());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["wire_bytes"] = static_cast<double>(size);
}

// Before the codec kept its blocks: every encode on a new heap block of the
// codec's block size, as the owning constructor used to make.
template <class Nodes>
void BM_EncodeHeapBlock(benchmark::State& state) {
  Nodes nodes;
  const size_t size = encoded(nodes).size();
  for (auto _ : state) {
    ACE_Message_Block* block = new ACE_Message_Block(XMLProtocol::BLOCK_SIZE);
    {
      // The inner scope ends out before block->release(), so its destructor runs while the block
      // still exists.
      XMLProtocolOutput out(block, -1);
      nodes.write(out);
      benchmark::DoNotOptimize(out.getMB()->rd_ptr());
    }
    block->release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["wire_bytes"] = static_cast<double>(size);
}

template <class Nodes>
void BM_Decode(benchmark::State& state) {
  Nodes nodes;
  const std::string wire = encoded(nodes);
  ACE_Message_Block mb(wire.size());
  // copy moves the write pointer to the end, so rewinding the read pointer alone makes the whole
  // message readable again. The input is one contiguous block, even for BigNode.
  mb.copy(wire.data(), wire.size());
  for (auto _ : state) {
    mb.rd_ptr(mb.base());  // the decoder consumes the block; its bytes stay as they were
    XMLProtocolInput in(&mb);
    benchmark::DoNotOptimize(in.getNodeList().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

// Reference: copying the same bytes once.
template <class Nodes>
void BM_Memcpy(benchmark::State& state) {
  Nodes nodes;
  const std::string wire = encoded(nodes);
  // Allocated once before the loop, so the reference times the copy without any allocation.
  std::vector<char> dst(wire.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), wire.data(), wire.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Encode, CommandNodes);
BENCHMARK_TEMPLATE(BM_EncodeHeapBlock, CommandNodes);
BENCHMARK_TEMPLATE(BM_Decode, CommandNodes);
BENCHMARK_TEMPLATE(BM_Memcpy, CommandNodes);
BENCHMARK_TEMPLATE(BM_Encode, BigNode);
BENCHMARK_TEMPLATE(BM_Decode, BigNode);
BENCHMARK_TEMPLATE(BM_Memcpy, BigNode);

int main(int argc, char** argv) {
  // An empty process-wide mask keeps ACE log output from adding to the timings, unless a thread's
  // own mask enables a priority.
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over, such as a mistyped
  // option, ends the run with 1 before a benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
