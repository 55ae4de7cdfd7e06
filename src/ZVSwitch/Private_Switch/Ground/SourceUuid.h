#ifndef ZV_SWITCH_SOURCEUUID_H
#define ZV_SWITCH_SOURCEUUID_H

#include <string>

namespace P2P {
namespace Switch {

// Whether text has the shape of a source uuid: 40 hexadecimal characters
// (either case; a distributed file or package) or the 36-character uuid form
// 8-4-4-4-12 of hexadecimal groups (either case; a live channel). Every path
// built from a uuid that came from a peer or from a file's content goes
// through this first, so a crafted text cannot name a file outside its
// folder. Null is no uuid. Any thread; no state.
bool isSourceUuidShape(const char* text);
bool isSourceUuidShape(const std::string& text);

}  // namespace Switch
}  // namespace P2P

#endif
