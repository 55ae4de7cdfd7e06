// A PKCS#12 file through PKCS12File::loadPKCS12File, from an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Private_Security/SecurityManager.h"

using namespace P2P::SecurityAPI;

namespace {
// Opened once at start and refilled for each input, so g_path stays valid for the whole run.
int g_fd = -1;
std::wstring g_path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ZV_KEY_DIR", "/proc/zv-fuzz-no-such-folder", 1);
  g_fd = memfd_create("pkcs12", 0);
  std::string path = "/proc/self/fd/" + std::to_string(g_fd);
  // Widening char by char is enough, since this path is plain ASCII.
  g_path.assign(path.begin(), path.end());
  return (g_fd >= 0 && SecurityManager::instance()->init() == 1) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Emptying the file first drops the tail a longer earlier input would leave behind.
  if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  SecurityManager* mgr = SecurityManager::instance();
  PKCS12File* file = mgr->createPKCS12();
  // The key is touched only after a load that returned 1.
  if (file->loadPKCS12File(g_path, L"pw", 0) == 1) file->getKey()->getKeySize();
  mgr->destroyPKCS12(file);
  return 0;
}
