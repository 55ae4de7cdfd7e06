// The uuid list text a registering CDS node sends (CmdCDSRegister).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Private_Switch/DistSeed/DistSeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> uuids;
  P2P::Switch::DistSeed::splitRegisteredUuids(text.c_str(), uuids);
  // Every piece is a non-empty part of the text; the pieces do not overlap.
  size_t total = 0;
  for (const std::string& one : uuids) {
    if (one.empty() || text.find(one) == std::string::npos) std::abort();
    total += one.size();
  }
  if (total > text.size()) std::abort();
  return 0;
}
