#include "Private_Stream/RMMediaProperties.h"

#include "Private_Stream/MemStream.h"
#include "Private_Stream/RMBigEndian.h"

#include <cstring>

namespace P2P {
namespace P2PStream {

using namespace rm;


namespace {

int readText(Stream& s, std::string& text, int length) {
  text.assign(static_cast<size_t>(length), '\0');
  if (length == 0) return 0;
  return s.read(&text[0], length, kReadTimeout);
}

// n values kept in wire order.
template <typename T>
int readRaw(Stream& s, T* values, int n) {
  for (int i = 0; i < n; ++i) RM_TRY(s.read(reinterpret_cast<char*>(&values[i]), sizeof(T), kReadTimeout));
  return 0;
}

}  // namespace

int RMLogicalProperty::read(Stream& s) {
  uint32_t size = 0;
  uint16_t version = 0;
  int sizeRead = readU32(s, size);
  if (sizeRead == -1) return -1;
  if (sizeRead != 4) return 0;
  RM_TRY(readU16(s, version));
  if (version != 0) return 1;
  RM_TRY(readU8(s, m_nameLength));
  RM_TRY(readText(s, m_name, m_nameLength));
  RM_TRY(readU32(s, m_type));
  RM_TRY(readU16(s, m_valueLength));
  RM_TRY(readText(s, m_value, m_valueLength));
  return 1;
}

int RMLogicalStream::read(Stream& s) {
  uint32_t size = 0;
  uint16_t version = 0;
  RM_TRY(readU32(s, size));
  RM_TRY(readU16(s, version));
  if (version != 0) return 1;
  RM_TRY(readU16(s, m_physicalCount));
  if (m_physicalCount > kRMMaxLogicalEntries) return -1;
  RM_TRY(readRaw(s, m_physicalStreams, m_physicalCount));
  RM_TRY(readRaw(s, m_dataOffsets, m_physicalCount));
  RM_TRY(readU16(s, m_ruleCount));
  if (m_ruleCount > kRMMaxLogicalEntries) return -1;
  RM_TRY(readRaw(s, m_ruleToPhysical, m_ruleCount));
  RM_TRY(readU16(s, m_propertyCount));
  if (m_propertyCount == 0 || m_propertyCount >= 32768) return 1;
  for (int i = 0; i < m_propertyCount; ++i) {
    RMLogicalProperty p;
    int r = p.read(s);
    if (r == -1) return -1;
    // A count beyond the type-specific bytes ends with them.
    if (r == 0) break;
    m_properties[i] = p;
  }
  return 1;
}

RMMediaProperties::RMMediaProperties() : m_typeSpecific(kRMTypeSpecificSize) {}

int RMMediaProperties::read(Stream& s) {
  uint8_t length8 = 0;
  uint32_t length32 = 0;
  RM_TRY(readU16(s, m_streamNumber));
  RM_TRY(readU32(s, m_maxBitRate));
  RM_TRY(readU32(s, m_avgBitRate));
  RM_TRY(readU32(s, m_maxPacketSize));
  RM_TRY(readU32(s, m_avgPacketSize));
  RM_TRY(readU32(s, m_startTime));
  RM_TRY(readU32(s, m_preroll));
  RM_TRY(readU32(s, m_duration));
  RM_TRY(readU8(s, length8));
  RM_TRY(readText(s, m_streamName, length8));
  RM_TRY(readU8(s, length8));
  RM_TRY(readText(s, m_mimeType, length8));
  RM_TRY(readU32(s, length32));
  m_typeSpecific.reset();
  if (length32 > m_typeSpecific.space()) return -1;
  int n = static_cast<int>(length32);
  if (n > 0) {
    RM_TRY(s.read(m_typeSpecific.wr_ptr(), n, kReadTimeout));
    m_typeSpecific.wr_ptr(static_cast<size_t>(n));
  }
  if (m_mimeType.find("logical-") != std::string::npos) {
    MemStream logical(m_typeSpecific.rd_ptr(), n);
    RM_TRY(m_logical.read(logical));
  }
  return 1;
}


}  // namespace P2PStream
}  // namespace P2P
