#include "Private_Switch/DistControl/BufferLRUManager.h"

namespace P2P {
namespace Switch {

BufferLRUManager* BufferLRUManager::instance() { return BufferLRUManagerSingleton::getInstance(); }

}  // namespace Switch
}  // namespace P2P
