#ifndef ZV_SYSTEM_MESSAGE_H
#define ZV_SYSTEM_MESSAGE_H

namespace P2P {
namespace System {

// One message to a handler. type belongs to the receiving handler's class
// (0 is reserved for the manager's wake-up record); parameter is opaque: the
// manager never reads, copies or frees it.
class Message {
 public:
  unsigned int type;
  void* parameter;
  unsigned int handle;

  Message& operator=(const Message& other) {
    type = other.type;
    parameter = other.parameter;
    handle = other.handle;
    return *this;
  }
};

}  // namespace System
}  // namespace P2P

#endif
