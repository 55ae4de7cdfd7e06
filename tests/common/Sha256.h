#ifndef ZV_TESTS_SHA256_H
#define ZV_TESTS_SHA256_H

// SHA-256 of bytes as lower-case hex, for tests that compare transfers.

#include <openssl/evp.h>

#include <string>

#include "common/TestUtil.h"

namespace zvtest {

inline std::string sha256Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  return hex(std::string(reinterpret_cast<const char*>(md), n));
}

}  // namespace zvtest

#endif
