#ifndef ZV_TESTS_DISKSPACEFIGURES_H
#define ZV_TESTS_DISKSPACEFIGURES_H

// Free-space figures a test chooses for the distribution controller's share
// folders: set diskSpaceProbe with DistController's testing::setDiskSpaceProbe
// and fill freeSpace() by folder (in the controller's form, ending in "/").
// A folder without a figure reads as failing; every volume holds 1000000 bytes.

#include <cstdint>
#include <map>
#include <string>

namespace zvtest {

inline std::map<std::string, uint64_t>& freeSpace() {
  static std::map<std::string, uint64_t> figures;
  return figures;
}

inline int diskSpaceProbe(const std::string& folder, uint64_t& freeBytes, uint64_t& totalBytes) {
  std::map<std::string, uint64_t>::const_iterator it = freeSpace().find(folder);
  if (it == freeSpace().end()) return -1;
  freeBytes = it->second;
  totalBytes = 1000000;
  return 0;
}

}  // namespace zvtest

#endif
