/*
 * Tests the shape of a uuid text by its length first, 40 or 36, and then character by character;
 * both overloads end in the same check.
 */
#include "Private_Switch/Ground/SourceUuid.h"

#include <cstring>

namespace P2P {
namespace Switch {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool shapeOf(const char* text, std::size_t length) {
  if (length == 40) {
    for (std::size_t i = 0; i < length; ++i)
      if (!isHex(text[i])) return false;
    return true;
  }
  if (length == 36) {
    for (std::size_t i = 0; i < length; ++i) {
      // The four dashes are required exactly here, and a dash anywhere else fails as
      // non-hexadecimal.
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? text[i] != '-' : !isHex(text[i])) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

bool isSourceUuidShape(const char* text) { return text != nullptr && shapeOf(text, std::strlen(text)); }

bool isSourceUuidShape(const std::string& text) { return shapeOf(text.data(), text.size()); }

}  // namespace Switch
}  // namespace P2P
