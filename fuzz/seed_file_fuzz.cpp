// A seed file as it may lie in a seed folder: the input is the body, the
// SHA-1 trailer is appended so the reader gets past the digest check. The
// first byte picks the file name (version-1 long and short names, a named
// version-0 seed); the load renames within its own folder.
#include <ace/Init_ACE.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <openssl/sha.h>

#include "Private_Network/Source.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "platform/Utf.h"

namespace {

std::string g_dir;

bool setUp() {
  ACE::init();
  char folder[] = "/tmp/seed_file_fuzz.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return false;
  g_dir = folder;
  ::setenv("ZV_KEY_DIR", (g_dir + "/keys").c_str(), 1);
  P2P::SecurityAPI::SecurityManager::instance()->init();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready || size == 0) return 0;
  static const char* const names[] = {"0123456789abcdef0123456789abcdef01234567.zvseed",
                                      "0a1b2c3d-0000-1111-2222-333344445555.zvseed",
                                      "report.pdf_0123456789abcdef0123456789abcdef01234567.seed"};
  const std::string path = g_dir + "/" + names[data[0] % 3];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
  char hex[3];
  for (unsigned char b : digest) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    body += hex;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);

  P2P::Network::Source source;
  P2P::Switch::SeedFile::load(zv::platform::fromUtf8(path), source, true);
  ::unlink(path.c_str());
  ::unlink((g_dir + "/" + names[0]).c_str());
  ::unlink((g_dir + "/" + names[1]).c_str());
  return 0;
}
