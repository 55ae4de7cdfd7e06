// Arbitrary datagrams read by the node's UDP socket handler: the head is
// decoded, the datagram dispatched to the command slot, a booked link slot or
// the no-such-slot reply, and the delivery turns run. A datagram for the link
// slot must arrive with exactly the bytes behind the head.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Private_Network/CommandSlot.h"
#include "Private_Network/Slot.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/Message.h"

using namespace P2P::Network;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

class RecordingSlot : public Slot {
 public:
  RecordingSlot() : Slot(0, 0) {}
  int handleUDPPackage(unsigned char, ACE_Message_Block* data) override {
    got.assign(data != nullptr ? data->rd_ptr() : "", data != nullptr ? data->length() : 0);
    ++count;
    return 1;
  }
  int sendPacket(const char*, int) override { return 1; }
  ACE_INET_Addr getPeerAddress() override { return ACE_INET_Addr(); }
  void setPeerAddress(ACE_INET_Addr) override {}
  unsigned int getHandlerId() override { return 0; }
  void addrefSlot() override {}
  void releaseSlot() override {}
  std::string got;
  int count = 0;
};

UDPSvcHandlerV5* g_handler = nullptr;
RecordingSlot* g_slot = nullptr;
int g_writer = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  int fds[2];
  check(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) == 0);
  g_writer = fds[1];
  g_handler = new UDPSvcHandlerV5();
  g_handler->peer().set_handle(fds[0]);
  g_slot = new RecordingSlot();
  check(g_handler->bookSlotNumber(g_slot) == 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65507) return 0;
  // Slot numbers are drawn at random: a datagram the input addresses to
  // slot 2 goes to the slot booked here, whatever its number.
  std::string datagram(reinterpret_cast<const char*>(data), size);
  const int booked = g_slot->getSlotNumber();
  if (size >= 6 && data[3] == 0 && data[4] == 2) {
    datagram[3] = static_cast<char>(booked >> 8);
    datagram[4] = static_cast<char>(booked & 0xFF);
  }
  check(::send(g_writer, datagram.data(), size, 0) == static_cast<ssize_t>(size));
  const int before = g_slot->count;
  check(g_handler->handle_input() == 0);
  P2P::System::Message turn;
  turn.type = Slot::MSG_SLOT_TURN;
  turn.parameter = nullptr;
  turn.handle = 0;
  g_slot->handleSlotMessage(&turn);
  while (g_handler->getCommandSlot()->queuedPackets() > 0) g_handler->getCommandSlot()->handleSlotMessage(&turn);
  const int dest = size >= 6 ? (static_cast<uint8_t>(datagram[3]) << 8) | static_cast<uint8_t>(datagram[4]) : -1;
  if (dest == booked) {
    check(g_slot->count == before + 1);
    check(g_slot->got == datagram.substr(6));
  } else {
    check(g_slot->count == before);
  }
  return 0;
}
