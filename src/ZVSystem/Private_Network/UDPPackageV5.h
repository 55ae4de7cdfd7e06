#ifndef ZV_NETWORK_UDPPACKAGEV5_H
#define ZV_NETWORK_UDPPACKAGEV5_H

// One datagram of the node's UDP socket in memory. Every datagram starts with
// a 6-byte head, big-endian where a field has more than one byte:
//   0 version (5 when sent, ignored on receipt)
//   1 source slot      (2 bytes; 0 = the sender's command slot)
//   3 destination slot (2 bytes; 0 = the receiver's command slot)
//   5 error number     (0 payload; 1 no such slot; 128 slot closed; 129 keep-alive)
// then the payload (a command for slot 0, a link's data otherwise).
//
// The record owns its data block: a pooled one goes back to the pool, any
// other is released, when the record is destroyed. Copies share the payload
// (the block is duplicated), so each copy may be destroyed on its own.
//
// The block pool (static) keeps free 1024-byte blocks between uses, at most
// m_queueMaxSize + 1 of them, under _lock_queue; any thread.

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <deque>

namespace P2P {
namespace Network {

class UDPPackageV5 {
 public:
  static constexpr size_t HEAD_SIZE = 6;
  static constexpr size_t BLOCK_SIZE = 1024;
  // What a pooled block carries behind the head.
  static constexpr size_t MAX_POOLED_PAYLOAD = BLOCK_SIZE - HEAD_SIZE;
  // The largest payload of a UDP datagram over IPv4.
  static constexpr size_t MAX_DATAGRAM = 65507;
  static constexpr uint8_t VERSION = 5;

  // Error numbers of the head.
  static constexpr uint8_t ERR_NONE = 0;
  static constexpr uint8_t ERR_NO_SLOT = 1;
  static constexpr uint8_t ERR_SLOT_CLOSED = 128;
  static constexpr uint8_t ERR_KEEP_ALIVE = 129;

  // No data yet; the pooled flag is set.
  explicit UDPPackageV5(uint16_t srcSlot = 0, uint16_t destSlot = 0, uint8_t errorNum = 0, uint8_t version = 5);
  UDPPackageV5(const UDPPackageV5& other);
  UDPPackageV5& operator=(const UDPPackageV5& other);
  ~UDPPackageV5();

  uint8_t getVersion() const { return m_version; }
  void setVersion(uint8_t v) { m_version = v; }
  uint16_t getSrcSlot() const { return m_srcSlot; }
  void setSrcSlot(uint16_t s) { m_srcSlot = s; }
  uint16_t getDestSlot() const { return m_destSlot; }
  void setDestSlot(uint16_t s) { m_destSlot = s; }
  uint8_t getErrorNum() const { return m_errorNum; }
  void setErrorNum(uint8_t e) { m_errorNum = e; }
  // The sender on receipt.
  ACE_INET_Addr& getPeerAddress() { return m_peer; }
  // Read position at the first payload byte; still the record's.
  ACE_Message_Block* getData() const { return m_data; }
  // The record takes data over (a block held before is freed); pooled says
  // whether it came from newMessageBlock.
  void setData(ACE_Message_Block* data, bool pooled);
  bool isPooled() const { return m_pooled; }
  void setPooled(bool pooled) { m_pooled = pooled; }
  // Bytes behind the head; 0 without data.
  size_t payloadLength() const { return m_data != nullptr ? m_data->length() : 0; }

  // Reads the head at block's read position (which does not move) into head.
  // 1, or -1 with last error {20, 1000} for null or fewer than 6 readable bytes.
  static int readUDPHead(ACE_Message_Block* block, UDPPackageV5& head);
  // A pooled block holding head and the length payload bytes, write position
  // behind them. 1; -1 with out null and last error {20, 10} when length is
  // more than a pooled block carries (MAX_POOLED_PAYLOAD).
  static int encodedUDPHead(ACE_Message_Block*& out, UDPPackageV5& head, const char* payload, unsigned short length);
  // Writes head's 6 bytes at out (room for 6 bytes).
  static void writeHead(const UDPPackageV5& head, char* out);

  // A free pooled block, else a new one of BLOCK_SIZE bytes. The caller hands
  // it back with releaseMessageBlock.
  static ACE_Message_Block* newMessageBlock();
  // A block shared elsewhere (count not 1) is released; else reset and kept,
  // unless the pool holds more than m_queueMaxSize already. Null: nothing.
  static void releaseMessageBlock(ACE_Message_Block* block);
  // Releases every kept block.
  static void destroyMessageBlock();
  // Blocks kept now (for tests and statistics).
  static size_t pooledCount();

  static const size_t m_queueMaxSize;

 private:
  void freeData();

  uint8_t m_version;
  uint16_t m_srcSlot;
  uint16_t m_destSlot;
  uint8_t m_errorNum;
  ACE_INET_Addr m_peer;
  ACE_Message_Block* m_data;
  bool m_pooled;

  static std::deque<ACE_Message_Block*> m_queue;
  static ACE_Thread_Mutex _lock_queue;
};

}  // namespace Network
}  // namespace P2P

#endif
