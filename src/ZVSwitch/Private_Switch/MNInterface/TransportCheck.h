#ifndef ZV_SWITCH_TRANSPORTCHECK_H
#define ZV_SWITCH_TRANSPORTCHECK_H

namespace P2P {
namespace Switch {

// Whether the network controller has made its TCP acceptor and its UDP
// command transport, the two that _startCDS waits for. Any thread.
class TransportCheck {
 public:
  static bool ready();
};

namespace testing {
// Replaces the check (null: the controller's own members again).
typedef bool (*TransportProbe)();
void setTransportProbe(TransportProbe probe);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
