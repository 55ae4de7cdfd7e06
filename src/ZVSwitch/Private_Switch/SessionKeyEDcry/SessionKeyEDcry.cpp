#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"

namespace P2P {
namespace Switch {

SessionKeyEDcry* SessionKeyEDcry::instance() { return SessionKeyEDcrySingleton::getInstance(); }

int SessionKeyEDcry::init() { return 0; }

void SessionKeyEDcry::fini() {}

}  // namespace Switch
}  // namespace P2P
