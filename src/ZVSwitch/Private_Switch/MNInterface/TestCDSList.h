#ifndef ZV_SWITCH_TESTCDSLIST_H
#define ZV_SWITCH_TESTCDSLIST_H

#include <string>
#include <vector>

namespace P2P {
namespace Switch {

// The source ids of the CDS self-test: one per file of folder named
// "<40-character id>_<anything>.zvseed" (".zvseed" only at its end), in
// listing order. A missing folder gives none.
std::vector<std::string> listTestCDSIds(const char* folder);

}  // namespace Switch
}  // namespace P2P

#endif
