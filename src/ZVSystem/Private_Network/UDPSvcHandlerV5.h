#ifndef ZV_NETWORK_UDPSVCHANDLERV5_H
#define ZV_NETWORK_UDPSVCHANDLERV5_H

// The node's UDP socket, divided into numbered slots (see UDPPackageV5 for
// the head). Slot 0 is the command slot, owned here; every other number
// belongs to one link while it lives. The handler is at once the socket's
// ACE service handler, the transport of commands sent to other nodes' slot 0
// and the SlotManager of the links.
//
// Two modes:
// - own thread (the node's socket): the network controller gives it an open
//   socket, calls setRecoverParam and activates it with one thread; svc reads
//   datagrams until close_tl and reopens the socket when a read fails.
// - reactor (createUDPSvcHandlerV5, short-lived probing sockets): open books
//   a pool reactor, whose thread reads; close_tl notifies that thread, which
//   then ends the registration (handle_close).
//
// Receiving: a datagram goes to its destination slot's queue. The node's
// socket reads what is waiting in batches (recvmmsg) and copies each
// datagram into a block of its size; reactor mode reads one at a time. When
// the command slot has no turn pending, the node's receive thread runs that
// turn itself after the batch (marked as a thread that delivers answers);
// a backlog still goes to the loop threads.
// For a link slot it is taken only from the IP of the slot's peer (any port;
// any sender while that IP is 0); other senders are dropped silently. A
// datagram with error number 0 for an unbooked slot is answered with a head
// carrying error 1; control heads are never answered. Those answers are
// rationed per sender (NO_SLOT_ANSWERS_PER_SECOND), so the socket is no
// reflector for a flood. Commands for slot 0 are rationed per sender
// (COMMANDS_PER_SECOND) while the command slot has a backlog: one address
// cannot fill the queue every other peer's commands wait in.
//
// References: ACE's event-handler count (1 at construction, the creator's;
// a reactor holds one more while the handler is registered); addref and
// release_ref map to it. When one reference is left and the alive type is 1,
// the handler closes itself; at 0 it is destroyed.
//
// Threads: sends, close_tl, the SlotManager operations and the address query
// from any thread. Lock order: slot-table lock, then a slot's lock; the send
// lock only around command sends; the block pool's lock innermost.

#include <ace/Hash_Map_Manager_T.h>
#include <ace/INET_Addr.h>
#include <ace/Null_Mutex.h>
#include <ace/SOCK_Dgram.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

#include "Private_Network/LogTally.h"
#include "Private_Network/SlotManager.h"
#include "Private_Network/SourceRate.h"
#include "Private_Network/TransportLayer.h"

namespace P2P {
namespace System {
class MessageHandler;
}
namespace Network {

class CommandSlot;
class Slot;

class UDPSvcHandlerV5 : public ACE_Svc_Handler<ACE_SOCK_Dgram, ACE_MT_SYNCH>,
                        public TransportLayer,
                        public SlotManager {
 public:
  typedef ACE_Svc_Handler<ACE_SOCK_Dgram, ACE_MT_SYNCH> SvcBase;

  // Error-1 answers to unbooked slots, per sender: a peer whose link went
  // learns it from the first; more only reflect a flood.
  static constexpr uint32_t NO_SLOT_ANSWERS_PER_SECOND = 4;
  static constexpr uint32_t NO_SLOT_ANSWER_BURST = 8;
  // Slot-0 datagrams per sender while the command slot holds at least
  // COMMAND_BACKLOG of them; below that everything is taken.
  static constexpr uint32_t COMMANDS_PER_SECOND = 500;
  static constexpr uint32_t COMMAND_BURST = 1000;
  static constexpr size_t COMMAND_BACKLOG = 64;

  // The send and receive buffer every UDP socket of the node asks for.
  static constexpr int DEFAULT_SOCKET_BUFFER = 4 << 20;
  // Sets what later sockets ask for (the network controller, from its
  // settings); 0 leaves the kernel's default. Any thread.
  static void setSocketBufferSize(int bytes);
  static int socketBufferSize();
  // Asks for the buffers on fd; the sizes granted (as the kernel reports
  // them, -1 unknown) go to the out arguments when given.
  static void applySocketBuffers(ACE_HANDLE fd, int* sendGranted = nullptr, int* receiveGranted = nullptr);

  // No socket yet (give it one through peer()), no reactor; makes the
  // command slot, which joins the message manager.
  UDPSvcHandlerV5();

  // Opens a socket bound to addr (IPv4, no address reuse) and starts the
  // handler in reactor mode. The handler with the caller's reference, or
  // null (logged, last error set).
  static UDPSvcHandlerV5* createUDPSvcHandlerV5(ACE_Addr* addr);

  // Reactor mode: books a pool reactor and registers for input. 0, or -1.
  int open(void* arg = 0) override;
  // Own-thread mode: reads until closing, recovering after a failed read.
  int svc() override;
  // One datagram. 0 goes on; -1 closing or a socket error (logged).
  int handle_input(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;
  int handle_output(ACE_HANDLE) override { return 0; }
  int handle_timeout(const ACE_Time_Value&, const void*) override { return 0; }
  // Own-thread mode: called by the receive thread as it ends; deletes the
  // handler when its last reference went inside a command turn run there.
  int close(u_long flags = 0) override;
  int handle_close(ACE_HANDLE handle = ACE_INVALID_HANDLE,
                   ACE_Reactor_Mask mask = ACE_Event_Handler::ALL_EVENTS_MASK) override;
  ACE_Event_Handler::Reference_Count remove_reference() override;
  // Deletes the handler whose command slot this is, after the slot's turn.
  static void destroyAfterSlotTurn(P2P::System::MessageHandler* slot);

  // The reactor set already, else one booked from the network controller.
  // Under the reactor-booking lock.
  ACE_Reactor* bookReactor();
  // Gives a booked reactor back and clears it.
  void unbookReactor();

  // Own-thread mode, after a failed read: replaces the socket behind the
  // same descriptor (which senders keep using throughout) by one bound to
  // the recovery address, or with a moving port to nearby ports, once a
  // second until it works or the handler closes. 1.
  int recoverHandler();
  void setRecoverParam(ACE_INET_Addr address, bool fixedPort, bool updateNode);

  // SlotManager.
  int bookSlotNumber(Slot* slot) override;
  int registerSlot(Slot* slot) override;
  int unbookSlotNumber(unsigned short number) override;
  int sendPackage(ACE_Message_Block* block, const ACE_INET_Addr* addr) override;
  int sendCtrlFlag(unsigned short srcSlot, unsigned short destSlot, ACE_INET_Addr* addr,
                   unsigned char errorNum) override;

  // TransportLayer.
  unsigned short getTLType() override { return TYPE_UDP; }
  unsigned int getMQCount() override { return 1; }
  // Sends nothing; 1 when both are given, else -1.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override;
  // Sends command to slot 0 at to, in one datagram of exactly head and
  // encoded command. 1; -1 for null arguments, a command that does not fit a
  // datagram ({20, 10}, logged) or a failed send (logged).
  int sendData_tl(Command* command, ACE_INET_Addr* to) override;
  // Starts closing; 1 at once when closing already.
  int close_tl() override;
  int getLocalAddress_tl(ACE_INET_Addr& out) override;
  int getq_tl(ACE_Message_Block*&, ACE_Time_Value*) override { return -1; }
  int getRemoteAddress_tl(ACE_INET_Addr&) override { return -1; }
  unsigned int addref() override { return static_cast<unsigned int>(add_reference()); }
  unsigned int release_ref() override { return static_cast<unsigned int>(remove_reference()); }
  // The socket never has a callback.
  void registerCallBack(TransportLayerCallBack*) override {}

  CommandSlot* getCommandSlot() { return m_cmdSlot; }
  // Takes the command slot out of the message manager: the owner calls it
  // after close_tl and before the handler goes. Never from a message thread.
  void deRegisterCommandSlot();
  bool isClosing() const { return m_closing.load(); }
  bool isOwnThread() const { return m_ownThread.load(); }

 protected:
  // Destroyed through remove_reference only.
  ~UDPSvcHandlerV5() override;

  // The length of the next datagram, waiting for one when wait (own-thread
  // mode), else with a zero time-out; -1 with errno set. A test seam.
  virtual ssize_t peekDatagram(bool wait);

 private:
  typedef ACE_Hash_Map_Manager_Ex<ACE_UINT16, Slot*, ACE_Hash<ACE_UINT16>, ACE_Equal_To<ACE_UINT16>, ACE_Null_Mutex>
      SlotTable;

  // Own-thread mode: the datagrams read in one call.
  static constexpr int kBatchSize = 32;
  static constexpr size_t kBatchSlot = 65536;
  struct Batch {
    mmsghdr msgs[kBatchSize];
    iovec iov[kBatchSize];
    sockaddr_in from[kBatchSize];
    char data[kBatchSize * kBatchSlot];
  };
  // Reads what is waiting (up to kBatchSize datagrams) without waiting and
  // hands each on. The count read, 0 none, -1 failed (errno set), -2 no
  // buffer could be had. Receive thread only.
  ssize_t receiveBatch();
  // One received datagram (block owned from here on) to its slot. With
  // commandTurn, a command slot turn the datagram claims is left to the
  // caller (set true) rather than posted.
  void dispatchDatagram(ACE_Message_Block* block, const ACE_INET_Addr& from, bool* commandTurn = nullptr);

  // Frees the recovery address by putting an unbound socket behind our
  // descriptor. 0, or -1 (errno set).
  int parkDescriptor();
  // Sends an OK response to our own address so that a blocked read returns;
  // when that cannot be sent, shuts the socket's read side instead.
  void wakeReceiver();
  int sendTo(const char* data, size_t length, const ACE_INET_Addr& to);
  // Sleeps up to ms by the core's clock, sooner when closing.
  void pause(unsigned int ms);

  std::atomic<bool> m_closing;
  std::unique_ptr<Batch> m_batch;
  SlotTable m_slotTable;
  // The numbers in the slot table, for the booking's search (a table lookup
  // walks a bucket chain). Guarded by the slot-table lock.
  std::bitset<65536> m_booked;
  uint16_t m_slotCounter;
  std::atomic<bool> m_ownThread;
  // The own-thread mode's receive thread, set before m_ownThread.
  ACE_thread_t m_receiveThread;
  // Set on the receive thread when the last reference went during its command turn.
  bool m_deleteAfterLoop;
  CommandSlot* m_cmdSlot;
  ACE_INET_Addr m_recoverAddr;
  bool m_fixedPort;
  bool m_updateNode;
  ACE_Thread_Mutex m_slotTableLock;
  ACE_Thread_Mutex m_sendLock;
  ACE_Thread_Mutex m_reactorReadLock;
  ACE_Thread_Mutex m_reactorBookingLock;
  SourceRate m_noSlotAnswers;
  SourceRate m_commandBudget;
  LogTally m_overBudgetLog;
  // Set by the release that first reached zero; a later fall to zero destroys nothing.
  std::atomic<bool> m_dying{false};

  UDPSvcHandlerV5(const UDPSvcHandlerV5&) = delete;
  UDPSvcHandlerV5& operator=(const UDPSvcHandlerV5&) = delete;
};

}  // namespace Network
}  // namespace P2P

#endif
