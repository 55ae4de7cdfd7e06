#include "Private_Switch/SourceController/FloodLinkRelation.h"

namespace P2P {
namespace Switch {

FloodLinkRelation* FloodLinkRelation::instance() { return FloodLinkRelationSingleton::getInstance(); }

int FloodLinkRelation::init() { return 0; }

void FloodLinkRelation::fini() {}

}  // namespace Switch
}  // namespace P2P
