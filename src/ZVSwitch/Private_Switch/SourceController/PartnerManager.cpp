#include "Private_Switch/SourceController/PartnerManager.h"

namespace P2P {
namespace Switch {

PartnerManager::PartnerManager(SrcConnLinkManager* registry, const std::string& uuid)
    : registry_(registry), uuid_(uuid) {}

void PartnerManager::getAllPartnerLink(std::vector<uint32_t>&, bool, std::unordered_map<uint32_t, bool>*) {}

void PartnerManager::forgetPartnerLink(uint32_t) {}

uint32_t PartnerManager::getPartnerNum(bool, bool) { return 0; }

uint32_t PartnerManager::getPartnerNumHavingIndex(uint64_t) { return 0; }

void PartnerManager::onPeerPushedPI(uint32_t, uint8_t, uint8_t, uint64_t) {}

int PartnerManager::checkPartner(const char*, bool, FloodSourcePoint*, int, uint32_t, uint32_t, uint32_t, uint64_t,
                                 uint32_t) {
  return 0;
}

}  // namespace Switch
}  // namespace P2P
