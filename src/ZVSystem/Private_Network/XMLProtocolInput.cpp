/*
 * Turns the bytes of a package into a flat list of nodes. The constructor runs parse(), which
 * joins a chain if needed and calls parseOneNode() until that returns null; the good bit then
 * tells an error from the end of the data. Each read has two steps, checkLengthIsRight() and then
 * take(), which moves the block's read position. Errors end the loop at once, since after a bad
 * field the start of the next node is unknown.
 */
#include "Private_Network/XMLProtocolInput.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstring>
#include <string>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_System/ErrorCode.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

// The order argument doesn't affect the values read, because parseOneNode() sets m_swap again from
// each node's flag byte.
XMLProtocolInput::XMLProtocolInput(ACE_Message_Block* block, int order) : XMLProtocol(block, order) {
  parse();
}

XMLProtocolInput::~XMLProtocolInput() {
  for (XMLNode* n : m_nodes) delete n;
  m_nodes.clear();
}

std::vector<XMLNode*>& XMLProtocolInput::getNodeList() { return m_nodes; }

void XMLProtocolInput::failPackage() {
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
  m_good = false;
}

void XMLProtocolInput::parse() {
  if (m_head->cont() != nullptr) {
    // One contiguous block, so that a node split between blocks reads like any other.
    size_t total = 0;
    for (ACE_Message_Block* b = m_head; b != nullptr; b = b->cont()) total += b->length();
    // A chain without data leaves an empty list and the good bit on, with no block allocated.
    if (total == 0) return;
    // The size is the exact sum, so each copy() fits. Copying reads from the source blocks without
    // moving their read positions.
    ACE_Message_Block* joined = new ACE_Message_Block(total);
    for (ACE_Message_Block* b = m_head; b != nullptr; b = b->cont()) joined->copy(b->rd_ptr(), b->length());
    // Only after the copy may an owned chain be released, since the joined block is filled from
    // it.
    if (m_ownsBlock) m_head->release();
    m_head = m_current = joined;
    m_ownsBlock = true;
  }
  // Every node takes at least one byte, so this ends with the data.
  while (XMLNode* node = parseOneNode()) m_nodes.push_back(node);
}

bool XMLProtocolInput::checkLengthIsRight(size_t n) {
  size_t left = m_current->length();
  // Both limits count: a field of 102401 bytes fails even when all of them are present.
  if (left >= n && n <= static_cast<size_t>(MAX_READ_LEN)) return true;
  ACE_ERROR((LM_ERROR,
             "[XMLProtocolInput::checkLengthIsRight]received a error package. Expectatio: Data Block:%i, "
             "Need Length:%i",
             static_cast<int>(left), static_cast<int>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n)));
  failPackage();
  return false;
}

// Checks nothing itself, so checkLengthIsRight() must have passed for the same n. The pointer
// refers to the block's own memory, and values that outlive the block must be copied.
const char* XMLProtocolInput::take(size_t n) {
  const char* p = m_current->rd_ptr();
  m_current->rd_ptr(n);
  return p;
}

// Bytes 34 12 (hex) give 0x1234 in little-endian order and 0x3412 in big-endian order. The
// unsigned pointer keeps bytes above 0x7F from being sign-extended. At most 8 bytes fit.
uint64_t XMLProtocolInput::readInteger(size_t bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(take(bytes));
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) {
    size_t shift = integersLittleEndian() ? i : bytes - 1 - i;
    v |= static_cast<uint64_t>(p[i]) << (8 * shift);
  }
  return v;
}

long XMLProtocolInput::extractValueLen() {
  if (!checkLengthIsRight(1)) return -1;
  // The first byte is only looked at here; it is consumed with the rest of the prefix once the
  // full size is known to be present.
  const unsigned char first = static_cast<unsigned char>(*m_current->rd_ptr());
  const int code = extractValueLenFieldBytesFromFlag(static_cast<char>(first));
  // Size code 2 has no width in this format, so the value's start can't be found.
  if (code == 2) {
    ACE_ERROR((LM_ERROR, "[XMLProtocolInput::extractValueLen]received a error package. Expectatio: field len error %d",
               code + 1));
    failPackage();
    return -1;
  }
  const size_t size = code == 0 ? 1 : code == 1 ? 2 : 4;
  if (!checkLengthIsRight(size)) return -1;
  // The size bits are masked here rather than cleared in the buffer: a
  // duplicate of the caller's block must still read the same bytes.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(take(size));
  // For bytes 41 2C (hex) the code is 1 and the size 2: 0x41 & 0x3F = 1, then (1 << 8) | 0x2C =
  // 300.
  unsigned long len = first & 0x3Fu;
  for (size_t i = 1; i < size; ++i) len = (len << 8) | p[i];
  // 0 is an empty value: our own encoder writes it for a text or byte node without a buffer.
  return static_cast<long>(len);
}

XMLNode* XMLProtocolInput::parseOneNode() {
  if (m_current->length() == 0) {
    while (m_current->length() == 0 && m_current->cont() != nullptr) m_current = m_current->cont();
    if (m_current->length() == 0) return nullptr;
  }

  if (!checkLengthIsRight(FLAG_LEN)) return nullptr;
  const char flag = *take(1);
  // Integers follow the byte order the flag states.
  m_swap = extractByteOrderFromFlag(flag) != m_localOrder;
  const bool parent = extractParentFromFlag(flag);
  const bool noName = extractNoNameFromFlag(flag);
  const int type = extractTypeFromFlag(flag);

  // One byte more than the wire name and zero-filled, so a name using all 5 characters still ends
  // in NUL.
  char name[NAME_LEN + 1] = {0};
  if (!noName) {
    if (!checkLengthIsRight(NAME_LEN)) return nullptr;
    const char* p = take(NAME_LEN);
    // Inverting again undoes the encoder's inversion; padding arrives as 0xFF and becomes NUL.
    for (int i = 0; i < NAME_LEN; ++i) name[i] = static_cast<char>(~p[i]);
  }
  const char* nodeName = noName ? nullptr : name;

  int children = 0;
  if (parent) {
    if (!checkLengthIsRight(CHILDNUMBER_LEN)) return nullptr;
    // The unsigned cast keeps counts above 127 positive, so the range test sees the true number.
    children = static_cast<unsigned char>(*take(1));
    if (children == 0 || children > ParentNode::MAX_CHILD_NUMBER) {
      ACE_ERROR((LM_ERROR, "[XMLProtocolInput::parseOneNode]The child number exceed the MAX limitation, error package.\n"));
      m_good = false;
      return nullptr;
    }
  }

  XMLNode* node = nullptr;
  // Called only once the value has passed its checks, so the error returns have no node to delete.
  auto make = [&](int t) -> XMLNode* {
    if (parent) return new ParentNode(nodeName, children, t);
    return new LeafNode(nodeName, t);
  };

  switch (type) {
    case XMLNode::TYPE_NONE:
      return make(type);
    case XMLNode::TYPE_UINT16:
    case XMLNode::TYPE_UINT32:
    case XMLNode::TYPE_UINT64:
    case XMLNode::TYPE_UINT8: {
      const size_t bytes = type == XMLNode::TYPE_UINT16   ? 2
                           : type == XMLNode::TYPE_UINT32 ? 4
                           : type == XMLNode::TYPE_UINT64 ? 8
                                                          : 1;
      if (!checkLengthIsRight(bytes)) return nullptr;
      const uint64_t v = readInteger(bytes);
      node = make(type);
      if (bytes == 1) node->setValue_8(static_cast<uint8_t>(v));
      if (bytes == 2) node->setValue_16(static_cast<uint16_t>(v));
      if (bytes == 4) node->setValue_32(static_cast<uint32_t>(v));
      if (bytes == 8) node->setValue_64(v);
      return node;
    }
    case XMLNode::TYPE_WCHAR:
    case XMLNode::TYPE_CHAR:
    case XMLNode::TYPE_BYTE:
      break;
    default:
      ACE_ERROR((LM_ERROR, "[XMLProtocolInput::parseOneNode]Unsupported Type\n"));
      ACE_ERROR((LM_ERROR, "[XMLProtocolInput::parseOneNode]received a error package. value len is 0\n"));
      failPackage();
      return nullptr;
  }

  const long len = extractValueLen();
  // Negative means an error already reported; 0 is a valid empty value and is handled next.
  if (len < 0) return nullptr;
  const size_t n = static_cast<size_t>(len);
  if (n == 0) {
    node = make(type);
    // Wide text reads as the empty text, as a textless wide node is written;
    // narrow text and bytes stay without a buffer, as they were written.
    if (type == XMLNode::TYPE_WCHAR) {
      wchar_t* text = new wchar_t[1];
      text[0] = L'\0';
      node->setValue(text, true);
    }
    return node;
  }
  if (!checkLengthIsRight(n)) return nullptr;
  const char* p = take(n);

  if (type == XMLNode::TYPE_BYTE) {
    // The node gets its own copy because the block may be released before the value is used.
    char* bytes = new char[n];
    std::memcpy(bytes, p, n);
    node = make(type);
    node->setValue_Byte(bytes, static_cast<int>(n), true);
    return node;
  }
  // Text travels with its terminator, so "abc" has length 4. n is at least 1 here, which keeps p[n
  // - 1] inside the value.
  if (p[n - 1] != '\0') {
    if (type == XMLNode::TYPE_WCHAR)
      ACE_ERROR((LM_ERROR, "[XMLProtocolInput::readWChar]received a error package."));
    else
      ACE_ERROR((LM_ERROR, "[XMLProtocolInput::readChar]received a error package."));
    failPackage();
    return nullptr;
  }
  node = make(type);
  if (type == XMLNode::TYPE_CHAR) {
    char* text = new char[n];
    std::memcpy(text, p, n);
    // setValue() measures again with strlen, so text with an inner NUL reports a shorter length
    // than n.
    node->setValue(text, true);
  } else {
    // Wide text travels as UTF-8. Bytes C3 A9 00 (hex) have n = 3; strnlen gives 2, which decode
    // to one character, and the array below holds it plus the terminator.
    std::wstring w = zv::platform::fromUtf8(p, strnlen(p, n));
    wchar_t* text = new wchar_t[w.size() + 1];
    std::wmemcpy(text, w.c_str(), w.size() + 1);
    node->setValue(text, true);
  }
  return node;
}

}  // namespace Network
}  // namespace P2P
