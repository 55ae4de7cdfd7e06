/*
 * Pairs a name with a counted reference to a message block; copying, assignment and destruction go
 * through setMetaData.
 */
#include "Private_Switch/SourceController/MetaData.h"

#include "Private_Switch/SourceController/StreamData.h"

MetaData::MetaData() : data_(nullptr) {}

MetaData::MetaData(const MetaData& other) : name_(other.name_), data_(nullptr) { setMetaData(other.data_); }

MetaData& MetaData::operator=(const MetaData& other) {
  if (this == &other) return *this;
  name_ = other.name_;
  setMetaData(other.data_);
  return *this;
}

MetaData::~MetaData() { setMetaData(nullptr); }

void MetaData::setMetaData(ACE_Message_Block* data) {
  // Items travel between the source point's and the media layer's threads.
  ACE_Message_Block* taken = nullptr;
  // The new reference is taken before the old one is released, so passing the block already held
  // does not free it first.
  if (data != nullptr) {
    StreamData::shareLock(data);
    taken = data->duplicate();
  }
  if (data_ != nullptr) {
    StreamData::shareLock(data_);
    data_->release();
  }
  data_ = taken;
}

void MetaData::setPropertyName(const std::string& name) {
  if (!name.empty()) name_ = name;
}
