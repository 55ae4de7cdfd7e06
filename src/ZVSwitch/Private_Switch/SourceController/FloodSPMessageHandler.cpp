#include "Private_Switch/SourceController/FloodSPMessageHandler.h"

#include "Private_System/MessageManager.h"

namespace P2P {
namespace Switch {

FloodSPMessageHandler::FloodSPMessageHandler() : sp_(nullptr), active_(false), registered_(false) {
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm != nullptr && mm->registerHandler(this) >= 0) registered_ = true;
  active_ = true;
}

FloodSPMessageHandler::~FloodSPMessageHandler() { deregister(); }

void FloodSPMessageHandler::deregister() {
  active_ = false;
  if (!registered_.exchange(false)) return;
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm != nullptr) mm->deRegisterHandler(getMsgHandle());
}

}  // namespace Switch
}  // namespace P2P
