#include "Private_Switch/DistRelay/DistRelay.h"

namespace P2P {
namespace Switch {

void DistRelay::getDedicatedSyncCDS(const std::string&, std::set<std::string>&) {}

void DistRelay::getDownloadingSrc(std::set<std::string>&) {}

int DistRelay::getRequestType(const std::string&) { return -1; }

}  // namespace Switch
}  // namespace P2P
