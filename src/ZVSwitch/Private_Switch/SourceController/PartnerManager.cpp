#include "Private_Switch/SourceController/PartnerManager.h"

namespace P2P {
namespace Switch {

PartnerManager::PartnerManager(SrcConnLinkManager* registry, const std::string& uuid)
    : registry_(registry), uuid_(uuid) {}

void PartnerManager::getAllPartnerLink(std::vector<uint32_t>&, bool, std::unordered_map<uint32_t, bool>*) {}

void PartnerManager::forgetPartnerLink(uint32_t) {}

}  // namespace Switch
}  // namespace P2P
