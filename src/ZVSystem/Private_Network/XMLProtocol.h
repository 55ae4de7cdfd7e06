#ifndef ZV_NETWORK_XMLPROTOCOL_H
#define ZV_NETWORK_XMLPROTOCOL_H

// Common base of the node encoder and decoder over an ACE message-block chain.
//
// Each node on the wire: a flag byte (bit 0 parent, bits 1-4 value type, bit 5
// little-endian integers, bit 6 no name), the 5 name bytes bit-inverted unless
// unnamed, the child count byte of a parent, then the value: an integer in the
// flag's byte order, or a length prefix (00: 1 byte/6 bits, 01: 2 bytes/14
// bits, 11: 4 bytes/30 bits, most significant first) and that many bytes.
//
// Block ownership: a coder owns its chain only when it created the block
// (constructed with null) or, for a decoder, joined a chain into a new block;
// it then releases the head block, and with it the chain, when destroyed. A
// block passed in stays the caller's. Coders are not copyable.
//
// NOT thread safe: a coder is used by one thread at a time.

#include <cstddef>
#include <cstdint>

class ACE_Message_Block;

namespace P2P {
namespace Network {

class XMLNode;

class XMLProtocol {
 public:
  static constexpr int FLAG_LEN = 1;
  static constexpr int NAME_LEN = 5;
  static constexpr int CHILDNUMBER_LEN = 1;
  static constexpr int VALUELENGTH_LEN = 1;

  // Size of the blocks the coders create.
  static constexpr int BLOCK_SIZE = 5120;

  // block null: a new empty owned block of BLOCK_SIZE bytes. order: 0 prefers
  // big-endian integers, any other value (every user passes -1) little-endian.
  explicit XMLProtocol(ACE_Message_Block* block, int order = -1);
  virtual ~XMLProtocol();

  XMLProtocol(const XMLProtocol&) = delete;
  XMLProtocol& operator=(const XMLProtocol&) = delete;

  // The head block of the chain; still owned by the coder when it created it.
  ACE_Message_Block* getMB();
  bool goodbit();
  void goodbit(bool good);
  // Makes the encoder write integers in the given order (true little-endian).
  void resetByteOrer(bool order);

  // Head length (flag, name, count, length prefix) of such a node.
  static short analysisHeadLenth(bool parent, bool noName, uint16_t type, uint32_t valueLen);
  // The same from the node's fields; -1 for null.
  static short analysisHeadLenth(XMLNode* node);
  // The same from the bytes at the block's read position; -1 when the flag byte
  // (or the first prefix byte of a text or byte node) is not in the block.
  static short analysisHeadLenth(ACE_Message_Block* block);

 protected:
  char convertToFlag(bool parent, int type, bool noName);
  static int extractTypeFromFlag(char flag);
  static bool extractParentFromFlag(char flag);
  // True: little-endian integers.
  static bool extractByteOrderFromFlag(char flag);
  static bool extractNoNameFromFlag(char flag);
  // The size code (top two bits) of a length prefix's first byte.
  static int extractValueLenFieldBytesFromFlag(char flag);
  static void swap_2(const char* src, char* dst);
  static void swap_4(const char* src, char* dst);
  static void swap_8(const char* src, char* dst);
  // Writes src with its terminator, each character byte-swapped, to dst. max
  // non-zero: dst holds max characters; too small a dst logs, sets the last
  // error {TYPE_NETWORK, 10} and clears the good bit, writing nothing.
  void swap_wchar(const wchar_t* src, wchar_t* dst, int max);

  // True: integers of the node being coded are little-endian.
  bool integersLittleEndian() const { return m_localOrder != m_swap; }

  ACE_Message_Block* m_current;
  ACE_Message_Block* m_head;
  bool m_localOrder;
  bool m_swap;
  bool m_ownsBlock;
  bool m_good;
};

}  // namespace Network
}  // namespace P2P

#endif
