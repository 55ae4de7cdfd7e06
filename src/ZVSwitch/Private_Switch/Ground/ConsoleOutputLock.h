#ifndef ZV_SWITCH_CONSOLEOUTPUTLOCK_H
#define ZV_SWITCH_CONSOLEOUTPUTLOCK_H

#include <ace/Thread_Mutex.h>

#include <string>

namespace P2P {
namespace Switch {

// The library's one console-output mutex: lives from the library's load to
// its unload. Whoever prints several lines that belong together holds it.
ACE_Thread_Mutex& consoleOutputLock();
// One line on standard output under that mutex, flushed.
void printConsoleLine(const std::string& line);

}  // namespace Switch
}  // namespace P2P

#endif
