#ifndef ZV_NETWORK_TCPPACKAGE_H
#define ZV_NETWORK_TCPPACKAGE_H

// The frame of every byte stream of the command protocol: a 7-byte head
// (two unnamed little-endian leaf nodes of the node codec: the frame type as
// an 8-bit value, the body length as a 32-bit value), then the body: one
// encoded command (type 1) or opaque data (type 2), at most MAX_BODY_LEN bytes.
//
// TCPPackage is the head of one frame, a plain value; its static operations
// write and read frames, blocking on a plain socket or never waiting on a
// ReliabilityLayer, whose receive state carries a half-received frame from
// one call to the next.
//
// Results: 1 success, -1 failure with the calling thread's last error
// (P2P::System::ErrorCode) set: {TYPE_ACE 10, Windows socket error} for the
// stream (10035 would block, 121 timed out, 10054 reset), {TYPE_NETWORK 20,
// 30} for a refused head, {20, 2100} for a blocking read whose peer closed
// before any byte.
//
// Threads: no lock is taken; the operations on one ReliabilityLayer run on
// one thread at a time.

#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>

#include <cstddef>
#include <cstdint>

class ACE_Message_Block;

namespace P2P {
namespace Network {

class Command;
class ReliabilityLayer;

class TCPPackage {
 public:
  static constexpr unsigned char TYPE_COMMAND = 1;
  static constexpr unsigned char TYPE_DATA = 2;
  static constexpr size_t HEAD_LEN = 7;
  // The largest body any reader accepts; the writers do not check it.
  static constexpr unsigned int MAX_BODY_LEN = 102400;
  // Data-block type of a frame handed back partly sent: the rest goes out
  // byte for byte, with no new head.
  static constexpr int PARTLY_SENT_TYPE = 0x310;

  // Type 0, length 0.
  TCPPackage() : m_type(0), m_length(0) {}
  TCPPackage(const TCPPackage&) = default;
  TCPPackage& operator=(const TCPPackage&) = default;

  unsigned char getType() const { return m_type; }
  void setType(unsigned char type) { m_type = type; }
  unsigned int getLen() const { return m_length; }
  void setLen(unsigned int length) { m_length = length; }

  // Writes the 7 head bytes at block's write position and advances it. A
  // null block is first made (HEAD_LEN bytes) and handed back; the caller
  // owns it. 1; -1 when block has fewer than 7 free bytes.
  static int encodedTCPHead(const unsigned char& type, const unsigned int& length, ACE_Message_Block*& block);

  // ---- Blocking forms on a socket (exported; nothing in the core calls them) ----

  // Reads and checks one head within timeout (null: 15 s).
  static int readTCPHead(ACE_SOCK_Stream& stream, unsigned char& type, unsigned int& length,
                         ACE_Time_Value* timeout = nullptr);
  // Reads one whole frame: the head, then the body, each within timeout
  // (null: 15 s). head gets the frame's head. A command frame answers with
  // command set (one reference, the caller's), a data frame with data set to
  // a new block that the caller releases; the other stays null.
  static int reciveCommandAndData(ACE_SOCK_Stream& stream, Command*& command, ACE_Message_Block*& data,
                                  TCPPackage& head, ACE_Time_Value* timeout = nullptr);
  // Sends data's chain as one data frame within timeout (null: 6 s). data
  // stays the caller's, its read positions unmoved.
  static int sendData(ACE_SOCK_Stream& stream, ACE_Message_Block* data, ACE_Time_Value* timeout = nullptr);
  // Encodes command and sends it as one command frame within timeout (null: 6 s).
  static int sendCommand(ACE_SOCK_Stream& stream, Command* command, ACE_Time_Value* timeout = nullptr);

  // ---- Incremental forms on a ReliabilityLayer ----

  // Adds what the layer delivers within timeout (null: 15 s) to the head
  // collected so far; once 7 bytes are there, decodes and checks them.
  // An incomplete head stays collected for the next call ({10, 10035} or
  // {10, 121}). A refused head marks the layer (headRefused) and every later
  // call fails with {20, 30} without reading.
  static int readTCPHead(ReliabilityLayer* layer, unsigned char& type, unsigned int& length,
                         const ACE_Time_Value* timeout = nullptr);
  // Reads as much of one frame as the layer has now, never waiting (timeout
  // is not used). 1 with command or data set as for the blocking form when
  // the frame is whole; -1 otherwise: {10, 10035} or {10, 121} while the
  // frame is incomplete (what came so far is kept in the layer), a refused
  // head (see readTCPHead), another stream error (the pending frame is
  // dropped), or a command body that does not decode (the frame is consumed
  // and the stream stays usable). head gets the frame's head once it is known.
  static int reciveCommandAndData(ReliabilityLayer* layer, Command*& command, ACE_Message_Block*& data,
                                  TCPPackage& head, ACE_Time_Value* timeout = nullptr);
  // Writes the chain through send_rl within timeout (null: 6 s) and advances
  // the chain's read positions by what was written. The chain stays the
  // caller's; what is left unwritten stays in it.
  static int sendDataBlock(ReliabilityLayer* layer, ACE_Message_Block* chain, const ACE_Time_Value* timeout = nullptr);
  // Sends a data frame without waiting. framed false: a new head block for
  // the chain's total length is put in front of block, and block becomes that
  // head block (the caller releases the whole chain from it). framed true:
  // block is the rest of a frame begun earlier and goes out unchanged.
  static int sendDataWithoutDelay(ReliabilityLayer* layer, ACE_Message_Block*& block, bool framed);
  // Encodes command as one frame (head and command in one block, a long
  // command continuing in chained blocks) and sends it without waiting.
  // When the stream would block or timed out, the partly sent frame comes
  // back in rest (typed PARTLY_SENT_TYPE; the caller owns it) with -1;
  // otherwise rest is null. A command whose encoding is over MAX_BODY_LEN
  // is not sent ({20, 10}). The command stays the caller's.
  static int sendCommandWithoutDelay(ReliabilityLayer* layer, Command* command, ACE_Message_Block*& rest);
  // The whole frame of command (head and command in one block, a long
  // command continuing in chained blocks), ready to be written; the caller
  // owns it. Null with the last error set when it cannot be encoded or its
  // encoding is over MAX_BODY_LEN ({20, 10}). The command stays the caller's.
  static ACE_Message_Block* encodeCommandFrame(Command* command);
  // sendDataBlock with a zero time-out: the bytes unchanged, no head.
  static int sendRawData(ReliabilityLayer* layer, ACE_Message_Block*& block);

 private:
  // Advances the read positions of chain by count bytes, block by block.
  static void moveSendDataBlock(ACE_Message_Block* chain, size_t count);

  uint8_t m_type;
  uint32_t m_length;
};

}  // namespace Network
}  // namespace P2P

#endif
