#include "Private_Switch/DistControl/DistTaskManager.h"

namespace P2P {
namespace Switch {

DistTaskManager* DistTaskManager::instance() { return DistTaskManagerSingleton::getInstance(); }

int DistTaskManager::init() { return 0; }

void DistTaskManager::fini() {}

}  // namespace Switch
}  // namespace P2P
