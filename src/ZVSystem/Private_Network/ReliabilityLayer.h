#ifndef ZV_NETWORK_RELIABILITYLAYER_H
#define ZV_NETWORK_RELIABILITYLAYER_H

// A byte stream that carries the core's frames: a TCP connection or a
// pseudo-TCP stream over a UDP slot implements the two virtual operations;
// TCPPackage runs the framing over them.
//
// The layer also holds the receive state of the framing (the bytes of a head
// collected so far, and the head and body of a frame whose body is still
// incomplete), so that a reactor callback can return whenever the stream has
// nothing more and resume on the next callback. The layer owns that state and
// frees it when destroyed.
//
// A refused head (bad flags, bad frame type, a body over the limit) leaves the
// stream without a frame boundary to resume at: the layer then reports
// headRefused(), every further read through TCPPackage fails at once, and the
// owner must close the stream.
//
// NOT thread safe: the framing operations of one stream run on one thread at
// a time (the connection handler calls them under its receive lock).

#include <cstddef>

class ACE_Message_Block;
class ACE_Time_Value;

namespace P2P {
namespace Network {

class TCPPackage;

class ReliabilityLayer {
 public:
  // Makes the 7-byte head block; no frame pending.
  ReliabilityLayer();
  // Frees the head block and a pending head and body.
  virtual ~ReliabilityLayer();

  // Writes the whole continuation chain within timeout (null: the
  // implementation's default), without moving the blocks' read positions:
  // the caller advances the chain by what was written. Answers the count
  // written, or -1 with errno set (EWOULDBLOCK would block, ETIME timed out,
  // others) and the count already written in *bytesSent.
  virtual int send_rl(ACE_Message_Block* chain, const ACE_Time_Value* timeout, size_t* bytesSent) = 0;
  // Reads exactly length bytes into buffer within timeout. Answers length,
  // or -1 with errno set (EWOULDBLOCK would block, ETIME timed out,
  // ECONNRESET the peer closed, others) and the count already read, which
  // is in buffer, in *bytesRead.
  virtual int recv_rl(void* buffer, size_t length, const ACE_Time_Value* timeout, size_t* bytesRead) = 0;

  // True once a received head was refused: the stream cannot be read on.
  bool headRefused() const { return m_headRefused; }

  ReliabilityLayer(const ReliabilityLayer&) = delete;
  ReliabilityLayer& operator=(const ReliabilityLayer&) = delete;

 protected:
  // Collects the bytes of a head across calls; its read position stays at
  // the start of the block.
  ACE_Message_Block* headBlock;
  // Heap copy of the head of a frame whose body is incomplete; null otherwise.
  TCPPackage* pendingHead;
  // Exactly the head's length bytes, filled so far up to its write
  // position; null otherwise.
  ACE_Message_Block* pendingBody;

 private:
  friend class TCPPackage;
  bool m_headRefused;
};

}  // namespace Network
}  // namespace P2P

#endif
