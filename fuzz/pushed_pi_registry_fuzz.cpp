// Arbitrary bytes as a run of "PP" and "LI" bodies that three peers push to
// one source's link registry. Each record of the input is a head byte (bit 7:
// "LI", else "PP"; low bits: the link) and a length byte, then that many
// bytes of body. After every body the tandem map must keep non-empty keys
// that never overlap, each with a non-empty set of the source's links.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"

using namespace P2P::Switch;
using P2P::Network::IndexTandem;

namespace {

const char* const SRC = "0123456789abcdef0123456789abcdef01234567";

bool factsOf(const std::string&, FloodSourcePoint*, RegistrySPFacts& out) {
  out = RegistrySPFacts();
  out.step = 2048;
  return true;
}

void checkTandem(ConnLinkManager* clm) {
  std::map<IndexTandem, std::set<uint32_t>> tandem;
  clm->getTandemMapForTesting(SRC, tandem);
  uint64_t lastEnd = 0;
  bool first = true;
  for (auto& e : tandem) {
    if (isEmptyRange(e.first) || e.second.empty()) abort();
    if (!first && e.first.first <= lastEnd) abort();
    for (uint32_t l : e.second)
      if (l < 1 || l > 3) abort();
    lastEnd = e.first.second;
    first = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  RegistrySeam::Hooks h;
  h.spFacts = &factsOf;
  RegistrySeam::setHooks(h);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConnLinkManager* clm = ConnLinkManager::instance();
  for (uint32_t l = 1; l <= 3; ++l) clm->addCmdLink(SRC, nullptr, l, "", false, true, 1);
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t head = data[at];
    const size_t length = data[at + 1];
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    // Exactly take bytes, so a read past them is caught.
    ACE_Message_Block block(take);
    block.copy(reinterpret_cast<const char*>(data + at), take);
    at += take;
    const uint32_t link = 1 + (head & 0x7F) % 3;
    if ((head & 0x80) != 0)
      clm->savePeerPushedLinkInfo(SRC, link, block);
    else
      clm->savePeerPushedPI(SRC, link, head & 0x40 ? 0 : 1, block);
    checkTandem(clm);
  }
  std::unordered_map<uint32_t, uint8_t> unused;
  clm->checkIndexInPeerPI(SRC, 1, unused);
  clm->isAllIndexDispatchable(SRC, 4097, 2048);
  clm->removeSP(SRC);
  return 0;
}
