#include "Private_Switch/SwitchControl/GetSourceTask.h"

#include "Private_Network/Source.h"
#include "Private_Switch/Persistence/Persistence.h"

namespace P2P {
namespace Switch {

GetSourceTask::GetSourceTask(Persistence* store, const std::string& uuid)
    : store_(store), uuid_(uuid), done_(false) {}

int GetSourceTask::start() { return activate(THR_NEW_LWP | THR_JOINABLE, 1); }

int GetSourceTask::svc() {
  P2P::Network::Source source;
  if (store_ != nullptr) store_->getSource(uuid_.c_str(), source);
  done_ = true;
  return 0;
}

}  // namespace Switch
}  // namespace P2P
