#ifndef ZV_STREAM_RMMEDIAPROPERTIES_H
#define ZV_STREAM_RMMEDIAPROPERTIES_H

// One MDPR chunk of a RealMedia file header and the logical stream its
// type-specific data may hold. Numbers are big-endian on the wire and kept in
// host order. Each read returns 1, or -1 for a failed read or a count beyond
// the tables. One thread at a time.

#include "Private_Stream/Stream.h"

#include <ace/Message_Block.h>

#include <cstdint>
#include <map>
#include <string>

namespace P2P {
namespace P2PStream {

const int kRMMaxLogicalEntries = 100;
const int kRMTypeSpecificSize = 10240;

class RMLogicalProperty {
 public:
  // 1; 0 when no whole property head is left.
  int read(Stream& s);

  uint8_t m_nameLength = 0;
  std::string m_name;
  std::string m_value;
  uint32_t m_type = 0;
  uint16_t m_valueLength = 0;
};

class RMLogicalStream {
 public:
  // Also -1 for more than 100 physical streams or rules.
  int read(Stream& s);

  uint16_t m_physicalCount = 0;
  uint16_t m_ruleCount = 0;
  uint16_t m_propertyCount = 0;
  // As on the wire (not swapped), as the tables are handed on unchanged.
  uint16_t m_physicalStreams[kRMMaxLogicalEntries] = {};
  uint16_t m_ruleToPhysical[kRMMaxLogicalEntries] = {};
  uint32_t m_dataOffsets[kRMMaxLogicalEntries] = {};
  std::map<int, RMLogicalProperty> m_properties;
};

class RMMediaProperties {
 public:
  RMMediaProperties();
  RMMediaProperties(const RMMediaProperties&) = delete;
  RMMediaProperties& operator=(const RMMediaProperties&) = delete;

  // Also -1 for more than 10,240 bytes of type-specific data.
  int read(Stream& s);

  uint16_t m_streamNumber = 0;
  uint32_t m_maxBitRate = 0;
  uint32_t m_avgBitRate = 0;
  uint32_t m_maxPacketSize = 0;
  uint32_t m_avgPacketSize = 0;
  uint32_t m_startTime = 0;
  uint32_t m_preroll = 0;
  uint32_t m_duration = 0;
  std::string m_streamName;
  std::string m_mimeType;
  std::string m_unused;
  // The type-specific bytes as read, from rd_ptr to wr_ptr.
  ACE_Message_Block m_typeSpecific;
  RMLogicalStream m_logical;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
