#include "Private_Switch/SourceController/SourceStream.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "Private_Switch/SourceController/SourcePointSeam.h"
#include "Private_System/SystemTimer.h"

using P2P::Switch::SourcePointFigures;
using P2P::Switch::SourcePointSeam;

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

const uint32_t kStatPeriodMs = 1000;

// Refills block with bytes: read position at the start, one spare byte at the
// end. A block that cannot grow is left as it was.
bool fillBlock(ACE_Message_Block* block, const char* bytes, size_t n) {
  if (block->size(n + 1) != 0) return false;
  block->reset();
  std::memcpy(block->wr_ptr(), bytes, n);
  block->wr_ptr(n);
  return true;
}

// A new block holding bytes (and the spare byte); null when out of memory.
ACE_Message_Block* newBlock(const char* bytes, size_t n) {
  ACE_Message_Block* block = nullptr;
  ACE_NEW_NORETURN(block, ACE_Message_Block(n + 1));
  if (block == nullptr) return nullptr;
  if (block->base() == nullptr || !fillBlock(block, bytes, n)) {
    block->release();
    return nullptr;
  }
  return block;
}

// zlib's uncompress into the 2 MiB the media layer's items may reach.
bool inflateInto(const char* in, size_t n, std::string& out) {
  out.assign(SourceStream::META_INFLATE_SIZE, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(in),
                 static_cast<uLong>(n)) != Z_OK)
    return false;
  out.resize(length);
  return true;
}

std::string bytesOf(const MetaData& item) {
  ACE_Message_Block* block = item.getMetaData();
  return block != nullptr ? std::string(block->rd_ptr(), block->length()) : std::string();
}

int64_t nowMs() { return static_cast<int64_t>(P2P::System::SystemTimer::gettimeofday().get_msec()); }

}  // namespace

SourceStream::SourceStream()
    : queue_(new StreamDataMessageQueue(16384, 16384, nullptr)), metaReady_(false), rawMetaLenKnown_(false),
      rawMetaLen_(0), indexLen_(0), error_(0, 0), downSpeedSet_(0), upSpeedSet_(0), tryingConn_(0), bufferTime_(0),
      dynamicPortal_(false), downSpeed_(0), statDownSpeed_(0), statUpSpeed_(0), vodEnded_(false),
      gettingIndex_(false), statTimeMs_(0) {
  queue_->high_water_mark(184320);
  queue_->low_water_mark(65536);
}

void SourceStream::addref() { Reference::addref(); }
unsigned short SourceStream::ref_count() { return Reference::ref_count(); }
void SourceStream::release() { Reference::release(); }

SourceStream::~SourceStream() {
  {
    Guard guard(lock_);
    stored_.clear();
  }
  queue_->flush();
  queue_->close();
  delete queue_;
}

P2P::Network::Source SourceStream::getSource() { return P2P::Network::Source(source_); }

void SourceStream::setSource(const P2P::Network::Source& source) { source_ = source; }

bool SourceStream::isSrcReady() { return source_.isValid(); }

bool SourceStream::isReady() { return isSrcReady() && (!source_.forMediaPlay() || isMetaReady()); }

P2P::System::ErrorCode SourceStream::getErrorCode() {
  Guard guard(lock_);
  return error_;
}

void SourceStream::setErrorCode(const P2P::System::ErrorCode& code) {
  Guard guard(lock_);
  error_ = code;
}

// ---- metadata

void SourceStream::setMetaData(const std::vector<MetaData>& items) {
  Guard guard(lock_);
  for (const MetaData& item : items) {
    const std::string name = item.getPropertyName();
    ACE_Message_Block* block = item.getMetaData();
    if (name.find('#') != std::string::npos || block == nullptr) {
      stored_.push_back(item);
      continue;
    }
    // Compressed into a block of its own: a copied item shares its data block
    // with the caller, whose read and write positions would not follow.
    MetaData stored = item;
    const size_t length = block->length();
    std::string packed(length + 1024, '\0');
    uLongf packedLength = static_cast<uLongf>(packed.size());
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedLength, reinterpret_cast<const Bytef*>(block->rd_ptr()),
                  static_cast<uLong>(length), 9) == Z_OK) {
      ACE_Message_Block* compressed = newBlock(packed.data(), packedLength);
      if (compressed != nullptr) {
        stored.setMetaData(compressed);
        compressed->release();
      }
    }
    block = stored.getMetaData();
    if (block->length() <= META_PART_SIZE) {
      stored_.push_back(stored);
      continue;
    }
    const char* bytes = block->rd_ptr();
    const size_t total = block->length();
    int number = 1;
    for (size_t offset = 0; offset < total; offset += META_PART_SIZE, ++number) {
      const size_t n = total - offset < META_PART_SIZE ? total - offset : META_PART_SIZE;
      ACE_Message_Block* partBlock = newBlock(bytes + offset, n);
      if (partBlock == nullptr) {
        ACE_ERROR((LM_ERROR, "[SourceStream::setMetaData]out of memory at %C part %d\n", name.c_str(), number));
        break;
      }
      // "%s#%d"
      MetaData part;
      part.setPropertyName(name + "#" + std::to_string(number));
      part.setMetaData(partBlock);
      partBlock->release();
      stored_.push_back(part);
    }
  }
}

size_t SourceStream::joinParts_i(size_t start, const std::string& base, std::string& out, size_t cap) {
  size_t i = start;
  for (int number = 1; i < stored_.size(); ++i, ++number) {
    if (stored_[i].getPropertyName() != base + "#" + std::to_string(number)) break;
    ACE_Message_Block* block = stored_[i].getMetaData();
    if (block == nullptr) continue;
    // Parts come from peers and may be of any length: the join takes what they hold.
    size_t n = block->length();
    if (n > cap - out.size()) n = cap - out.size();
    out.append(block->rd_ptr(), n);
  }
  return i;
}

void SourceStream::getMetaData(std::vector<MetaData>& out) {
  std::vector<MetaData> found;
  {
    Guard guard(lock_);
    if (!metaReady_) return;
    size_t i = 0;
    while (i < stored_.size()) {
      const std::string name = stored_[i].getPropertyName();
      const size_t hash = name.find('#');
      if (hash == std::string::npos) {
        found.push_back(stored_[i]);
        ++i;
        continue;
      }
      const std::string base = name.substr(0, hash);
      std::string joined;
      size_t next = joinParts_i(i, base, joined, static_cast<size_t>(-1));
      if (next == i) {
        ACE_DEBUG((LM_DEBUG, "[SourceStream::getMetaData]orphan meta part %C passed over\n", name.c_str()));
        ++i;
        continue;
      }
      i = next;
      if (joined.empty()) continue;
      ACE_Message_Block* block = newBlock(joined.data(), joined.size());
      if (block == nullptr) continue;
      MetaData item;
      item.setPropertyName(base);
      item.setMetaData(block);
      block->release();
      found.push_back(item);
    }
  }
  std::string plain;
  for (MetaData& item : found) {
    // Inflated into a block of its own: the stored item keeps its compressed bytes.
    ACE_Message_Block* block = item.getMetaData();
    if (block != nullptr && inflateInto(block->rd_ptr(), block->length(), plain)) {
      ACE_Message_Block* inflated = newBlock(plain.data(), plain.size());
      if (inflated != nullptr) {
        item.setMetaData(inflated);
        inflated->release();
      }
    }
    out.push_back(item);
  }
}

bool SourceStream::storedBytes_i(const std::string& name, std::string& out) {
  out.clear();
  const std::string prefix = name + "#";
  for (size_t i = 0; i < stored_.size(); ++i) {
    const std::string stored = stored_[i].getPropertyName();
    if (stored == name) {
      out = bytesOf(stored_[i]);
      if (out.size() > META_INFLATE_SIZE) out.resize(META_INFLATE_SIZE);
      return true;
    }
    if (stored.compare(0, prefix.size(), prefix) == 0) return joinParts_i(i, name, out, META_INFLATE_SIZE) != i;
  }
  return false;
}

int SourceStream::getMetaData(const char* name, ACE_Message_Block& block) {
  if (name == nullptr) return -1;
  std::string packed;
  {
    Guard guard(lock_);
    if (!metaReady_ || !storedBytes_i(name, packed)) return -1;
  }
  std::string plain;
  if (!inflateInto(packed.data(), packed.size(), plain)) return -1;
  return fillBlock(&block, plain.data(), plain.size()) ? 0 : -1;
}

uint32_t SourceStream::inflatedLength_i(const std::string& name) {
  std::string packed, plain;
  if (!storedBytes_i(name, packed) || !inflateInto(packed.data(), packed.size(), plain)) return 0;
  return static_cast<uint32_t>(plain.size());
}

void SourceStream::setDivedMetaData(const std::vector<MetaData>& items) {
  Guard guard(lock_);
  stored_ = items;
}

void SourceStream::getDivedMetaData(const std::vector<std::string>& names, bool exclude, std::vector<MetaData>& out) {
  Guard guard(lock_);
  if (!metaReady_) return;
  if (names.empty() && exclude) {
    out = stored_;
    return;
  }
  for (const MetaData& item : stored_) {
    const std::string name = item.getPropertyName();
    bool listed = false;
    for (const std::string& n : names)
      if (n == name) {
        listed = true;
        break;
      }
    if (listed != exclude) out.push_back(item);
  }
}

void SourceStream::getDivedMetaPrpName(std::vector<std::string>& out) {
  Guard guard(lock_);
  if (!metaReady_) return;
  for (const MetaData& item : stored_) out.push_back(item.getPropertyName());
}

void SourceStream::setMetaReady(bool ready) {
  Guard guard(lock_);
  if (ready) {
    metaReady_ = true;
    if (!rawMetaLenKnown_) {
      rawMetaLen_ = inflatedLength_i("RAWMETA");
      rawMetaLenKnown_ = true;
    }
    return;
  }
  stored_.clear();
  metaReady_ = false;
  rawMetaLenKnown_ = false;
}

bool SourceStream::isMetaReady() {
  Guard guard(lock_);
  return metaReady_;
}

void SourceStream::setRawMetaLen(uint32_t length) {
  Guard guard(lock_);
  rawMetaLen_ = length;
  rawMetaLenKnown_ = true;
}

bool SourceStream::isRawMetaLenReady() {
  Guard guard(lock_);
  return rawMetaLenKnown_;
}

uint32_t SourceStream::getRawMetaLen() {
  Guard guard(lock_);
  return rawMetaLen_;
}

uint32_t SourceStream::getIndexLen() {
  Guard guard(lock_);
  if (indexLen_ != 0) return indexLen_;
  uint32_t length = source_.getIndexLen();
  if (length == 0 && source_.forMediaPlay() && metaReady_) length = inflatedLength_i("INDX1");
  indexLen_ = length;
  return length;
}

uint64_t SourceStream::getFileLenWithoutMeta() {
  const uint64_t fileLen = source_.getFileLen();
  const uint64_t rawMeta = getRawMetaLen();
  uint64_t length = rawMeta < fileLen ? fileLen - rawMeta : 0;
  unsigned raw = 0, index = 0;
  if (source_.getMetaSize(raw, index) == 0) {
    // A peer's descriptor may claim more meta than there is file.
    const uint64_t metaSize = static_cast<uint64_t>(raw) + index;
    length = metaSize < length ? length - metaSize : 0;
  }
  return length;
}

// ---- statistics

void SourceStream::clearStat() {
  downSpeedSet_ = 0;
  upSpeedSet_ = 0;
  tryingConn_ = 0;
  bufferTime_ = 0;
  dynamicPortal_ = false;
  downSpeed_ = 0;
  statDownSpeed_ = 0;
  statUpSpeed_ = 0;
  vodEnded_ = false;
  gettingIndex_ = false;
}

uint32_t SourceStream::getConnectNum() {
  uint32_t links = SourcePointSeam::cmdLinkSize(source_.getUUID(), true);
  if (dynamicPortal_) ++links;
  if (links == 0 && bufferTime_ != 0) links = 1;
  return links;
}

uint32_t SourceStream::getBackupConnS() {
  const std::string uuid = source_.getUUID();
  const uint32_t nodes = SourcePointSeam::nodeSize(uuid);
  const uint32_t links = SourcePointSeam::cmdLinkSize(uuid, true);
  return nodes > links ? nodes - links : 0;
}

void SourceStream::refreshStat(void* sp) {
  const int64_t now = nowMs();
  const int64_t last = statTimeMs_;
  // A clock that went back counts as due.
  if (last != 0 && now >= last && now - last <= static_cast<int64_t>(kStatPeriodMs)) return;
  statTimeMs_ = now;
  SourcePointFigures figures;
  const bool found = SourcePointSeam::figures(source_.getUUID(), sp, figures);
  tryingConn_ = found ? figures.tryingConn : 0;
  const uint32_t set = downSpeedSet_;
  if (set == 0 && found && figures.hasBuffer && (figures.bufferKind == 2 || figures.bufferKind == 3) &&
      figures.fillState == 2)
    downSpeed_ = figures.byteRate;
  else
    downSpeed_ = set;
  if (found && figures.hasBuffer) vodEnded_ = figures.downloadEnded;
  bufferTime_ = found && figures.hasBuffer ? figures.bufferedMs : 0;
}

uint32_t SourceStream::getTryingConn(void* sp) {
  refreshStat(sp);
  return tryingConn_;
}

uint32_t SourceStream::getDownSpeed() {
  const uint32_t set = downSpeedSet_;
  if (set != 0) return set;
  refreshStat(nullptr);
  return downSpeed_;
}

bool SourceStream::vodDownloadEnd() {
  if (gettingIndex_) return false;
  refreshStat(nullptr);
  return vodEnded_;
}

uint64_t SourceStream::getBufferTimes() {
  refreshStat(nullptr);
  return bufferTime_;
}
