// Second process for the shared-memory tests: attaches to a segment, prints
// what it finds, answers into the data area and detaches.
// Usage: share_memory_peer <mutex name> <file name> <mode> <time-out s> <marker file or ->
//   With a marker file: waits until the owner marks the segment as leaving
//   (state word 1), then creates the marker before detaching.
#include <ace/Init_ACE.h>
#include <ace/OS_NS_unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Private_System/ShareMemory.h"
#include "platform/Utf.h"

using P2P::System::ShareMemory;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s mutex file mode timeout marker\n", argv[0]);
    return 64;
  }
  ACE::init();
  int rc = 0;
  {
    ShareMemory segment(argv[1], 4096);
    int mode = std::atoi(argv[3]);
    if (segment.ini(zv::platform::fromUtf8(argv[2]), static_cast<ShareMemory::MODE>(mode), std::atoi(argv[4])) != 1) {
      std::printf("ini failed\n");
      rc = 2;
    } else {
      char* data = segment.shareMemory();
      std::printf("owner=%d existed=%d data=%.*s\n", segment.isOwner() ? 1 : 0, segment.mutex().existed() ? 1 : 0,
                  200, data);
      std::strcpy(data + 512, "reply from peer");
      data[1000] = 1;  // attached
      std::string marker = argv[5];
      if (marker != "-") {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (segment.getMemoryState() != 1 && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        FILE* f = std::fopen(marker.c_str(), "w");
        if (f != nullptr) std::fclose(f);
      }
      segment.fini();
    }
  }
  std::fflush(stdout);
  ACE::fini();
  return rc;
}
