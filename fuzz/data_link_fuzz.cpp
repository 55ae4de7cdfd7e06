// Arbitrary bytes as a peer's data-link message on a link bound to a running
// source point with both parts: handle_data decodes them and hands them on
// (or drops them) without reading past the block; a "UU" list from the local
// peer goes to a seed erasing that only counts.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/RecordingParts.h"
#include "common/TestLink.h"

using P2P::Network::P2PLink;
using P2P::Switch::FloodLinkRelation;

namespace {

const char* const kSource = "3535353535353535353535353535353535353535";
P2PLink* g_link = nullptr;

void countErase(std::vector<std::string>&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  P2P::System::ZVSystem::init();
  P2P::System::MessageManager::instance()->ini(1);
  zvtest::TestLink::registerKinds();
  P2P::Network::LinkManager::instance()->ini();
  FloodLinkRelation::instance()->init();
  FloodLinkRelation::setEraseSeedHook(&countErase);
  new zvtest::RecordingSourcePoint(kSource, P2P::Switch::FloodSourcePoint::STATE_RUNNING, true, true, false);
  std::vector<P2P::Network::Proto_Addr> rs(1);
  rs[0].setAddr("127.0.35.250:6666:6666");
  const ACE_INET_Addr peer(7000, "127.0.35.251", AF_INET);
  g_link = P2P::Network::LinkManager::instance()->createLink(rs, peer, P2PLink::LINK_TCP, 0, 0, nullptr);
  g_link->setPeerAddress(peer);
  if (FloodLinkRelation::instance()->bindCmdDataLink(g_link->getIdentity(), {}, kSource, false) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly size bytes, so a read past them is caught.
  ACE_Message_Block block(size);
  block.copy(reinterpret_cast<const char*>(data), size);
  const int rc = FloodLinkRelation::instance()->handle_data(&block, g_link, nullptr);
  if (rc != -1 && rc != 0 && rc != 1) abort();
  return 0;
}
