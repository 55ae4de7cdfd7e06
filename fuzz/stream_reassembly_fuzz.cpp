// Peer pieces with their divide positions through the reassembling queue.
// Input: a sequence of records {u8 position step, u8 count, count x u16 divide
// position (little-endian), u16 length, length bytes}.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Private_Switch/SourceController/StreamDataMessageQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StreamDataMessageQueue q(16384, 16384);
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  uint64_t position = 0;
  ACE_Time_Value zero(ACE_Time_Value::zero);
  while (end - p >= 2) {
    position += static_cast<uint64_t>(p[0]) * 256;
    size_t count = p[1];
    p += 2;
    std::vector<uint16_t> divide;
    for (size_t i = 0; i < count && end - p >= 2; ++i, p += 2) divide.push_back(static_cast<uint16_t>(p[0] | p[1] << 8));
    if (end - p < 2) break;
    size_t length = static_cast<size_t>(p[0] | p[1] << 8) % 2048;
    p += 2;
    if (static_cast<size_t>(end - p) < length) length = static_cast<size_t>(end - p);
    ACE_Message_Block block(length + 1);
    block.copy(reinterpret_cast<const char*>(p), length);
    p += length;
    StreamData* piece = new StreamData(position, &block);
    piece->setDividePos(divide);
    if (q.enqueue_tail(piece, 1000, &zero, nullptr) < 0) delete piece;
    StreamData* out = nullptr;
    while (q.dequeue_head(out, &zero) != -1) delete out;
  }
  return 0;
}
