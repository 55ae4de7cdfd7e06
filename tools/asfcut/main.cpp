// asfcut IN OUT START END: cuts START to END seconds of an ASF file into a
// small on-demand file. Exits 0 when the cut succeeded.
// asfcut --keyframes IN: prints the send time (ms) of each packet that the
// cut would start at, one a line; the media fixtures' script checks them.
#include "Private_Stream/ASFFile.h"
#include "Private_Stream/ASFPacket.h"
#include "Private_Stream/MemStream.h"
#include "platform/Utf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using P2P::P2PStream::ASFFile;

namespace {

int listKeyFrames(const char* in) {
  std::wstring path = zv::platform::fromUtf8(in);
  ASFFile file(path.c_str());
  if (file.readasfmeta() != 1) return 1;
  std::ifstream data(in, std::ios::binary);
  uint32_t size = file.m_asfmeta.m_maxPacketSize;
  if (size == 0) return 1;
  data.seekg(file.getmetalen());
  std::vector<char> packet(size);
  for (uint64_t i = 0; i < file.m_asfmeta.m_dataPacketsCount; ++i) {
    if (!data.read(packet.data(), size)) return 1;
    P2P::P2PStream::MemStream s(packet.data(), static_cast<int>(size));
    P2P::P2PStream::ASFSingleDataPacket p;
    if (p.read(s) != 1) return 1;
    if (p.m_keyFrame) std::printf("%u\n", p.m_sendTime);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--keyframes") == 0) return listKeyFrames(argv[2]);
  if (argc != 5) {
    std::fprintf(stderr, "usage: asfcut IN OUT START END (seconds) | asfcut --keyframes IN\n");
    return 2;
  }
  std::wstring in = zv::platform::fromUtf8(argv[1]);
  std::wstring out = zv::platform::fromUtf8(argv[2]);
  ASFFile file(in.c_str());
  return file.cutintosmallfile(out.c_str(), std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10)) == 1
             ? 0
             : 1;
}
