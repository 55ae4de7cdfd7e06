#ifndef ZV_SWITCH_CONSOLEOUTPUTLOCK_H
#define ZV_SWITCH_CONSOLEOUTPUTLOCK_H

#include <ace/Thread_Mutex.h>

namespace P2P {
namespace Switch {

// The library's one console-output mutex: lives from the library's load to
// its unload. Whoever prints several lines that belong together holds it.
ACE_Thread_Mutex& consoleOutputLock();

}  // namespace Switch
}  // namespace P2P

#endif
