/*
 * Serialises nodes one after another onto the end of a block chain. setParent() and setLeaf()
 * filter by the parent flag and pass the node to appendNode(), which works out the value's size,
 * writes the head, then the prefix and value. Space always comes first: reserve() makes room in
 * m_current or chains a new block, and put() then writes without checking. Nodes go out in call
 * order, so the caller must add them in the order the reader expects.
 */
#include "Private_Network/XMLProtocolOutput.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "Private_Network/CodecBlockAllocator.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

namespace {
// The widest length a 4-byte prefix holds (30 bits).
const size_t kMaxValueLen = (1u << 30) - 1;
}  // namespace

XMLProtocolOutput::XMLProtocolOutput() : XMLProtocol(nullptr, -1) {}

XMLProtocolOutput::XMLProtocolOutput(ACE_Message_Block* block, int order) : XMLProtocol(block, order) {
  // Appending after the last block keeps whatever the caller chained already.
  while (m_current->cont() != nullptr) m_current = m_current->cont();
}

XMLProtocolOutput::~XMLProtocolOutput() {}

void XMLProtocolOutput::setParent(ParentNode& node) {
  // A node of the wrong kind is skipped without a log entry or a change to the good bit.
  if (!node.isParent()) return;
  appendNode(node);
}

void XMLProtocolOutput::setLeaf(LeafNode& node) {
  if (node.isParent()) return;
  appendNode(node);
}

// Guarantees n contiguous bytes, provided newSize is at least n. When the current block is too
// short its remaining space stays unused, and m_current moves on to the new block.
void XMLProtocolOutput::reserve(size_t n, size_t newSize) {
  if (m_current->space() >= n) return;
  ACE_Message_Block* next = CodecBlockAllocator::newBlock(newSize);
  m_current->cont(next);
  m_current = next;
}

void XMLProtocolOutput::put(const void* data, size_t n) {
  char* to = m_current->wr_ptr();
  if (n <= 8) {
    // Flags, names, prefixes and integers: a library call costs more than the bytes.
    const char* from = static_cast<const char*>(data);
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, data, n);
  }
  m_current->wr_ptr(n);
}

// Writes the low bytes of v: 0x1234 in 2 bytes becomes 34 12 little-endian or 12 34 big-endian.
// bytes must not exceed 8, the size of b.
void XMLProtocolOutput::putInteger(uint64_t v, int bytes) {
  unsigned char b[8];
  for (int i = 0; i < bytes; ++i) {
    int shift = integersLittleEndian() ? i : bytes - 1 - i;
    b[i] = static_cast<unsigned char>(v >> (8 * shift));
  }
  put(b, static_cast<size_t>(bytes));
}

void XMLProtocolOutput::appendNode(XMLNode& node) {
  const bool parent = node.isParent();
  const bool noName = node.isNoName();
  const int type = node.getType();

  // A type that does not fit the 4 flag bits cannot be written without the
  // decoder reading a different type there, so nothing is written at all.
  if (type < 0 || type > 15) {
    ACE_ERROR((LM_ERROR, "[XMLProtocolOutpu::convertValue] the type %i can't be supported", type));
    return;
  }

  // Value bytes first, so that a value too long for any prefix writes nothing.
  const char* value = nullptr;
  // Declared outside the switch because value points into it until the final put().
  std::string utf8;
  size_t valueLen = 0;
  size_t prefix = 0;
  switch (type) {
    case XMLNode::TYPE_UINT16: valueLen = 2; break;
    case XMLNode::TYPE_UINT32: valueLen = 4; break;
    case XMLNode::TYPE_UINT64: valueLen = 8; break;
    case XMLNode::TYPE_UINT8: valueLen = 1; break;
    case XMLNode::TYPE_WCHAR: {
      const wchar_t* w = node.getWCharValue();
      if (w != nullptr) utf8 = zv::platform::toUtf8(w, std::wcslen(w));
      value = utf8.c_str();
      // The terminator is counted, so wide text that is empty or has no buffer still sends one
      // byte, as the decoder requires a closing NUL.
      valueLen = utf8.size() + 1;
      break;
    }
    case XMLNode::TYPE_CHAR:
    case XMLNode::TYPE_BYTE:
      value = node.getCharValue();
      // Without a buffer the node travels with length 0, which decoders refuse.
      if (value != nullptr && node.getValueLen() > 0) valueLen = static_cast<size_t>(node.getValueLen());
      break;
    default: break;
  }
  if (type >= 4 && type <= 6) {
    if (valueLen > kMaxValueLen) {
      ACE_ERROR((LM_ERROR, "[XMLProtocolOutpu::convertValue] the value length %Q can't be supported",
                 static_cast<ACE_UINT64>(valueLen)));
      return;
    }
    prefix = valueLen <= 63 ? 1 : valueLen <= 16383 ? 2 : 4;
  }

  // At most 7 bytes, reserved in one go so that flag, name and count share a block. The value may
  // land in the next one.
  size_t head = FLAG_LEN + (noName ? 0 : NAME_LEN) + (parent ? CHILDNUMBER_LEN : 0);
  reserve(head, BLOCK_SIZE);
  putByte(static_cast<unsigned char>(convertToFlag(parent, type, noName)));
  if (!noName) {
    const char* name = node.getName();
    unsigned char inverted[NAME_LEN];
    // Inverts all 5 bytes, padding included: "ab" goes out as 9E 9D FF FF FF (hex).
    for (int i = 0; i < NAME_LEN; ++i) inverted[i] = static_cast<unsigned char>(~name[i]);
    put(inverted, NAME_LEN);
  }
  if (parent) putByte(static_cast<unsigned char>(node.getChildren() & 0xFF));

  if (type == XMLNode::TYPE_NONE) return;
  if (type > 7) {
    ACE_ERROR((LM_ERROR, "[XMLProtocolOutpu::convertValue] the type %i can't be supported", type));
    return;
  }

  // Prefix and value stay together. The maximum lets large values fit: 6000 bytes with a 2-byte
  // prefix need a block of 6002, more than BLOCK_SIZE.
  reserve(prefix + valueLen, std::max(static_cast<size_t>(BLOCK_SIZE), prefix + valueLen));
  switch (type) {
    case XMLNode::TYPE_UINT16:
    case XMLNode::TYPE_UINT32:
    case XMLNode::TYPE_UINT64:
    case XMLNode::TYPE_UINT8:
      // The 64-bit getter serves all widths, as putInteger() writes only the low valueLen bytes.
      putInteger(node.getUINT64(), static_cast<int>(valueLen));
      return;
    default: break;
  }
  if (prefix == 1) {
    putByte(static_cast<unsigned char>(valueLen));
  } else if (prefix == 2) {
    // 0x40 sets size code 1. A length of 300 is 0x012C, written as 41 2C (hex).
    putByte(static_cast<unsigned char>(0x40 | (valueLen >> 8)));
    putByte(static_cast<unsigned char>(valueLen));
  } else {
    // 0xC0 sets size code 3. A length of 70000 is 0x00011170, written as C0 01 11 70 (hex); the
    // 30-bit limit above keeps the length out of the code bits.
    putByte(static_cast<unsigned char>(0xC0 | (valueLen >> 24)));
    putByte(static_cast<unsigned char>(valueLen >> 16));
    putByte(static_cast<unsigned char>(valueLen >> 8));
    putByte(static_cast<unsigned char>(valueLen));
  }
  if (valueLen > 0) put(value, valueLen);
}

}  // namespace Network
}  // namespace P2P
