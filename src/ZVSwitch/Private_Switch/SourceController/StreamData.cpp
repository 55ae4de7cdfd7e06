#include "Private_Switch/SourceController/StreamData.h"

#include "Private_Network/NetworkController.h"

void StreamData::shareLock(ACE_Message_Block* block) {
  if (block == nullptr) return;
  ACE_Data_Block* db = block->data_block();
  if (db != nullptr && db->locking_strategy() == nullptr)
    db->locking_strategy(P2P::Network::NetworkController::getShareLock());
}

namespace {
ACE_Message_Block* takeRef(ACE_Message_Block* block) {
  if (block == nullptr) return nullptr;
  StreamData::shareLock(block);
  return block->duplicate();
}

void dropRef(ACE_Message_Block* block) {
  if (block == nullptr) return;
  StreamData::shareLock(block);
  block->release();
}
}  // namespace

StreamData::StreamData() : position_(0), raw_(nullptr) {}

StreamData::StreamData(uint64_t position, ACE_Message_Block* data) : position_(position), raw_(takeRef(data)) {}

StreamData::StreamData(const StreamData& other)
    : position_(other.position_), raw_(takeRef(other.raw_)), divide_(other.divide_) {}

StreamData& StreamData::operator=(const StreamData& other) {
  if (this == &other) return *this;
  position_ = other.position_;
  divide_ = other.divide_;
  setRawData(other.raw_);
  return *this;
}

StreamData::~StreamData() { dropRef(raw_); }

void StreamData::setRawData(ACE_Message_Block* data) {
  // The new reference first: data may be the block we are about to give up.
  ACE_Message_Block* taken = takeRef(data);
  dropRef(raw_);
  raw_ = taken;
}

size_t StreamData::size() const { return rawLength() + OVERHEAD; }
