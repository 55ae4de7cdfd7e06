#include "Private_Switch/MNInterface/ConsoleOutputLock.h"

namespace P2P {
namespace Switch {

namespace {
ACE_Thread_Mutex g_consoleOutput;
}

ACE_Thread_Mutex& consoleOutputLock() { return g_consoleOutput; }

}  // namespace Switch
}  // namespace P2P
