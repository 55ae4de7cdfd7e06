#ifndef ZV_NETWORK_PTCPHANDLERV5_H
#define ZV_NETWORK_PTCPHANDLERV5_H

// The framed command and data stream of one pseudo-TCP link: one pseudo-TCP
// engine (conversation 0) whose segments leave through the link's UDP slot
// and arrive through the slot's delivery turn. To the stream it is what the
// TCP connection is to a socket: a ReliabilityLayer the framing reads and
// writes over, with the same send-queue entries (data 1, command 0x300, the
// rest of a partly written frame 0x310).
//
// All reading, writing and clock work runs on the message-loop threads: 2001
// write turn (at most 6 data frames), 2002 read turn (at most 10 frames), 2003
// the engine's clock (one unique delayed message). The read and write turns a
// segment makes possible run at once on the thread that hands the segment in
// (the slot's turn), and are posted only when another thread is inside one:
// on a short path a hand-off costs more than the round trip. Frames read go
// to the link's handle_command and handle_data.
//
// Ownership: the link owns the handler and deletes it first thing in its
// destructor, while the whole link still stands; the handler holds no
// reference to the link.
//
// Threads and locks: sendData_tl and closeHandler come from any thread,
// connect and notifyPacket from the link's slot turn, onMessage from the loop
// threads. The engine lock is held around every call into the engine (and so
// around every engine notice); the input lock around a read turn, the send
// lock around a write turn and the queue. Order: input or send lock before
// the engine lock before the clock lock. Input, send and engine locks are
// re-entrant: a frame handed up may close its own link from inside the turn.
// The link's state is told of an opened or closed stream only after the
// engine lock is released, so a callback that closes the link never waits
// for a read turn that waits for the engine.

#include <ace/INET_Addr.h>
#include <ace/Message_Queue.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Private_Network/IPseudoTcpNotify.h"
#include "Private_Network/PseudoTcp.h"
#include "Private_Network/ReliabilityLayer.h"
#include "Private_Network/SendQueueEntry.h"
#include "Private_System/MessageHandler.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {

class Command;
class P2PLink;
class P2PPTCPLinkV5;
class Slot;

class PTCPHandlerV5 : public ReliabilityLayer, public IPseudoTcpNotify, public P2P::System::MessageHandler {
 public:
  // Messages to the handler itself.
  static constexpr unsigned int MSG_WRITE = 2001;
  static constexpr unsigned int MSG_READ = 2002;
  static constexpr unsigned int MSG_CLOCK = 2003;
  // Send-queue entry types.
  static constexpr int TYPE_DATA_ENTRY = SendQueueEntry::TYPE_DATA;
  static constexpr int TYPE_COMMAND_ENTRY = SendQueueEntry::TYPE_COMMAND;
  static constexpr int TYPE_PARTLY_SENT_ENTRY = SendQueueEntry::TYPE_PARTLY_SENT;
  // Send-queue water marks in bytes.
  static constexpr size_t QUEUE_LOW_WATER_MARK = 256 * 1024;
  static constexpr size_t QUEUE_HIGH_WATER_MARK = 1024 * 1024;
  static constexpr int FRAMES_PER_READ_TURN = 10;
  static constexpr int DATA_FRAMES_PER_WRITE_TURN = 6;
  // A due or overdue engine timer is ticked this many ms from now.
  static constexpr long MIN_CLOCK_MS = 5;
  // A pending tick is replaced only when one is needed this much sooner.
  static constexpr long CLOCK_SLACK_MS = 10;
  // One engine read asks at most this much, so the reader is woken (and the
  // window reopened) several times per window, not once it is nearly full.
  static constexpr size_t READ_PIECE = 8192;
  // A write turn stopped by a full engine resumes once this much room is free.
  static constexpr uint32_t WRITE_RESUME_ROOM = PseudoTcp::MSS_ESTABLISHED;
  // The would-block line of a write turn goes to debug priority; how often
  // it came is logged at most this often.
  static constexpr uint64_t BLOCKED_LOG_INTERVAL_MS = 10000;

  // The pseudo-TCP link's handler: the link is both the link and its slot.
  explicit PTCPHandlerV5(P2PPTCPLinkV5* link);
  // link receives the frames and state reports; slot sends the segments.
  // Both are not owned and outlive the handler (normally one object). The
  // engine starts in LISTEN; the handler registers with the message manager.
  // Without memory for the queue the handler has no engine (errno ENOMEM)
  // and refuses everything.
  PTCPHandlerV5(P2PLink* link, Slot* slot);
  // Leaves the message manager (waiting out a turn inside the handler), then
  // frees the engine, every queued entry (commands lose the queue's
  // reference) and a pending frame.
  ~PTCPHandlerV5() override;

  PTCPHandlerV5(const PTCPHandlerV5&) = delete;
  PTCPHandlerV5& operator=(const PTCPHandlerV5&) = delete;

  // Active open (the link's creation request was answered). 1; -1 without an
  // engine.
  int connect();
  // One segment from the link's slot; length 0 is ignored. 1; -1 without an
  // engine.
  int notifyPacket(const char* segment, int length);
  // Queues command with a reference of the queue's own (address ignored). 1;
  // -1 when closed or null, {20, 26} when the queue is above its high water
  // mark.
  int sendData_tl(Command* command, ACE_INET_Addr* to);
  // Queues a shared duplicate of data as one data frame (address ignored);
  // data stays the caller's. 1; -1 when closed or null, {20, 10} for a chain
  // over the frame body limit (the peer would lose its stream), {20, 26} when
  // the queue is full.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to);
  // Stops reading and sending and empties the queue, once. The engine is
  // left alone; its clock stops with the link's closed state. 1.
  int closeHandler();

  // ---- As ReliabilityLayer (under the engine lock; timeout not used) ----

  // Hands the chain, block by block, to the engine. The count, or -1 with
  // errno EWOULDBLOCK (10035) and *bytesSent set when a block was not taken
  // whole.
  int send_rl(ACE_Message_Block* chain, const ACE_Time_Value* timeout, size_t* bytesSent) override;
  // One engine read. length, or -1 with errno EWOULDBLOCK and *bytesRead the
  // count delivered (0 when the engine had nothing).
  int recv_rl(void* buffer, size_t length, const ACE_Time_Value* timeout, size_t* bytesRead) override;

  // ---- As IPseudoTcpNotify (inside engine calls, engine lock held) ----

  void notifyOpened(PseudoTcp* tcp) override;
  void notifyReadable(PseudoTcp* tcp) override;
  void notifyWritable(PseudoTcp* tcp) override;
  void notifyClosed(PseudoTcp* tcp, unsigned int error) override;
  WriteResult TcpWritePacket(PseudoTcp* tcp, const char* segment, size_t length) override;

  // ---- As MessageHandler ----

  void onMessage(P2P::System::Message* msg) override;

  // ---- Figures (any thread) ----

  bool isClosed() const { return m_closed.load(); }
  // TCP_CLOSED without an engine.
  PseudoTcp::TcpState getEngineState();
  size_t queuedEntries();
  bool hasPendingFrame();
  // Queued entries plus a partly written frame: what waits to enter the stream.
  unsigned int sendQueueSize();
  // Stream bytes the engine holds: not yet acknowledged, not yet read.
  uint32_t getSendBuffered();
  uint32_t getRecvBuffered();
  unsigned int getOwnerId() const { return m_ownerId; }

 private:
  void init();
  // Engine lock held: asks the engine when it next needs its clock and posts
  // the tick.
  void scheduleClock();
  // After an engine call, engine lock released: tells the link what the
  // engine's notices reported meanwhile.
  void deliverNotices();
  // After a segment, engine lock released: runs the read and write turns the
  // segment made possible on this thread, or posts them when another thread
  // is inside one.
  void runTurns(bool write);
  void tryReadTurn();
  void tryWriteTurn();
  // Engine lock taken: established, and a write turn's worth of room free.
  bool writeRoom();
  void clockTurn();
  void readTurn();
  void writeTurn();
  // One frame: 0 read (or nothing to report), -2 no more bytes now, -1 the
  // stream failed or broke.
  int handle_input();
  bool isEstablished();
  // Queues entry under the send lock; posts a write turn when asked to and
  // the queue was idle. 1, or -1 (entry not queued, not released).
  int enqueue(ACE_Message_Block* entry, bool dataEntry);
  void post(unsigned int type);
  // Send lock held: frees every queued entry.
  void emptyQueue();

  PseudoTcp* m_engine;
  ACE_Recursive_Thread_Mutex m_engineLock;
  ACE_Message_Block* m_pendingFrame;
  bool m_clockPending;
  int64_t m_clockDeadline;
  std::atomic<bool> m_closed;
  unsigned int m_ownerId;
  P2PLink* m_link;
  Slot* m_slot;
  std::atomic<bool> m_readWait;
  ACE_Message_Queue<ACE_MT_SYNCH>* m_queue;
  ACE_Recursive_Thread_Mutex m_inputLock;
  ACE_Recursive_Thread_Mutex m_sendLock;
  ACE_Thread_Mutex m_clockLock;
  // Notices noted by the engine's callbacks for deliverNotices.
  std::atomic<bool> m_openedNotice;
  std::atomic<bool> m_closedNotice;
  // Noted by notifyReadable and notifyWritable for runTurns.
  std::atomic<bool> m_readableNotice;
  std::atomic<bool> m_writableNotice;
  // Set when a write turn stopped on a full engine, cleared by the next turn.
  std::atomic<bool> m_writeBlocked;
  // Would-block lines: when their count was last logged (0: none came yet),
  // and how many came since.
  uint64_t m_blockedLogAt;
  unsigned int m_blockedUnlogged;
};

}  // namespace Network
}  // namespace P2P

#endif
