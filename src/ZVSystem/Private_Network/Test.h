#ifndef ZV_NETWORK_TEST_H
#define ZV_NETWORK_TEST_H

namespace P2P {
namespace Network {

// The network module's self-check entry: a host calls it to learn that the
// library is loaded. Performs no check.
class Test {
 public:
  // Answers 1 at once; touches no state, logs nothing. Any thread, any time.
  static int testNetwork();
};

}  // namespace Network
}  // namespace P2P

#endif
