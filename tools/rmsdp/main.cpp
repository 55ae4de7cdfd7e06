// rmsdp FILE: prints the SDP that the media layer writes for the RealMedia
// header of FILE. Exits 0 when it wrote one.
#include "Private_Stream/RMHeaderInfo.h"

#include <ace/Message_Block.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rmsdp FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return 1;
  ACE_Message_Block header(bytes.size());
  header.copy(bytes.data(), bytes.size());
  ACE_Message_Block sdp(4096);
  P2P::P2PStream::RMHeaderInfo info;
  if (info.buildSdp(&header, &sdp) != 1) return 1;
  std::fwrite(sdp.rd_ptr(), 1, sdp.length(), stdout);
  return 0;
}
