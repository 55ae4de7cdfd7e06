/*
 * Supplies what encoder and decoder share: the block chain with its ownership flag, the good bit,
 * the packing of flag bytes, and head length arithmetic. Byte order is held as two booleans,
 * m_localOrder for the preference given at construction and m_swap for a deviation from it;
 * integersLittleEndian() combines them. The static analysisHeadLenth() functions measure a head
 * from plain fields, a node or raw bytes without moving any read position.
 */
#include "Private_Network/XMLProtocol.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cwchar>

#include "Private_Network/CodecBlockAllocator.h"
#include "Private_Network/XMLNode.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

XMLProtocol::XMLProtocol(ACE_Message_Block* block, int order)
    : m_current(block),
      m_head(block),
      m_localOrder(order != 0),
      m_swap(false),
      m_ownsBlock(false),
      m_good(true) {
  if (block == nullptr) {
    m_head = m_current = CodecBlockAllocator::newBlock(BLOCK_SIZE);
    m_ownsBlock = true;
  }
}

XMLProtocol::~XMLProtocol() {
  // release() also releases the continuation blocks, so freeing the head is enough.
  if (m_ownsBlock && m_head != nullptr) m_head->release();
}

ACE_Message_Block* XMLProtocol::getMB() { return m_head; }
bool XMLProtocol::goodbit() { return m_good; }
void XMLProtocol::goodbit(bool good) { m_good = good; }
// Storing the difference makes integersLittleEndian() return order itself: with m_localOrder true
// and order false, m_swap is true and true != true gives false.
void XMLProtocol::resetByteOrer(bool order) { m_swap = (order != m_localOrder); }

namespace {
// Two bits of the first byte hold the size code, which leaves 6, 14 or 30 bits for the length. 63
// and 16383 are the largest values of the first two sizes.
short prefixSize(uint32_t valueLen) {
  if (valueLen <= 63) return 1;
  if (valueLen <= 16383) return 2;
  return 4;
}
}  // namespace

// A named parent of type 5 with 100 value bytes needs 1 + 1 + 5 + 2 = 9 bytes. Types outside 4 to
// 6 have no length prefix.
short XMLProtocol::analysisHeadLenth(bool parent, bool noName, uint16_t type, uint32_t valueLen) {
  short len = FLAG_LEN;
  if (parent) len += CHILDNUMBER_LEN;
  if (!noName) len += NAME_LEN;
  if (type >= 4 && type <= 6) len += prefixSize(valueLen);
  return len;
}

short XMLProtocol::analysisHeadLenth(XMLNode* node) {
  if (node == nullptr) return -1;
  int len = node->getValueLen();
  return analysisHeadLenth(node->isParent(), node->isNoName(), static_cast<uint16_t>(node->getType()),
                           len > 0 ? static_cast<uint32_t>(len) : 0u);
}

short XMLProtocol::analysisHeadLenth(ACE_Message_Block* block) {
  if (block == nullptr || block->length() == 0) return -1;
  char flag = *block->rd_ptr();
  bool parent = extractParentFromFlag(flag);
  bool noName = extractNoNameFromFlag(flag);
  int type = extractTypeFromFlag(flag);
  // Type 0 leaves the prefix out, so len is now the offset of its first byte, whose size code
  // gives the real width.
  short len = analysisHeadLenth(parent, noName, 0, 0);
  if (type >= 4 && type <= 6) {
    if (block->length() <= static_cast<size_t>(len)) return -1;
    // Code + 1 is the prefix size: codes 0, 1 and 3 give 1, 2 and 4 bytes.
    len += static_cast<short>(extractValueLenFieldBytesFromFlag(block->rd_ptr()[len]) + 1);
  }
  return len;
}

// A named little-endian parent of type 5 gives 0x01 | 0x0A | 0x20 = 0x2B. Type bits above the low
// four are dropped, so callers must check the range first.
char XMLProtocol::convertToFlag(bool parent, int type, bool noName) {
  unsigned flag = parent ? 0x01u : 0u;
  flag |= (static_cast<unsigned>(type) & 0x0Fu) << 1;
  if (integersLittleEndian()) flag |= 0x20u;
  if (noName) flag |= 0x40u;
  return static_cast<char>(flag);
}

int XMLProtocol::extractTypeFromFlag(char flag) { return (static_cast<unsigned char>(flag) >> 1) & 0x0F; }
bool XMLProtocol::extractParentFromFlag(char flag) { return (flag & 0x01) != 0; }
bool XMLProtocol::extractByteOrderFromFlag(char flag) { return (flag & 0x20) != 0; }
bool XMLProtocol::extractNoNameFromFlag(char flag) { return (flag & 0x40) != 0; }
int XMLProtocol::extractValueLenFieldBytesFromFlag(char flag) {
  return (static_cast<unsigned char>(flag) >> 6) & 0x03;
}

// In all three swap functions dst must not overlap src, because bytes are written before all of
// the source has been read.
void XMLProtocol::swap_2(const char* src, char* dst) {
  dst[0] = src[1];
  dst[1] = src[0];
}

void XMLProtocol::swap_4(const char* src, char* dst) {
  for (int i = 0; i < 4; ++i) dst[i] = src[3 - i];
}

void XMLProtocol::swap_8(const char* src, char* dst) {
  for (int i = 0; i < 8; ++i) dst[i] = src[7 - i];
}

void XMLProtocol::swap_wchar(const wchar_t* src, wchar_t* dst, int max) {
  size_t n = std::wcslen(src) + 1;
  // n includes the terminator, so "ab" needs max 3 or more. A max of 0 skips the test, and the
  // caller then vouches for the room.
  if (max != 0 && (max < 0 || static_cast<size_t>(max) < n)) {
    ACE_ERROR((LM_ERROR, "[XMLProtocol::swap_wchar]The orig wchar is error"));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 10);
    m_good = false;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    // Working on local copies lets src and dst be the same array.
    wchar_t c = src[i];
    const char* s = reinterpret_cast<const char*>(&c);
    wchar_t d;
    char* o = reinterpret_cast<char*>(&d);
    for (size_t b = 0; b < sizeof(wchar_t); ++b) o[b] = s[sizeof(wchar_t) - 1 - b];
    dst[i] = d;
  }
}

}  // namespace Network
}  // namespace P2P
