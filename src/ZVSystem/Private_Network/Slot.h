#ifndef ZV_NETWORK_SLOT_H
#define ZV_NETWORK_SLOT_H

// One numbered endpoint of the node's UDP socket: the command slot (0) or the
// slot of one UDP or pseudo-TCP link. The socket's receive thread queues what
// arrives for the slot (putUDPPackage); a delivery turn on a message-loop
// thread (message MSG_SLOT_TURN to getHandlerId) hands it to the owner.
//
// The queue counts payload bytes (an empty packet counts 4): it refuses new
// packets while it holds HIGH_WATER_MARK bytes, so a slow owner never stalls
// the receive thread. Only one turn is pending at a time; the packet that
// finds none posts it.
//
// Threads: putUDPPackage from the receive thread (under the socket's slot
// table lock), handleSlotMessage on message-loop threads; both take the slot
// lock, which is held only while packets move in or out of the queue.

#include <ace/INET_Addr.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstddef>
#include <deque>

#include "Private_Network/LogTally.h"

class ACE_Message_Block;

namespace P2P {
namespace System {
class Message;
}
namespace Network {

class UDPPackageV5;

class Slot {
 public:
  // Message type of a delivery turn, at the slot owner's handler.
  static constexpr unsigned int MSG_SLOT_TURN = 12000;
  static constexpr size_t LOW_WATER_MARK = 256 * 1024;
  static constexpr size_t HIGH_WATER_MARK = 1024 * 1024;

  Slot(int slotNumber, int peerSlotNumber);
  // Deletes every packet still queued, with its data.
  virtual ~Slot();

  // One received packet for the owner; data (may be null) stays the caller's.
  virtual int handleUDPPackage(unsigned char errorNum, ACE_Message_Block* data) = 0;
  // Sends a payload to the peer slot.
  virtual int sendPacket(const char* data, int length) = 0;
  virtual void setSlotNumber(int number) { m_slotNumber = number; }
  virtual int getSlotNumber() { return m_slotNumber; }
  virtual void setPeerSlotNumber(int number) { m_peerSlotNumber = number; }
  virtual int getPeerSlotNumber() { return m_peerSlotNumber; }
  // The peer the slot talks to; the socket accepts datagrams for the slot
  // only from this IP address and port once the address is not 0.
  virtual ACE_INET_Addr getPeerAddress() = 0;
  virtual void setPeerAddress(ACE_INET_Addr addr) = 0;
  // The message handler id MSG_SLOT_TURN goes to.
  virtual unsigned int getHandlerId() = 0;
  // A delivery turn: every queued packet to handleUDPPackage, in order.
  // Other message types are ignored.
  virtual void handleSlotMessage(P2P::System::Message* msg);
  virtual void addrefSlot() = 0;
  virtual void releaseSlot() = 0;

  // Takes packet over. 1 queued; -1 dropped (freed) with last error {20, 26}
  // when the queue is full or closed.
  int putUDPPackage(UDPPackageV5* packet);
  // The same for a caller that can run the turn itself: when the packet
  // finds no turn pending, the turn is the caller's instead of being posted
  // (turnHere set), and the caller then runs it with runTurnHere.
  int putUDPPackage(UDPPackageV5* packet, bool& turnHere);
  // The delivery turn claimed through putUDPPackage, on the calling thread.
  void runTurnHere();
  // Payload bytes queued now.
  size_t queuedBytes();
  size_t queuedPackets();

 protected:
  // Under the slot lock, takes up to max packets (0: all) into out in order.
  // The turn stays pending until finishTurn, so one slot's packets are never
  // delivered on two loop threads at once (or out of order).
  void takePackets(std::deque<UDPPackageV5*>& out, size_t max);
  // After delivering what takePackets gave: posts the next turn when packets
  // remain, else lets the next packet post it.
  void finishTurn();
  // Posts the next turn; when the post is refused, the next packet posts.
  void postTurn();

 private:
  static size_t weight(UDPPackageV5* packet);
  int queuePackage(UDPPackageV5* packet, bool* turnHere);

  // The peer's number comes with its answer or request on a message thread
  // while the link already sends and reports.
  std::atomic<int> m_slotNumber;
  std::atomic<int> m_peerSlotNumber;
  ACE_Thread_Mutex m_lock;
  std::deque<UDPPackageV5*> m_queue;
  size_t m_bytes;
  bool m_turnPending;
  bool m_closed;
  // A full queue drops every datagram of a flood: one line per period.
  LogTally m_dropLog;

  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

}  // namespace Network
}  // namespace P2P

#endif
