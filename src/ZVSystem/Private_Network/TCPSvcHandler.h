#ifndef ZV_NETWORK_TCPSVCHANDLER_H
#define ZV_NETWORK_TCPSVCHANDLER_H

// One TCP connection of the core, incoming (made by the TCPAcceptor) or
// outgoing (made by NetworkUtil::createTCPConnection). It is at once the ACE
// service handler a pool reactor drives, the TransportLayer commands and data
// go out through, and the ReliabilityLayer the framing reads and writes over.
//
// Sending queues first: the queue holds data blocks (type 1, shared
// duplicates of the caller's blocks), commands (type 0x300, the block's data
// area is the Command itself, encoded only when written) and the rest of a
// frame written partly (type 0x310). A sender finding no writer at work
// writes what is queued itself, never waiting for the socket; otherwise the
// reactor thread writes when the socket is writable, up to WRITE_BUDGET
// bytes per writable event. Queued frames go out gathered, many per write.
// Reading delivers every complete frame the socket holds per dispatch, up
// to READ_BUDGET bytes; a short read-ahead buffer takes the bytes behind the
// frame being read. Every connection runs with TCP_NODELAY.
//
// Received frames go to the callback (handle_command, handle_data) or, for a
// connection without one, commands go to CommandManager::handleCommand and
// data is dropped. Raw mode (framed false, used by the proxy handshake)
// hands every read to handle_data as it comes.
//
// Lifetime: ACE reference counting. The creator's reference is handed on
// with the handler; the reactor holds one while the connection is
// registered. When the count falls to 1 on a short-lived connection that was
// not accepted, the connection closes itself once its queue is written; at 0
// the callback's close runs and the handler deletes itself. A handler must
// come from new.
//
// Threads: handle_input and handle_output run on the threads of the pool
// reactor booked in open; handle_close runs there too. sendData_tl, close_tl,
// addref, release_ref and the address queries come from any thread. The
// receive lock serialises receiving against open, the send lock writing; the
// registration lock guards the reactor link, closing, wakeupMask and the
// enqueue step and is never held while asking the reactor for a wake-up; the
// callback lock is held around every call into the callback, so a callback
// must not registerCallBack on its own connection.

#include <ace/Connector.h>
#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/ReliabilityLayer.h"
#include "Private_Network/TransportLayer.h"

namespace P2P {
namespace Network {

class Command;
class NetworkController;

class TCPSvcHandler : public ACE_Svc_Handler<ACE_SOCK_Stream, ACE_MT_SYNCH>,
                      public TransportLayer,
                      public ReliabilityLayer {
 public:
  typedef ACE_Svc_Handler<ACE_SOCK_Stream, ACE_MT_SYNCH> SvcBase;

  // Send-queue entry types.
  static constexpr int TYPE_DATA_ENTRY = ACE_Message_Block::MB_DATA;
  static constexpr int TYPE_COMMAND_ENTRY = 0x300;
  static constexpr int TYPE_PARTLY_SENT_ENTRY = 0x310;
  // Send-queue water marks in bytes.
  static constexpr size_t QUEUE_LOW_WATER_MARK = 262144;
  static constexpr size_t QUEUE_HIGH_WATER_MARK = 1048576;
  // Bytes written per writable event before the reactor thread goes on.
  static constexpr size_t WRITE_BUDGET = 1048576;
  // At most this much of the queue goes into one gathered write.
  static constexpr size_t GATHER_BYTES = 262144;
  static constexpr int GATHER_FRAMES = 64;
  // Socket bytes read per dispatch before the reactor thread goes on.
  static constexpr size_t READ_BUDGET = 1048576;
  // The read-ahead buffer behind the frame being read.
  static constexpr size_t READ_AHEAD_SIZE = 32768;
  // The largest read of raw mode.
  static constexpr size_t RAW_READ_SIZE = 10240;
  // An accepted connection that has brought no whole frame by then is
  // closed by the controller's life-time check.
  static constexpr uint64_t IDLE_ACCEPTED_LIMIT_MS = 30000;

  // Framed mode, reference counting on, no callback. The handler books its
  // reactor at the node's controller unless setController names another.
  TCPSvcHandler();
  // The same with callBack (not owned; see registerCallBack).
  explicit TCPSvcHandler(TransportLayerCallBack* callBack);
  // Cancels a connect still under way, gives a reactor place still held
  // back, frees what is still queued (commands are released, not failed).
  ~TCPSvcHandler() override;

  TCPSvcHandler(const TCPSvcHandler&) = delete;
  TCPSvcHandler& operator=(const TCPSvcHandler&) = delete;

  // ---- As ACE service handler (called by ACE) ----

  // The socket is connected: books a pool reactor and registers for reads
  // (svc). 0, or -1 with the last error set; ACE then closes the handler.
  int open(void* acceptorOrConnector = nullptr) override;
  // The registration step of open; runs no thread.
  int svc() override;
  // Every complete frame available (framed), or one read (raw). Reactor thread.
  int handle_input(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;
  // Writes what the queue holds, a partly sent frame first. Reactor thread.
  int handle_output(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;
  // Tears the connection down when closing or for a read or exception
  // mask: fails the requests still open on it and every queued command
  // (do_error 21, each once), leaves the reactor. A write-side close of a
  // connection that is not closing changes nothing. Always 0.
  int handle_close(ACE_HANDLE handle = ACE_INVALID_HANDLE, ACE_Reactor_Mask mask = ALL_EVENTS_MASK) override;
  // Every reference drop comes here (see Lifetime above).
  Reference_Count remove_reference() override;

  // ---- As TransportLayer ----

  unsigned short getTLType() override { return TYPE_TCP; }
  unsigned int getMQCount() override;
  // Queues a duplicate of data (address ignored): 1, or -1 when closing,
  // {20, 10} for a chain over the frame limit, {20, 26} while the queue is
  // above its high water mark. data stays the caller's.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) override;
  // Queues command with a reference of the queue's own (address ignored):
  // 1, or -1 when closing, {20, 26} while the queue is full.
  int sendData_tl(Command* command, ACE_INET_Addr* to) override;
  // Starts the close on a reactor thread: 1 when closing already, else the
  // result of asking the reactor (0 when nothing was asked).
  int close_tl() override;
  int getLocalAddress_tl(ACE_INET_Addr& out) override;
  // Takes the next queued block (null wait: as long as it takes).
  int getq_tl(ACE_Message_Block*& out, ACE_Time_Value* wait) override;
  int getRemoteAddress_tl(ACE_INET_Addr& out) override;
  unsigned int addref() override;
  unsigned int release_ref() override;
  // Under the callback lock.
  void registerCallBack(TransportLayerCallBack* callBack) override;

  // ---- As ReliabilityLayer ----

  // Writes the chain on the socket within timeout (null: blocks until done
  // or failed); read positions unmoved. EINTR is retried.
  int send_rl(ACE_Message_Block* chain, const ACE_Time_Value* timeout, size_t* bytesSent) override;
  // Reads exactly length bytes within timeout (null: blocks). The peer
  // closing first gives ECONNRESET (10054). EINTR is retried.
  int recv_rl(void* buffer, size_t length, const ACE_Time_Value* timeout, size_t* bytesRead) override;

  // ---- Own ----

  bool isFramed() const { return framed; }
  // Before open, or from the callback on the reactor thread (the proxy
  // tunnel switches to framing once its handshake is done).
  void setFramed(bool isFramed) { framed = isFramed; }
  // Bytes a raw-mode reader took from the socket that belong to what follows
  // (the proxy's answer and the first frames in one read): they are read
  // before the socket, also in the same dispatch once framing is on. Only
  // from the callback's handle_data on the reactor thread. False when they
  // do not fit the read-ahead buffer (nothing kept).
  bool unread(const char* bytes, size_t length);
  bool isAccepted() const { return accepted; }
  void setAccepted(bool made) { accepted = made; }
  bool isConnectorMade() const { return connectorMade; }
  void setConnectorMade(bool made) { connectorMade = made; }
  bool isOpened() const { return opened; }
  // Accepted, and no whole frame has come over it yet: it holds a reactor
  // place without having shown it is a peer.
  bool isIdleAccepted() const { return accepted && !heardFrame; }
  // Set in open, before the reactor place is booked: the peer's IPv4
  // address (host order) and the time (clock seam, ms) it was opened.
  uint32_t peerIp() const { return peerIp_; }
  uint64_t openedAtMs() const { return openedAtMs_; }
  bool isClosing() const { return closing; }
  // The controller whose reactors and connector this connection uses; null
  // means the node's (NetworkController::instance). Call before open.
  void setController(NetworkController* controller) { controller_ = controller; }
  NetworkController* controller();
  // The lock held around every call into the callback. A callback that
  // hands traffic on to a receiver of its own swaps that receiver under it,
  // so the old one is never called after the swap. Recursive.
  ACE_Recursive_Thread_Mutex& callBackMutex() { return callBackLock; }

 private:
  void init();
  // The state change, reported to the callback under the callback lock.
  void setConState(CONNECTIONSTATE state);
  // Queues entry (refused when closing or full, {20, 26}). 1 or -1; a
  // refused entry stays the caller's.
  int enqueue(ACE_Message_Block* entry);
  // After a sender queued: writes at once when no writer is at work, else
  // (or for what the socket does not take now) asks for a write event.
  void writeFromSender();
  enum FlushResult { FLUSH_DONE, FLUSH_MORE, FLUSH_FAILED };
  // Send lock held: writes the partly sent rest and the queue in gathered
  // writes, never waiting. DONE: all written; MORE: the socket is full or
  // the budget is spent; FAILED (reactor thread only; from a sender the
  // bytes stay for the reactor thread): a stream error, logged, queued
  // commands of this write failed with 21, closing set.
  FlushResult flush(bool fromSender);
  void releaseGathered();
  // One frame: 1 delivered (or an undecodable command consumed), 0 waiting
  // for bytes, -1 the stream failed (closing set).
  int inputFrame();
  // Moves up to length read-ahead bytes to out; the count moved.
  size_t takeReadAhead(char* out, size_t length);
  // Asks the reactor for a write event, once until it is cancelled.
  int scheduleWakeup();
  // Registration lock held: whether the queue and any partly sent frame
  // are written out.
  bool writtenOut();
  void markClosing();
  // The peer's and our own address as text, for log lines.
  std::string remoteText();
  std::string localText();
  int rawInput();
  // Frees every queued entry; commands are failed with do_error(21) when fail.
  void emptyQueue(bool fail);
  // A connect that will not complete: later sends are refused, and the
  // pending send and every queued entry go, their commands failed (21), so
  // none waits for its time-out and none keeps this handler alive. Takes
  // the registration lock, then the send lock.
  void failQueuedSends();
  // The release step of a reference drop that left count references.
  // With the caller's reference still counted: a short-lived outgoing
  // connection whose last user lets go closes once its queue is written.
  void lastUserLetGo();
  void afterRelease(Reference_Count count);

  // Set once the connection is being torn down; every later send, receive
  // and write callback fails at once.
  std::atomic<bool> closing;
  // open registered the connection with a reactor.
  std::atomic<bool> opened;
  // Reactor masks for which a write wake-up is scheduled.
  uint32_t wakeupMask;
  // The rest of a frame whose writing stopped because the socket would block.
  ACE_Message_Block* pendingSend;
  bool accepted;
  bool connectorMade;
  std::atomic<bool> heardFrame;
  uint32_t peerIp_;
  uint64_t openedAtMs_;
  // Read by the reactor threads that read and write.
  std::atomic<bool> framed;
  // A short-lived outgoing connection whose last user let go: close once
  // the queue is written out.
  std::atomic<bool> closeWhenWritten;
  // pendingSend is set (read outside the send lock).
  std::atomic<bool> hasPendingSend;
  // Send lock held: a write is under way (a sender queueing from inside it
  // leaves the write to the reactor), and the commands of the current write.
  bool flushing;
  std::vector<Command*> gathered;
  // Receive lock held: the read-ahead buffer and its unread bytes
  // [aheadStart, aheadEnd); within a dispatch, whether the socket is known
  // empty (or the budget spent) and the bytes read from it.
  std::unique_ptr<char[]> readAhead;
  size_t aheadStart;
  size_t aheadEnd;
  bool socketDrained;
  size_t readThisDispatch;
  // handle_close's teardown ran.
  bool tornDown;
  NetworkController* controller_;

  ACE_Recursive_Thread_Mutex receiveLock;
  ACE_Recursive_Thread_Mutex sendLock;
  ACE_Recursive_Thread_Mutex closeLock;
  ACE_Recursive_Thread_Mutex registrationLock;
  ACE_Recursive_Thread_Mutex callBackLock;
};

// The network controller's connector of outgoing TCP connections.
typedef ACE_Connector<TCPSvcHandler, ACE_SOCK_Connector> TCPConnector;

}  // namespace Network
}  // namespace P2P

#endif
