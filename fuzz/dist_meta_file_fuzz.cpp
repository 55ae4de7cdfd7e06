// Arbitrary bytes as a meta file (".zvmet"): one left by a crash or copied
// from elsewhere. The reader must refuse or accept without reading past the
// file or sizing anything by an unchecked count, and what it accepts must be
// ascending, non-empty ranges inside the stored data length.
#include <ace/Log_Msg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistMetaFile.h"
#include "Private_Util/ByteOrder.h"
#include "platform/FileIO.h"

using P2P::Switch::DistMetaFile;
using P2P::Switch::TandemSet;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int g_fd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  g_fd = ::memfd_create("zvmet", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_fd < 0 || ::ftruncate(g_fd, 0) != 0) return 0;
  if (size > 0 && !zv::platform::pwriteAll(g_fd, data, size, 0)) return 0;
  // The reader's source takes the step the file names (when there is one),
  // so inputs get past the step check.
  P2P::Network::Source source;
  source.setUUID("0123456789abcdef0123456789abcdef01234567");
  if (size >= 12) source.setStep(P2P::Util::getLE32(data + 8));
  TandemSet ranges;
  if (DistMetaFile::read(source, g_fd, ranges) != 0) {
    check(ranges.empty());
    return 0;
  }
  check(size >= DistMetaFile::HEAD_SIZE + DistMetaFile::TAIL_SIZE + ranges.size() * DistMetaFile::RANGE_SIZE);
  const uint64_t dataLen = P2P::Util::getLE64(data + 12);
  uint64_t last = 0;
  for (const auto& r : ranges) {
    check(r.first > last && r.first <= r.second && r.second <= dataLen);
    last = r.second;
  }
  return 0;
}
