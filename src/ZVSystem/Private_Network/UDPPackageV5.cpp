/*
 * Packs and parses the datagram head, manages who frees a packet's payload, and recycles
 * fixed-size blocks. A sender gets a filled block from encodedUDPHead and hands it back with
 * releaseMessageBlock; a receiver reads the head, moves the read position past it and gives the
 * block to setData. The pool is shared by the whole process and guarded by one lock, while the
 * records themselves have none.
 */
#include "Private_Network/UDPPackageV5.h"

#include <ace/Guard_T.h>

#include <cstring>
#include <vector>

#include "Private_System/ErrorCode.h"
#include "Private_Util/ByteOrder.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

const size_t UDPPackageV5::m_queueMaxSize = 1000;
std::deque<ACE_Message_Block*> UDPPackageV5::m_queue;
ACE_Thread_Mutex UDPPackageV5::_lock_queue;

UDPPackageV5::UDPPackageV5(uint16_t srcSlot, uint16_t destSlot, uint8_t errorNum, uint8_t version)
    : m_version(version),
      m_srcSlot(srcSlot),
      m_destSlot(destSlot),
      m_errorNum(errorNum),
      m_peer(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY)),
      m_data(nullptr),
      m_pooled(true) {}

UDPPackageV5::UDPPackageV5(const UDPPackageV5& other)
    : m_version(other.m_version),
      m_srcSlot(other.m_srcSlot),
      m_destSlot(other.m_destSlot),
      m_errorNum(other.m_errorNum),
      m_peer(other.m_peer),
      m_data(other.m_data != nullptr ? other.m_data->duplicate() : nullptr),
      m_pooled(other.m_pooled) {}

UDPPackageV5& UDPPackageV5::operator=(const UDPPackageV5& other) {
  if (this == &other) return *this;
  // Duplicated before freeData, so the payload has its new reference before this record gives up
  // the old one.
  ACE_Message_Block* data = other.m_data != nullptr ? other.m_data->duplicate() : nullptr;
  freeData();
  m_version = other.m_version;
  m_srcSlot = other.m_srcSlot;
  m_destSlot = other.m_destSlot;
  m_errorNum = other.m_errorNum;
  m_peer = other.m_peer;
  m_data = data;
  m_pooled = other.m_pooled;
  return *this;
}

UDPPackageV5::~UDPPackageV5() { freeData(); }

void UDPPackageV5::freeData() {
  if (m_data == nullptr) return;
  // The flag picks the way back: a pooled block is offered to the pool, which may still decline
  // it.
  if (m_pooled) {
    releaseMessageBlock(m_data);
  } else {
    m_data->release();
  }
  m_data = nullptr;
}

void UDPPackageV5::setData(ACE_Message_Block* data, bool pooled) {
  // Handing in the block already held changes the flag only; freeing it first would leave the
  // record with a released block.
  if (data == m_data) {
    m_pooled = pooled;
    return;
  }
  freeData();
  m_data = data;
  m_pooled = pooled;
}

int UDPPackageV5::readUDPHead(ACE_Message_Block* block, UDPPackageV5& head) {
  if (block == nullptr || block->length() < HEAD_SIZE) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 1000);
    return -1;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(block->rd_ptr());
  // Bytes 05 00 07 01 02 00 give version 5, source slot 7, destination slot 258 and error 0. The
  // version is not checked, and head's data and peer address stay as they were.
  head.m_version = p[0];
  head.m_srcSlot = P2P::Util::getBE16(p + 1);
  head.m_destSlot = P2P::Util::getBE16(p + 3);
  head.m_errorNum = p[5];
  return 1;
}

void UDPPackageV5::writeHead(const UDPPackageV5& head, char* out) {
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  p[0] = head.m_version;
  P2P::Util::putBE16(p + 1, head.m_srcSlot);
  P2P::Util::putBE16(p + 3, head.m_destSlot);
  p[5] = head.m_errorNum;
}

int UDPPackageV5::encodedUDPHead(ACE_Message_Block*& out, UDPPackageV5& head, const char* payload,
                                 unsigned short length) {
  out = nullptr;
  // A pooled block has room for 1018 payload bytes; never write past it.
  if (length > MAX_POOLED_PAYLOAD || (length > 0 && payload == nullptr)) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return -1;
  }
  ACE_Message_Block* block = newMessageBlock();
  if (block == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_SYSTEM, 12);
    return -1;
  }
  writeHead(head, block->wr_ptr());
  // writeHead does not move the write position, so it is advanced here; the payload would
  // otherwise overwrite the head. With length 0 the block ends after these 6 bytes.
  block->wr_ptr(HEAD_SIZE);
  if (length > 0) {
    std::memcpy(block->wr_ptr(), payload, length);
    block->wr_ptr(length);
  }
  out = block;
  return 1;
}

ACE_Message_Block* UDPPackageV5::newMessageBlock() {
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, _lock_queue, nullptr);
    if (!m_queue.empty()) {
      ACE_Message_Block* block = m_queue.front();
      m_queue.pop_front();
      return block;
    }
  }
  // Allocated after the lock is dropped; null when memory runs out, which encodedUDPHead reports
  // as an error.
  return new (std::nothrow) ACE_Message_Block(BLOCK_SIZE);
}

void UDPPackageV5::releaseMessageBlock(ACE_Message_Block* block) {
  if (block == nullptr) return;
  bool keep = false;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, _lock_queue);
    // Copies of a packet share one data block: the first to be freed sees count 2 and is just
    // released, the last sees 1 and may be kept. A chained block or one of another size would
    // break what newMessageBlock promises.
    if (block->reference_count() == 1 && block->cont() == nullptr && block->size() == BLOCK_SIZE &&
        m_queue.size() <= m_queueMaxSize) {
      // Puts both positions back to the start, so the next user has all 1024 bytes.
      block->reset();
      m_queue.push_back(block);
      keep = true;
    }
  }
  if (!keep) block->release();
}

void UDPPackageV5::destroyMessageBlock() {
  std::deque<ACE_Message_Block*> blocks;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, _lock_queue);
    // Takes the whole list at once, so the releases run without the lock. Blocks in use are not in
    // the list and are unaffected, and the pool can fill again afterwards.
    blocks.swap(m_queue);
  }
  for (ACE_Message_Block* block : blocks) block->release();
}

size_t UDPPackageV5::pooledCount() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, _lock_queue, 0);
  return m_queue.size();
}

}  // namespace Network
}  // namespace P2P
