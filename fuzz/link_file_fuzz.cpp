// Link files are read back from share folders that other programs and
// copies from elsewhere can fill: arbitrary bytes as a link file's body, with
// a matching SHA-1 text appended so that the field reader itself is reached.
// The first byte chooses the check of the members' lengths.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ace/Message_Block.h>

#include "Private_Network/NetworkUtil.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Util/TextHelpers.h"
#include "platform/Utf.h"

namespace {

const char kUuid[] = "0123456789abcdef0123456789abcdef01234567";

struct Workspace {
  std::string root;
  std::string link;
  Workspace() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/link_file_fuzz.XXXXXX";
    if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
    root = tmpl;
    link = root + "/" + kUuid + ".zvlink";
  }
  ~Workspace() { P2P::Network::NetworkUtil::unlinkDir(zv::platform::fromUtf8(root).c_str()); }
};

std::string sha1Text(const uint8_t* data, size_t size) {
  // An empty body has no digest to take; any 40 characters fail the same way.
  if (size == 0) return std::string(40, '0');
  ACE_Message_Block block(21);
  if (P2P::Switch::DistController::instance()->getSHA(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                                      &block) != 0)
    std::abort();
  return bytesToHex(reinterpret_cast<const unsigned char*>(block.rd_ptr()), static_cast<unsigned>(block.length()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The digests come from the security manager; no key container on disk.
  setenv("ZV_KEY_DIR", "/proc/zv-fuzz-no-such-folder", 1);
  return P2P::SecurityAPI::SecurityManager::instance()->init() == 1 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace ws;
  if (size == 0) return 0;
  const bool checkLength = (data[0] & 1) != 0;
  ++data;
  --size;
  FILE* f = std::fopen(ws.link.c_str(), "wb");
  if (f == nullptr) std::abort();
  const std::string digest = sha1Text(data, size);
  if ((size > 0 && std::fwrite(data, 1, size, f) != size) || std::fwrite(digest.data(), 1, 40, f) != 40) std::abort();
  std::fclose(f);

  const std::wstring path = zv::platform::fromUtf8(ws.link);
  std::string uuid;
  unsigned char flag = 0;
  P2P::Switch::DistController::getLinkSha(path.c_str(), uuid, &flag);

  std::wstring saveTo;
  std::vector<std::wstring> names;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> lengths;
  uint64_t total = 0;
  P2P::Switch::DistController::getFileFromZvlink(kUuid, path.c_str(), checkLength, saveTo, names, offsets, lengths,
                                                 total);
  // Whatever the file says, no name leads out of its save-to folder.
  for (const std::wstring& name : names) {
    if (!saveTo.empty() && name.compare(0, saveTo.size(), saveTo) != 0) std::abort();
    if (name.find(L"/../") != std::wstring::npos) std::abort();
  }
  ::unlink(ws.link.c_str());
  return 0;
}
