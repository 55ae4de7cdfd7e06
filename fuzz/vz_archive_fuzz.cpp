// Archives come from other nodes and from disk: arbitrary bytes unpacked as a
// ".vz" archive. zlib reads bytes that are not gzip data as they are, so the
// header reader sees the input directly. Nothing may be written outside the
// destination folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Private_Network/NetworkUtil.h"
#include "Private_Util/VzArchive.h"
#include "platform/Utf.h"

namespace {

struct Workspace {
  std::string root;
  std::string archive;
  std::string dest;
  Workspace() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/vz_archive_fuzz.XXXXXX";
    if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
    root = tmpl;
    archive = root + "/in.vz";
    dest = root + "/jail/dest";
    ::mkdir((root + "/jail").c_str(), 0700);
  }
  ~Workspace() { P2P::Network::NetworkUtil::unlinkDir(zv::platform::fromUtf8(root).c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace ws;
  FILE* f = std::fopen(ws.archive.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  const std::wstring dest = zv::platform::fromUtf8(ws.dest);
  zvunzip(zv::platform::fromUtf8(ws.archive).c_str(), dest.c_str());

  P2P::Network::NetworkUtil::unlinkDir(dest.c_str());
  // Anything beside the destination escaped it.
  const std::wstring jail = zv::platform::fromUtf8(ws.root + "/jail");
  if (P2P::Network::NetworkUtil::hasFileInDir(jail.c_str())) std::abort();
  return 0;
}
