#ifndef ZV_NETWORK_SLOTMANAGER_H
#define ZV_NETWORK_SLOTMANAGER_H

// Hands out the slot numbers of the node's UDP socket and sends framed
// datagrams for the slots (UDPSvcHandlerV5 implements it). The table refers
// to slots, never owns them: a slot unbooks its number before it goes.
// Any thread.

#include <ace/INET_Addr.h>

class ACE_Message_Block;

namespace P2P {
namespace Network {

class Slot;

class SlotManager {
 public:
  // Gives slot a free number (setSlotNumber) and enters it. 1, or -1 with
  // {20, 168} when every number is booked.
  virtual int bookSlotNumber(Slot* slot) = 0;
  // Enters slot under the number it carries: 0 entered, 1 taken already, -1
  // failure ({20, 20} for null).
  virtual int registerSlot(Slot* slot) = 0;
  // 0 removed, -1 not booked.
  virtual int unbookSlotNumber(unsigned short number) = 0;
  // Sends the bytes between block's read and write positions as one datagram
  // to addr; the block stays the caller's. Bytes sent, or -1.
  virtual int sendPackage(ACE_Message_Block* block, const ACE_INET_Addr* addr) = 0;
  // Sends a head without payload. 1, or -1.
  virtual int sendCtrlFlag(unsigned short srcSlot, unsigned short destSlot, ACE_INET_Addr* addr,
                           unsigned char errorNum) = 0;

 protected:
  ~SlotManager() {}
};

}  // namespace Network
}  // namespace P2P

#endif
