#include "Private_Switch/SourceController/PartnerManager.h"

#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

PartnerManager::PartnerManager(SrcConnLinkManager* registry, const std::string& uuid)
    : registry_(registry), uuid_(uuid) {}

void PartnerManager::getAllPartnerLink(std::vector<uint32_t>&, bool, std::unordered_map<uint32_t, bool>*) {}

void PartnerManager::forgetPartnerLink(uint32_t) {}

uint32_t PartnerManager::getPartnerNum(bool, bool) { return 0; }

uint32_t PartnerManager::getPartnerNumHavingIndex(uint64_t) { return 0; }

void PartnerManager::onPeerPushedPI(uint32_t, uint8_t, uint8_t, uint64_t) {}

int PartnerManager::handlePartnerRequest(bool, uint32_t link, uint8_t, uint8_t, uint64_t, ACE_Message_Block*) {
  std::string uuid;
  if (FloodLinkRelation::instance()->getSourceByLink(link, uuid) < 0) return -4108;
  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty()) return -4109;
  if (sp->getRoleState() == 6) return -4110;
  return 0;
}

void PartnerManager::markPartnerTried(uint32_t) {}

void PartnerManager::removePartner(uint32_t) {}

int PartnerManager::checkPartner(const char*, bool, FloodSourcePoint*, int, uint32_t, uint32_t, uint32_t, uint64_t,
                                 uint32_t) {
  return 0;
}

}  // namespace Switch
}  // namespace P2P
