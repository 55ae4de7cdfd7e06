#include "Private_Switch/DistControl/MultiCDSUpload.h"

namespace P2P {
namespace Switch {

MultiCDSUpload* MultiCDSUpload::instance() { return MultiCDSUploadSingleton::getInstance(); }

void MultiCDSUpload::fini() {}

}  // namespace Switch
}  // namespace P2P
