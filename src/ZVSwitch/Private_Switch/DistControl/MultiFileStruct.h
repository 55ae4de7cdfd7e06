#ifndef ZV_SWITCH_MULTIFILESTRUCT_H
#define ZV_SWITCH_MULTIFILESTRUCT_H

#include <cstdint>
#include <string>

namespace P2P {
namespace Switch {

// One member file of a multi-file package. Plain value.
struct MultiFileStruct {
  MultiFileStruct() : value(0), length(UINT64_MAX) {}

  // Path relative to the package folder ("/" or "\" separators); may begin
  // with a top folder.
  std::wstring name;
  std::string text;
  uint32_t value;
  // Bytes; all ones until known.
  uint64_t length;
};

}  // namespace Switch
}  // namespace P2P

#endif
