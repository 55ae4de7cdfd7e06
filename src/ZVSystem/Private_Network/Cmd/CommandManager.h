#ifndef ZV_NETWORK_COMMANDMANAGER_H
#define ZV_NETWORK_COMMANDMANAGER_H

// The one command manager of the process. It sends commands over a
// transport, keeps every open request (type 1) in a table by request id until
// its answer, its final time-out, the closing of its transport or the stop;
// it checks each open request on the command timer thread, resends it up to
// its retry count and fails it with do_error when no answer comes. Every
// received command comes here (handleCommand): requests and one-way commands
// go to their own do_request, answers to do_response of their request.
//
// Exactly one of do_response or do_error ends every request the table took:
//   do_error(20)  no answer after the last resend (delivered on a message thread)
//   do_error(21)  a resend was refused by the transport (message thread)
//   do_error(22)  the manager stopped (fini)
//   do_error(e)   the transport closed with last error e (setTransportLayerToNULL)
// The pending do_error calls wait in a queue bounded to 16384 bytes; while it
// is full, a request due for a resend or its failure stays open and waits, in
// order, for room: the message thread that empties the queue and every
// time-out check take the waiting ones on, so none is dropped and none waits
// for its own next expiry.
//
// An answer is matched by request id and by where it came from: the
// request's transport or a transport carried over it (getCarrier_tl); when
// the request went to an address over a UDP transport (the shared socket),
// also the peer's IP address, any port. Anything else is an answer without a
// request.
//
// References: the table, the error queue and each check hold their own
// reference on a command; whoever takes a request out of the table owns the
// table's reference. Commands passed in stay the caller's.
//
// Threads: every public member may be called from any thread, except fini,
// which must not run on the command timer thread or a message thread.
// No two of the manager's locks are held at once, and no do_request,
// do_response or do_error runs under one of them.

#include <ace/INET_Addr.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Private_System/MessageHandler.h"
#include "Private_System/P2P_Singleton.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Network {

class Command;
class CommandTimeOutHandler;
class TransportLayer;

class CommandManager : public P2P::System::MessageHandler {
 public:
  // Messages the manager posts to itself.
  static constexpr unsigned int MSG_DO_ERROR = 2001;
  static constexpr unsigned int MSG_RELEASE_TIMER = 2002;
  // Room of the command timer's heap (it grows beyond when needed).
  static constexpr size_t TIMER_HEAP_ENTRIES = 1500;
  // Bound of the error queue: the sum of the waiting commands' size().
  static constexpr size_t ERROR_QUEUE_BYTES = 16384;
  // Last error {20, this} of a request sent with an id another open request holds.
  static constexpr int REQUEST_ID_IN_USE = 2106;

  // Registers with the message manager and installs the timer releaser of
  // Command and the default command handler of TransportLayerCallBack.
  CommandManager();
  // Stops the timer thread when still running; commands still waiting are
  // released without a callback. Uninstalls the hooks.
  ~CommandManager();

  CommandManager(const CommandManager&) = delete;
  CommandManager& operator=(const CommandManager&) = delete;

  // The singleton; null when it cannot be created.
  static CommandManager* instance();

  // Starts the command timer thread (exactly one, whatever threadCount says;
  // the network controller passes 2) and accepts sends again after a fini.
  // 1, or -1 when the thread cannot be started.
  int ini(int threadCount);
  // Refuses sends from now on, stops the timer thread, leaves the message
  // manager, gives do_error(22) to every open request and delivers the
  // pending do_error calls. 1.
  int fini();

  // The next request id: 1, 2, ... 0xFFFFFFFF, then 1 again; never 0.
  uint32_t increase();
  // The id increase gives after last.
  static uint32_t nextRequestID(uint32_t last) { return last == 0xFFFFFFFFu ? 1u : last + 1u; }

  // Sends command over transport (to addr for the UDP socket; addr may be
  // null). A request is entered in the table (once: a resend of an open
  // request id leaves it) and gets its time-out timer. The transport's
  // result, or -1: stopped {20, 2105}, null arguments, request id 0, another
  // open request holds the id {20, REQUEST_ID_IN_USE} (nothing is sent), or the
  // transport refused (a request is then taken out of the table again).
  int sendCommand(Command* command, TransportLayer* transport, ACE_INET_Addr* addr);
  // Dispatches a received command (still the caller's): do_request for
  // every type but 2 and 3, else do_response of the request it answers.
  // The handler's result; -1 when stopped, and -1 with {20, 36} for an
  // answer without a matching open request.
  int handleCommand(Command* command, TransportLayer* transport, ACE_INET_Addr* addr);
  // Fails command with do_error(error, transport, addr) and answers its
  // result: a request only when it is still open (it is taken out of the
  // table first; 0 and no call when not), any other type always. -1 for null.
  int handleError(Command* command, unsigned short error, TransportLayer* transport, ACE_INET_Addr* addr);

  // The open request with one reference added for the caller, or null.
  Command* findCommand(uint32_t requestID);
  // Takes the request out of the table and releases the table's reference.
  // 1, also when there is none.
  int unbindCommand(uint32_t requestID);
  // Takes command out of the table (only this object, never another under
  // its id), cancels its timer and releases the table's reference. 1 when it
  // was there, 0 when not (or null).
  int unbindCommand(Command* command);
  // Cancels the command's time-out timer and clears its timer id. 1, or -1
  // (logged) when the cancellation fails. A timer that ended already is not
  // touched, and never another command's.
  int releastCommandTimer(Command* command);
  // Asks for a timer recorded by a dying command to be cancelled, on a
  // message thread. -1 for a negative id, else 1.
  int releaseTimerWhenCmdRelease(long timerID);

  // Fails every open request sent over transport with do_error(the
  // transport's last_error, transport, its peer address). Null: nothing.
  // The caller keeps transport alive during the call.
  void setTransportLayerToNULL(TransportLayer* transport);
  // The same, only for the requests whose peer address equals addr.
  void setTransportLayerToNULL(TransportLayer* transport, ACE_INET_Addr addr);
  // Gives do_error(22, null, null) to every open request and empties the table.
  void destroy();

  // 2001: pending do_error calls; 2002: pending timer cancellations.
  void onMessage(P2P::System::Message* msg) override;

 private:
  friend class CommandTimeOutHandler;

  struct ErrorEntry {
    Command* command;
    unsigned int error;
    size_t bytes;
  };
  // A request due while the error queue had no room; holds a reference.
  struct Waiting {
    Command* command;
    uint32_t id;
  };
  enum CheckResult { CHECK_KEPT, CHECK_ENDED, CHECK_REFUSED };

  // sendCommand's body. copyAddr: addr goes into the command's peer address;
  // without it this is a resend, sent only while the request is still open (0 if not).
  // *taken: the request left the table because the transport refused it; the
  // table's reference then passes to the caller.
  int send_i(Command* command, TransportLayer* transport, ACE_INET_Addr* addr, bool copyAddr, Command** taken);
  // Removes the entry of requestID when it is expected (any command for
  // null) and hands the table's reference to the caller; null when absent.
  Command* takeCommand(uint32_t requestID, const Command* expected);
  int scheduleCommand(Command* command);
  // The time-out check of one expiry (command timer thread). Always 0: a
  // timer that ends is cancelled here by its id.
  int timeOutCheck(CommandTimeOutHandler& handler, const ACE_Time_Value& expiry);
  // What is due for an open request past its time-out: a resend, or its
  // failure (queued for do_error). REFUSED: no room in the error queue,
  // nothing done. ENDED: the request left the table (or had left it).
  CheckResult checkDue(Command* command, uint32_t id);
  // Whether command waits for room in the error queue.
  bool isWaiting(const Command* command);
  // Enters command (still open) at the tail of the waiting list; logs once
  // per burst of refusals. round: the expiry time of the timer round.
  void keepWaiting(Command* command, uint32_t id, const ACE_Time_Value& round);
  // Unmarks command and drops the waiting list's reference.
  void doneWaiting(Command* command);
  // Runs checkDue for the waiting requests, oldest first, until one is refused again.
  void serveWaiting();
  // Drops every waiting request without a callback (fini).
  void dropWaiting();
  // Cancels one of our timers if it still runs; 1, or -1 when the timer queue failed.
  int cancelTimer(long timerID);
  // Room for bytes in the error queue, held until putErrorCommand or freeErrorRoom.
  bool reserveErrorRoom(size_t bytes);
  void freeErrorRoom(size_t bytes);
  // Queues command (whose reference passes to the queue) for do_error(error) in reserved room.
  void putErrorCommand(Command* command, unsigned int error, size_t bytes);
  void onmsg_doerror();
  void onmsg_releaseTimer();
  // Calls do_error for every queued command, on this thread.
  void drainErrorQueue();
  // The command's transport with a reference added, or null.
  static TransportLayer* transportOf(Command* command);
  // Whether an answer that came over path[0..n) (the receiving transport,
  // then its carriers) from `from` may answer request. Table lock held.
  static bool answerMatches(Command* request, TransportLayer* const* path, size_t n, const ACE_INET_Addr* from);
  // Takes every open request sent over transport (to addr when given) out of
  // the table and fails it with the transport's last error.
  void failTransport(TransportLayer* transport, const ACE_INET_Addr* addr);
  void deliverError(const ErrorEntry& entry);
  void setShuttingDown(bool down);
  // Ends the command timer thread and leaves the message manager; idempotent.
  void stopTimerAndDeregister();

  static int timerReleaserHook(long timerID);
  static int commandHandlerHook(Command* command, TransportLayer* from, ACE_INET_Addr* peer);
  static void wakeOnClockAdvance(void* self);

  std::atomic<bool> m_shuttingDown;

  ACE_Thread_Mutex m_idLock;
  uint32_t m_lastRequestID;

  // The table lock guards the open requests.
  ACE_Thread_Mutex m_tableLock;
  std::unordered_map<uint32_t, Command*> m_requests;

  // The timer lock guards the live timers and every command's timer id.
  ACE_Thread_Mutex m_timerLock;
  long m_lastTimerID;
  // Our timer id -> the timer queue's id and its handler, while the timer
  // runs. The manager holds one reference on each handler, dropped through
  // the timer's releaseLater when the timer ends.
  struct LiveTimer {
    long queueID;
    CommandTimeOutHandler* handler;
  };
  std::unordered_map<long, LiveTimer> m_liveTimers;
  P2P::System::SystemTimer::TimerQueueAdapter m_tq;
  ACE_Timer_Heap* m_heap;

  ACE_Thread_Mutex m_errorLock;
  std::deque<ErrorEntry> m_errorQueue;
  size_t m_errorBytes;
  // 2001 messages posted and not yet delivered.
  int m_errorPosts;
  // Requests kept open for room in the error queue, oldest first, and the same
  // as a set (a request is marked from its refusal until it is served).
  std::deque<Waiting> m_waiting;
  std::unordered_set<const Command*> m_waitingSet;
  std::atomic<size_t> m_waitingCount;
  // Whether a refusal was logged, and when the last one came (monotonic ms,
  // and the expiry time of its timer round).
  bool m_refusalLogged;
  uint64_t m_lastRefusalMs;
  ACE_Time_Value m_lastRefusalRound;

  ACE_Thread_Mutex m_cancelLock;
  std::vector<long> m_timersToCancel;
  bool m_cancelPosted;

  bool m_registered;
};

typedef P2P::System::P2P_Singleton<CommandManager, ACE_Recursive_Thread_Mutex> CommandManagerSingleton;

// Called by handleCommand for every request and one-way command before its
// do_request, on the delivering thread: a hook that returns true has dealt
// with the command, and handleCommand returns *result. A test host's seam
// for scripted peers (not in a "testing" namespace: code that uses this
// namespace whole would find gtest's ambiguous). Null removes it; any thread.
typedef bool (*ReceivedRequestHook)(Command* command, TransportLayer* transport, ACE_INET_Addr* addr, int& result);
void setReceivedRequestHook(ReceivedRequestHook hook);

}  // namespace Network
}  // namespace P2P

#endif
