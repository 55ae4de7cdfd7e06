#include "Private_Switch/SourceController/DataFlowManager.h"

namespace P2P {
namespace Switch {

DataFlowManager* DataFlowManager::instance() { return DataFlowManagerSingleton::getInstance(); }

int DataFlowManager::init() { return 0; }

void DataFlowManager::fini() {}

}  // namespace Switch
}  // namespace P2P
