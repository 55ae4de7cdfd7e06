#include "Private_Switch/MNInterface/SeedInterfaceImp.h"

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"

namespace P2P {
namespace Switch {

namespace {
DistSeed* seedingSide() {
  DistController* dist = DistController::instance();
  return dist != nullptr ? dist->getSeed() : nullptr;
}
}  // namespace

bool SeedInterfaceImp::hasSourcePoint(const char* id) {
  SourcePointAccess::Facts facts;
  return id != nullptr && SourcePointAccess::instance()->getFacts(id, facts);
}

int SeedInterfaceImp::getIntegratedSrcSize() {
  DistSeed* seed = seedingSide();
  return seed != nullptr ? seed->getIntegratedSrcSize() : 0;
}

int SeedInterfaceImp::startSeed(const char* id) {
  DistSeed* seed = seedingSide();
  if (seed == nullptr) return -4003;
  return -seed->receiveStartRequest(id, 0).getErrorCode();
}

}  // namespace Switch
}  // namespace P2P
