#ifndef ZV_NETWORK_IPSEUDOTCPNOTIFY_H
#define ZV_NETWORK_IPSEUDOTCPNOTIFY_H

// What a pseudo-TCP engine tells its owner, and the one way it writes a
// segment. The owner implements it and outlives the engine.
//
// Every operation is called synchronously from inside the engine's own
// operations (connect, send, recv, notifyPacket, notifyClock), on the
// owner's thread and under the owner's engine lock. An implementation must
// not block and must not call back into the same engine: it notes or posts
// the event and acts after the engine call has returned.

#include <cstddef>

namespace P2P {
namespace Network {

class PseudoTcp;

class IPseudoTcpNotify {
 public:
  // Answers of TcpWritePacket.
  enum WriteResult {
    WR_SUCCESS = 0,    // the segment left
    WR_TRY_LATER = 2,  // the datagram path is full now; the engine retries by its timer
    WR_FAIL = 3,       // the segment cannot be sent
  };

  // The connection reached ESTABLISHED.
  virtual void notifyOpened(PseudoTcp* tcp) = 0;
  // New stream bytes are buffered (at least the read threshold).
  virtual void notifyReadable(PseudoTcp* tcp) = 0;
  // Room was freed in a send buffer that had filled.
  virtual void notifyWritable(PseudoTcp* tcp) = 0;
  // The connection is CLOSED: 10054 a reset was received, 10053 the engine gave up.
  virtual void notifyClosed(PseudoTcp* tcp, unsigned int error) = 0;
  // Sends one whole segment (header and payload, length bytes). The bytes
  // stay the engine's; copy them if they must outlive the call.
  virtual WriteResult TcpWritePacket(PseudoTcp* tcp, const char* segment, size_t length) = 0;

 protected:
  // The engine never deletes its owner through this interface.
  ~IPseudoTcpNotify() = default;
};

}  // namespace Network
}  // namespace P2P

#endif
