#ifndef ZV_TESTS_PACKAGESOURCE_H
#define ZV_TESTS_PACKAGESOURCE_H

// A complete package descriptor for the seed-file tests. Header only.

#include <cstdint>
#include <string>

#include "Private_Network/Source.h"

namespace zvtest {

// A package of len bytes named "report 1.pdf" under uuid (a live channel's
// when uuid has 36 characters), valid.
inline void fillPackageSource(P2P::Network::Source& s, const std::string& uuid, uint64_t len = 8388608) {
  s.setOriginalUUID(uuid);
  s.setOriginalLen(len);
  s.setFileName(L"report 1.pdf", false);
  s.setAttrEx("tallpack", "1");
  s.setStep(4096);
  if (uuid.size() == 36) s.setURL(L"http://127.0.0.1/live");
  s.setOK();
}

}  // namespace zvtest

#endif
