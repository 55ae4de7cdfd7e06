// Metadata parts as a peer sends them, read back joined and inflated.
// Input: records {u8 name length, name, u16 length (little-endian), bytes}.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Private_Switch/SourceController/SourceStream.h"

// Cuts the input into named items, hands them to a SourceStream and marks it ready, then asks for
// all the metadata and for each name's own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<MetaData> items;
  std::vector<std::string> names;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  while (end - p >= 1) {
    size_t nameLength = p[0];
    ++p;
    // The 2 extra bytes are the length field, so p[0] and p[1] below stay inside the input.
    if (static_cast<size_t>(end - p) < nameLength + 2) break;
    std::string name(reinterpret_cast<const char*>(p), nameLength);
    p += nameLength;
    size_t length = static_cast<size_t>(p[0] | p[1] << 8);
    p += 2;
    // A length of 500 with 20 bytes left becomes 20, so a cut-off last record still counts.
    if (static_cast<size_t>(end - p) < length) length = static_cast<size_t>(end - p);
    ACE_Message_Block block(length + 1);
    block.copy(reinterpret_cast<const char*>(p), length);
    p += length;
    MetaData item;
    item.setPropertyName(name);
    item.setMetaData(&block);
    items.push_back(item);
    // "a#1" is asked for as "a"; without '#', find gives npos and the whole name stays.
    names.push_back(name.substr(0, name.find('#')));
  }
  SourceStream* stream = new SourceStream();
  stream->setDivedMetaData(items);
  stream->setMetaReady(true);
  std::vector<MetaData> out;
  stream->getMetaData(out);
  ACE_Message_Block one;
  for (const std::string& name : names) stream->getMetaData(name.c_str(), one);
  stream->getIndexLen();
  stream->release();
  return 0;
}
