// Arbitrary bytes as a peer's offer: the first byte names the peer, the rest
// is a piece-index set block as a peer sends it. An accepted set goes into
// the index download of one long-lived source point, and the next indexes
// are chosen: they must rise, lie in the fetchable set and keep to the
// look-ahead.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/TestBuffer.h"

using namespace P2P::Switch;
using P2P::Network::IndexTandem;

namespace {


struct World {
  zvtest::TestBuffer buffer;
  P2P::Network::Source source;
  DistIndexDownload* index;
  FloodSourcePoint* sp;
  World() {
    source.setUUID("4848484848484848484848484848484848484848");
    source.setAttrEx("tallpack", "1");
    buffer.setHeld({IndexTandem(1, 1 + 4096 * 3)});
    index = new DistIndexDownload(source);
    sp = new FloodSourcePoint(source.getUUID());
    sp->setDistParts(&buffer, index, nullptr);
    index->setSourcePoint(sp);
  }
};

World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  world = new World();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ACE_Message_Block block(size);
  block.copy(reinterpret_cast<const char*>(data) + 1, size - 1);
  TandemSet set;
  uint32_t step = 0;
  if (SwitchController::parsePISet(block, set, step) != 0) return 0;
  world->index->updatePeerPI("peer-" + std::to_string(data[0]), set);

  uint64_t position = 0;
  std::vector<uint64_t> out;
  world->index->chooseNextIndexes(position, 0, ~0ull, 0, 0, 0, TandemSet(), 0, out);
  if (out.size() > 80) abort();
  TandemSet fetchable;
  world->index->getFetchableSet(fetchable);
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0 && out[i] <= out[i - 1]) abort();
    bool inside = false;
    for (const IndexTandem& r : fetchable)
      if (r.first <= out[i] && out[i] <= r.second) inside = true;
    if (!inside) abort();
  }
  if (!out.empty() && position != out.back()) abort();
  TandemSet taken;
  world->index->takeFetchableSet(taken);
  return 0;
}
