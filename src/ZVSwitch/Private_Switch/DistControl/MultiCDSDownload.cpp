/*
 * Gives access to the shared MultiCDSDownload instance, whose fini does nothing.
 */
#include "Private_Switch/DistControl/MultiCDSDownload.h"

namespace P2P {
namespace Switch {

MultiCDSDownload* MultiCDSDownload::instance() { return MultiCDSDownloadSingleton::getInstance(); }

void MultiCDSDownload::fini() {}

}  // namespace Switch
}  // namespace P2P
