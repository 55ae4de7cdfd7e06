#include "Private_Switch/SourceController/StreamDataMessageQueue.h"

#include <ace/Guard_T.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "Private_Security/SessionKey.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/SystemTimer.h"
#include "Private_Util/Crc32.h"

using P2P::System::ErrorCode;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

// errno is read once, here, where the failure is stored.
void storeLastError(int code) { ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, code); }

// The divide positions that can be used: inside the raw data and rising.
// A peer's malformed list can then never make a packet read past a block.
std::vector<uint16_t> usablePositions(const StreamData* piece) {
  const std::vector<uint16_t>& given = piece->dividePos();
  const size_t length = piece->rawLength();
  std::vector<uint16_t> out;
  out.reserve(given.size());
  for (uint16_t pos : given) {
    if (pos > length) continue;
    if (!out.empty() && pos <= out.back()) continue;
    out.push_back(pos);
  }
  return out;
}

const char* bytesOf(const StreamData* piece) { return piece->getRawData()->rd_ptr(); }

}  // namespace

StreamDataMessageQueue::StreamDataMessageQueue(size_t hwm, size_t lwm, ACE_Notification_Strategy* ns)
    : Base(hwm, lwm, ns), queuedBytes_(0), pieceSize_(0), playStart_(ACE_Time_Value::zero),
      lastTake_(ACE_Time_Value::zero) {}

StreamDataMessageQueue::~StreamDataMessageQueue() { flush_i(); }

void StreamDataMessageQueue::subtract_i(uint64_t bytes) { queuedBytes_ = bytes < queuedBytes_ ? queuedBytes_ - bytes : 0; }

int StreamDataMessageQueue::decryStreamData(StreamData* data, P2P::SecurityAPI::SessionKey* key) {
  ACE_Message_Block* raw = data->getRawData();
  if (raw == nullptr || raw->length() <= 4) return -1;
  const int inLength = static_cast<int>(raw->length());
  ACE_Message_Block* plain = nullptr;
  ACE_NEW_NORETURN(plain, ACE_Message_Block(raw->length()));
  if (plain == nullptr || plain->base() == nullptr) {
    if (plain != nullptr) plain->release();
    errno = ENOMEM;
    return -1;
  }
  int length = inLength;
  int result = key->decrypt(true, plain->wr_ptr(), &length, raw->rd_ptr(), inLength);
  if (result != 1 || length <= 4 || length > inLength) {
    plain->release();
    return result < 0 ? result : -1;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(plain->rd_ptr());
  const unsigned int stored = static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
                              static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
  if (crc32_(0, p + 4, static_cast<unsigned int>(length - 4)) != stored) {
    plain->release();
    return -1;
  }
  // The 4 CRC bytes stay in front of the read position: no second copy.
  plain->wr_ptr(static_cast<size_t>(length));
  plain->rd_ptr(4);
  data->setRawData(plain);
  plain->release();
  return 0;
}

int StreamDataMessageQueue::enqueue_tail(StreamData* data, ACE_Time_Value* timeout,
                                         P2P::SecurityAPI::SessionKey* key) {
  if (data == nullptr) {
    errno = EINVAL;
    storeLastError(EINVAL);
    return -1;
  }
  // The ciphertext is kept so that a refused block goes back as it came: the
  // caller offers it again, and it must not be decrypted twice.
  StreamData given;
  if (key != nullptr) {
    given = *data;
    if (decryStreamData(data, key) < 0) {
      storeLastError(EBADMSG);
      return -2;
    }
  }

  Guard guard(lock_);
  if (pieceSize_ != 0) {
    // Packets and wrapped objects cannot share one queue: a take would read one as the other.
    if (key != nullptr) data->setRawData(given.getRawData());
    errno = EINVAL;
    storeLastError(EINVAL);
    return -1;
  }
  ACE_Message_Block* wrapper = nullptr;
  ACE_NEW_NORETURN(wrapper, ACE_Message_Block(reinterpret_cast<const char*>(data), data->size(), 0));
  if (wrapper == nullptr) {
    if (key != nullptr) data->setRawData(given.getRawData());
    errno = ENOMEM;
    return -1;
  }
  int result = Base::enqueue_tail(wrapper, timeout);
  if (result == -1) {
    int code = errno;
    wrapper->release();
    if (key != nullptr) data->setRawData(given.getRawData());
    storeLastError(code);
    return -1;
  }
  queuedBytes_ += data->rawLength();
  return result;
}

int StreamDataMessageQueue::enqueue_tail(StreamData* data, uint32_t pieceSize, ACE_Time_Value* timeout,
                                         P2P::SecurityAPI::SessionKey* key) {
  Guard guard(lock_);
  if (data == nullptr || (pieceSize_ == 0 && (pieceSize == 0 || !is_empty_i()))) {
    errno = EINVAL;
    storeLastError(EINVAL);
    return -1;
  }
  if (is_full_i() || (queuedBytes_ >= high_water_mark_ && !is_empty_i())) {
    errno = EWOULDBLOCK;
    storeLastError(EWOULDBLOCK);
    return -1;
  }
  if (key != nullptr && decryStreamData(data, key) < 0) {
    storeLastError(EBADMSG);
    return -2;
  }
  if (pieceSize_ == 0) pieceSize_ = pieceSize;
  pending_.push_back(data);
  queuedBytes_ += pieceSize_;
  reassemble_i();
  moveReady_i(timeout);
  return 0;
}

void StreamDataMessageQueue::emit_i(ACE_Message_Block* packet) {
  ready_.push_back(packet);
  queuedBytes_ += packet->length();
}

void StreamDataMessageQueue::dropFront_i(size_t count) {
  for (size_t i = 0; i < count && !pending_.empty(); ++i) {
    subtract_i(pieceSize_);
    delete pending_.front();
    pending_.pop_front();
  }
}

void StreamDataMessageQueue::reassemble_i() {
  const uint64_t step = (static_cast<uint64_t>(pieceSize_) + 1023) / 1024 * 1024;
  while (!pending_.empty()) {
    StreamData* head = pending_.front();
    const size_t headLength = head->rawLength();
    std::vector<uint16_t> d = usablePositions(head);
    if (d.empty()) {
      // The middle of a packet whose start is lost.
      dropFront_i(1);
      continue;
    }
    bool removed = false;
    while (d.size() >= 2) {
      ACE_Message_Block* packet = nullptr;
      const size_t n = d[1] - d[0];
      ACE_NEW_NORETURN(packet, ACE_Message_Block(n));
      if (packet != nullptr && packet->base() != nullptr) {
        packet->copy(bytesOf(head) + d[0], n);
        emit_i(packet);
      } else if (packet != nullptr) {
        packet->release();
      }
      d.erase(d.begin());
      removed = true;
    }
    if (d.back() == pieceSize_) {
      dropFront_i(1);
      continue;
    }
    if (removed) head->setDividePos(d);

    // The packet at d[0] runs on into the following pieces.
    bool advanced = false;
    uint64_t previous = head->getBeginPos();
    for (size_t i = 1; i < pending_.size(); ++i) {
      StreamData* next = pending_[i];
      if (next->getBeginPos() != previous + step) {
        dropFront_i(i);
        advanced = true;
        break;
      }
      std::vector<uint16_t> nd = usablePositions(next);
      if (!nd.empty()) {
        size_t total = (headLength - d[0]) + nd[0];
        for (size_t j = 1; j < i; ++j) total += pending_[j]->rawLength();
        ACE_Message_Block* packet = nullptr;
        ACE_NEW_NORETURN(packet, ACE_Message_Block(total));
        if (packet != nullptr && packet->base() != nullptr) {
          packet->copy(bytesOf(head) + d[0], headLength - d[0]);
          for (size_t j = 1; j < i; ++j) packet->copy(bytesOf(pending_[j]), pending_[j]->rawLength());
          packet->copy(bytesOf(next), nd[0]);
          emit_i(packet);
        } else if (packet != nullptr) {
          packet->release();
        }
        dropFront_i(nd[0] == next->rawLength() ? i + 1 : i);
        advanced = true;
        break;
      }
      previous = next->getBeginPos();
    }
    if (!advanced) break;  // incomplete: wait for more pieces
  }
}

void StreamDataMessageQueue::moveReady_i(ACE_Time_Value* timeout) {
  while (!ready_.empty()) {
    if (Base::enqueue_tail(ready_.front(), timeout) == -1) break;
    ready_.pop_front();
  }
}

int StreamDataMessageQueue::take_i(StreamData*& data, ACE_Time_Value* timeout, bool head) {
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  if (playStart_ == ACE_Time_Value::zero) playStart_ = now;
  ACE_Message_Block* block = nullptr;
  int result = head ? Base::dequeue_head(block, timeout) : Base::dequeue_tail(block, timeout);
  if (result == -1) {
    storeLastError(errno);
    return -1;
  }
  if (pieceSize_ != 0) {
    StreamData* wrapped = nullptr;
    ACE_NEW_NORETURN(wrapped, StreamData(0, block));
    if (wrapped == nullptr) {
      // The packet goes back where it was.
      if (head)
        Base::enqueue_head(block, timeout);
      else
        Base::enqueue_tail(block, timeout);
      errno = ENOMEM;
      storeLastError(ENOMEM);
      return -1;
    }
    data = wrapped;
  } else {
    data = reinterpret_cast<StreamData*>(block->base());
  }
  lastTake_ = now;
  subtract_i(data->rawLength());
  block->release();
  return result;
}

int StreamDataMessageQueue::dequeue_head(StreamData*& data, ACE_Time_Value* timeout) {
  Guard guard(lock_);
  return take_i(data, timeout, true);
}

int StreamDataMessageQueue::dequeue_tail(StreamData*& data, ACE_Time_Value* timeout) {
  Guard guard(lock_);
  return take_i(data, timeout, false);
}

int StreamDataMessageQueue::flush_i() {
  Guard guard(lock_);
  for (StreamData* piece : pending_) {
    subtract_i(pieceSize_);
    delete piece;
  }
  pending_.clear();
  for (ACE_Message_Block* packet : ready_) {
    subtract_i(packet->length());
    packet->release();
  }
  ready_.clear();
  int count = 0;
  ACE_Message_Block* block = nullptr;
  while (head_ != nullptr && dequeue_head_i(block) != -1) {
    ++count;
    if (pieceSize_ != 0) {
      subtract_i(block->length());
    } else {
      StreamData* data = reinterpret_cast<StreamData*>(block->base());
      subtract_i(data->rawLength());
      delete data;
    }
    block->release();
  }
  playStart_ = ACE_Time_Value::zero;
  return count;
}

int StreamDataMessageQueue::getfirstdataindex(uint64_t& index) {
  Guard guard(lock_);
  if (pieceSize_ != 0 || head_ == nullptr) return -1;
  index = reinterpret_cast<StreamData*>(head_->base())->getBeginPos();
  return 1;
}

uint64_t StreamDataMessageQueue::getBlkLenInQue() {
  Guard guard(lock_);
  return queuedBytes_;
}

void StreamDataMessageQueue::playUnnormal() {
  Guard guard(lock_);
  playStart_ = P2P::System::SystemTimer::gettimeofday();
}

ACE_Time_Value StreamDataMessageQueue::getPlayStartTime() {
  Guard guard(lock_);
  return playStart_;
}

ACE_Time_Value StreamDataMessageQueue::getLastTakeTime() {
  Guard guard(lock_);
  return lastTake_;
}

uint32_t StreamDataMessageQueue::getPieceSize() {
  Guard guard(lock_);
  return pieceSize_;
}
