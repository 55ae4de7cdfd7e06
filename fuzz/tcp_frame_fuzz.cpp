// Arbitrary bytes arriving in arbitrary pieces on a stream, read frame by
// frame by the incremental reader. Frames must come out whole and never
// larger than the limit; a refused head stops the reading for good.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/ReliabilityLayer.h"
#include "Private_Network/TCPPackage.h"

using namespace P2P::Network;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Delivers what has arrived, then would block.
class PieceStream : public ReliabilityLayer {
 public:
  int recv_rl(void* buffer, size_t length, const ACE_Time_Value*, size_t* bytesRead) override {
    size_t n = std::min(length, arrived.size() - pos);
    std::memcpy(buffer, arrived.data() + pos, n);
    pos += n;
    *bytesRead = n;
    if (n == length) return static_cast<int>(length);
    errno = EWOULDBLOCK;
    return -1;
  }
  int send_rl(ACE_Message_Block*, const ACE_Time_Value*, size_t* bytesSent) override {
    *bytesSent = 0;
    errno = EWOULDBLOCK;
    return -1;
  }
  std::string arrived;
  size_t pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  PieceStream stream;
  size_t framed = 0;
  while (in.remaining_bytes() > 0 && !stream.headRefused()) {
    size_t piece = in.ConsumeIntegralInRange<size_t>(0, 300);
    stream.arrived += in.ConsumeBytesAsString(piece);
    for (;;) {
      Command* command = nullptr;
      ACE_Message_Block* body = nullptr;
      TCPPackage head;
      int rc = TCPPackage::reciveCommandAndData(&stream, command, body, head);
      if (rc == -1) {
        if (stream.headRefused()) break;
        if (stream.pos == stream.arrived.size()) break;
        continue;  // an undecodable command: the stream goes on
      }
      check(head.getLen() <= TCPPackage::MAX_BODY_LEN);
      framed += TCPPackage::HEAD_LEN + head.getLen();
      if (body != nullptr) {
        check(head.getType() == TCPPackage::TYPE_DATA && body->length() == head.getLen());
        body->release();
      }
      if (command != nullptr) command->release();
    }
    check(framed <= stream.pos);
  }
  return 0;
}
