#include "Private_Switch/DistControl/FileHashThread.h"

namespace P2P {
namespace Switch {

FileHashThread* FileHashThread::instance() { return FileHashThreadSingleton::getInstance(); }

void FileHashThread::fini() {}

}  // namespace Switch
}  // namespace P2P
