// Arbitrary datagrams into a pseudo-TCP engine brought first into one of its
// states (LISTEN, SYN_SENT, SYN_RECEIVED, ESTABLISHED, CLOSED), mixed with
// clock ticks, sends and reads. Nothing may be read past a datagram, no
// segment written may exceed the header and the current MSS, and the
// buffers never claim more than they hold.
#include <ace/Log_Msg.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Private_Network/IPseudoTcpNotify.h"
#include "Private_Network/PseudoTcp.h"

using namespace P2P::Network;

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line) {
  if (!ok) {
    fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
  }
}

class Owner : public IPseudoTcpNotify {
 public:
  void notifyOpened(PseudoTcp*) override {}
  void notifyReadable(PseudoTcp*) override {}
  void notifyWritable(PseudoTcp*) override {}
  void notifyClosed(PseudoTcp*, unsigned int error) override { check(error == 10053 || error == 10054); }
  WriteResult TcpWritePacket(PseudoTcp* tcp, const char*, size_t length) override {
    check(length >= PseudoTcp::HEADER_SIZE && length <= PseudoTcp::HEADER_SIZE + tcp->getMss());
    return result;
  }
  WriteResult result = WR_SUCCESS;
};

std::string header(uint32_t seq, uint32_t ack, uint8_t flags) {
  std::string s(24, '\0');
  for (int i = 0; i < 4; ++i) {
    s[4 + i] = static_cast<char>(seq >> (24 - 8 * i));
    s[8 + i] = static_cast<char>(ack >> (24 - 8 * i));
  }
  s[13] = static_cast<char>(flags);
  s[14] = static_cast<char>(0xFC);  // window 64512
  return s;
}

void feed(PseudoTcp& tcp, const std::string& s) { tcp.notifyPacket(s.data(), s.size()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  uint32_t now = in.ConsumeIntegral<uint32_t>();
  Owner owner;
  PseudoTcp tcp(&owner, 0, [&now] { return now; });
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 1:
      tcp.connect();
      break;
    case 2:
      feed(tcp, header(0, 0, 0x02) + std::string(1, '\0'));
      break;
    case 3:
      tcp.connect();
      feed(tcp, header(0, 1, 0x02) + std::string(1, '\0'));
      break;
    case 4:
      feed(tcp, header(0, 0, 0x04));
      break;
    default:
      break;
  }
  std::vector<char> buffer(70000);
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {
        // A datagram exactly as long as the input gives, so reads past it are caught.
        std::vector<char> d = in.ConsumeBytes<char>(in.ConsumeIntegralInRange<size_t>(0, 1200));
        tcp.notifyPacket(d.data(), d.size());
        break;
      }
      case 1:
        now += in.ConsumeIntegralInRange<uint32_t>(0, 70000);
        tcp.notifyClock(now);
        break;
      case 2: {
        unsigned int n = in.ConsumeIntegralInRange<unsigned int>(0, 70000);
        int sent = tcp.send(buffer.data(), n);
        check(sent <= static_cast<int>(n));
        break;
      }
      case 3: {
        unsigned int n = in.ConsumeIntegralInRange<unsigned int>(0, 70000);
        int got = tcp.recv(buffer.data(), n);
        check(got <= static_cast<int>(n));
        break;
      }
      case 4:
        owner.result = static_cast<IPseudoTcpNotify::WriteResult>(in.ConsumeIntegralInRange<int>(0, 3));
        break;
      default: {
        long timeout = 0;
        check(tcp.getNextClock(now, timeout));
        check(timeout <= 60000);
        break;
      }
    }
    check(tcp.getRecvBuffered() <= PseudoTcp::BUFFER_SIZE);
    check(tcp.getSendBuffered() <= PseudoTcp::BUFFER_SIZE);
  }
  return 0;
}
