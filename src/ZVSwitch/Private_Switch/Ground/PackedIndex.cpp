#include "Private_Switch/Ground/PackedIndex.h"

#include <ace/Log_Msg.h>

namespace P2P {
namespace Switch {

namespace {

bool validWidth(uint8_t width) { return width == 0 || width == 1 || width == 2 || width == 4 || width == 8; }

uint64_t scaled(uint64_t value, uint64_t base, uint32_t stepKB) {
  uint64_t delta = value - base;
  return stepKB != 0 ? delta / (static_cast<uint64_t>(stepKB) * 1024) : delta;
}

bool growFor(ACE_Message_Block& block, size_t bytes) {
  if (block.space() >= bytes) return true;
  return block.size(block.size() + bytes) == 0;
}

// Big-endian bytes of v at p; p holds width bytes.
uint64_t readBigEndian(const unsigned char* p, uint8_t width) {
  uint64_t v = 0;
  for (uint8_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Reads over [p, end) only; advances p on success.
int readOne(uint32_t stepKB, uint8_t width, uint64_t base, const unsigned char*& p, const unsigned char* end,
            uint64_t& value) {
  if (!validWidth(width) || static_cast<size_t>(end - p) < width) return -1;
  if (width == 0) {
    value = 0;
    return 0;
  }
  uint64_t v = readBigEndian(p, width);
  p += width;
  if (stepKB != 0) v *= static_cast<uint64_t>(stepKB) * 1024;
  value = v + base;
  // The writer truncates (value - base) / step; against base 0 a 1-based
  // piece start comes back one lower, and every delta after it with it.
  if (base == 0 && stepKB != 0) value += 1;
  return 0;
}

}  // namespace

uint8_t getPackedIndexWidth(uint64_t value, uint64_t base, uint32_t stepKB) {
  if (value == 0) return 0;
  uint64_t v = scaled(value, base, stepKB);
  if (v < 256) return 1;
  if (v <= 65535) return 2;
  if (v <= 0xFFFFFFFFull) return 4;
  return 8;
}

int writePackedIndex(uint64_t value, uint64_t base, uint32_t stepKB, uint8_t width, ACE_Message_Block& block) {
  if (!validWidth(width)) return -1;
  if (width == 0) return 0;
  if (!growFor(block, width)) return -1;
  uint64_t v = scaled(value, base, stepKB);
  unsigned char* p = reinterpret_cast<unsigned char*>(block.wr_ptr());
  // Width 8 is the high word then the low word, each big-endian: the same bytes.
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
  block.wr_ptr(width);
  return 0;
}

int wrapPackedIndexList(uint32_t stepKB, uint32_t value, const std::vector<uint64_t>& indexes,
                        ACE_Message_Block& block) {
  if (indexes.size() > 255 || stepKB > 255) {
    ACE_ERROR((LM_ERROR, "[PackedIndex::wrapPackedIndexList]too many indexes:%u or step too big:%u\n",
               static_cast<unsigned>(indexes.size()), stepKB));
    return -1;
  }
  uint8_t width = 0;
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (i > 0 && indexes[i] <= indexes[i - 1]) {
      ACE_ERROR((LM_ERROR, "[PackedIndex::wrapPackedIndexList]index list not ascending at %u\n",
                 static_cast<unsigned>(i)));
      return -1;
    }
    uint8_t w = getPackedIndexWidth(indexes[i], i == 0 ? 0 : indexes[i - 1], stepKB);
    if (w > width) width = w;
  }
  if (!growFor(block, 7 + indexes.size() * width)) return -1;
  unsigned char head[7] = {static_cast<unsigned char>(stepKB),
                           static_cast<unsigned char>(value >> 24),
                           static_cast<unsigned char>(value >> 16),
                           static_cast<unsigned char>(value >> 8),
                           static_cast<unsigned char>(value),
                           static_cast<unsigned char>(indexes.size()),
                           width};
  block.copy(reinterpret_cast<const char*>(head), sizeof head);
  for (size_t i = 0; i < indexes.size(); ++i)
    if (writePackedIndex(indexes[i], i == 0 ? 0 : indexes[i - 1], stepKB, width, block) != 0) return -1;
  return 0;
}

int readPackedIndex(uint32_t stepKB, uint8_t width, uint64_t base, ACE_Message_Block& block, uint64_t& value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(block.rd_ptr());
  const unsigned char* end = reinterpret_cast<const unsigned char*>(block.wr_ptr());
  if (readOne(stepKB, width, base, p, end, value) != 0) return -1;
  block.rd_ptr(reinterpret_cast<char*>(const_cast<unsigned char*>(p)));
  return 0;
}

int64_t unpackIndexList(ACE_Message_Block& block, std::vector<uint64_t>& indexes) {
  indexes.clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(block.rd_ptr());
  const unsigned char* end = reinterpret_cast<const unsigned char*>(block.wr_ptr());
  if (end - p < 7) return -1;
  uint32_t stepKB = p[0];
  uint32_t value = static_cast<uint32_t>(readBigEndian(p + 1, 4));
  uint8_t count = p[5];
  uint8_t width = p[6];
  p += 7;
  if (!validWidth(width) || static_cast<size_t>(end - p) != static_cast<size_t>(count) * width) return -1;
  std::vector<uint64_t> out;
  out.reserve(count);
  uint64_t base = 0;
  for (uint8_t i = 0; i < count; ++i) {
    uint64_t index = 0;
    if (readOne(stepKB, width, base, p, end, index) != 0) return -1;
    out.push_back(index);
    base = index;
  }
  indexes.swap(out);
  block.rd_ptr(block.wr_ptr());
  return value;
}

}  // namespace Switch
}  // namespace P2P
