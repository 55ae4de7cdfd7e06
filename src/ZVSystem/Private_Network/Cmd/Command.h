#ifndef ZV_NETWORK_COMMAND_H
#define ZV_NETWORK_COMMAND_H

// Base of every message of the core's command protocol. It carries the header
// every command has on the wire (family prefix, command id, protocol version,
// type, request id) and the state of one send (retries, time-out, send time,
// the answer and how it ended, the transport, the peer address, the time-out
// timer); subclasses write and read the body.
//
// References: a new command holds one reference, owned by its creator; every
// holder (the command manager's table, its error queue, a received answer)
// holds one more, and the release that reaches 0 deletes the command, so a
// command must come from new.
//
// Threads: commands are shared between the sending thread, the reactor threads
// that deliver answers, the command timer thread and the message threads. The
// count is atomic and the transport is replaced under the command's transport
// lock; the other fields carry no lock: the creator fills a command before it
// is sent, the command manager owns the send state and the handlers write the
// response state, which is atomic because the sender watches it from its own
// thread.

#include <ace/Atomic_Op.h>
#include <ace/INET_Addr.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ACE_Message_Block;

namespace P2P {
namespace Network {

class TransportLayer;
class XMLNode;
class XMLProtocolOutput;

// Command families (6 bits on the wire; 0 to 63 all travel).
enum CmdID_Prefix : uint8_t {
  CMD_PRE_NONE = 0,
  CMD_PRE_NETWORK = 1,
  CMD_PRE_SECURITY = 2,
  CMD_PRE_SWITCH = 3,
  CMD_PRE_SERVER = 4
};

class Command {
 public:
  typedef std::vector<XMLNode*> NodeList;
  typedef NodeList::iterator NodeIterator;

  // Command types.
  static constexpr uint8_t TYPE_REQUEST = 1;
  static constexpr uint8_t TYPE_RESPONSE = 2;
  static constexpr uint8_t TYPE_ERROR_RESPONSE = 3;
  static constexpr uint8_t TYPE_ONEWAY = 4;

  // Errors handed to do_error by the core.
  static constexpr unsigned int ERROR_TIMEOUT = 20;
  static constexpr unsigned int ERROR_WRITE = 21;
  static constexpr unsigned int ERROR_STOPPED = 22;

  // Asked to cancel a time-out timer that a dying command still records (the
  // command manager's releaseTimerWhenCmdRelease); the manager installs it.
  typedef int (*TimerReleaser)(long timerId);

  // Type 0, request id 0, retry 3, time-out 5 s, version 0, count 1.
  Command();
  // Copies prefix, id, request id, retry, type, time-out and version; the copy
  // has no send state, no answer, no transport, no timer and count 1.
  Command(const Command& other);
  Command& operator=(const Command&) = delete;

  // Releases the answer and the transport; a recorded timer is handed to the
  // timer releaser.
  virtual ~Command();
  // Writes header and body at the write position of the block's chain (adding
  // blocks as needed); false when the body could not be written whole.
  virtual bool encoded(ACE_Message_Block* block);
  // Display name for log lines.
  virtual std::string comments() = 0;
  // Runs on the receiving node for requests and one-way commands.
  virtual int do_request(TransportLayer* transport, ACE_INET_Addr* addr);
  // Runs on the sending node when the answer to this request arrives.
  virtual int do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr);
  // Runs on the sending node when the request fails without an answer.
  virtual int do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr);
  // Bytes the command object takes (the error queue counts it).
  virtual int size();
  virtual void dump();
  // Body nodes the command announces in the header.
  virtual uint16_t getChild() = 0;
  virtual void encoded_subclass(XMLProtocolOutput& out) = 0;
  // Reads the body from [first, last); false rejects the command. Never reads past last.
  virtual bool decoded_subclass(NodeIterator& first, NodeIterator& last) = 0;

  // Reads the header from the whole node list of a received block, then the
  // body; false (logged) rejects the command.
  bool decoded(NodeList& nodes);

  void addref();
  uint16_t ref_count();
  // Drops one reference; the one that reaches 0 deletes the command.
  void release();

  CmdID_Prefix getIDPre() const { return m_idPre; }
  uint16_t getCommandID() const { return m_commandID; }
  uint8_t getType() const { return m_type; }
  void setType(uint8_t type) { m_type = type; }
  uint32_t getRequestID() const { return m_requestID; }
  void setRequestID(uint32_t id) { m_requestID = id; }
  uint16_t getProtoVer() const { return m_protoVer; }
  uint16_t getTotalChild() { return static_cast<uint16_t>(getChild() + 3); }
  uint16_t getRetry() const { return m_retry; }
  void setRetry(uint16_t retry) { m_retry = retry; }
  void setTimeout(long sec, long usec) { m_timeout.set(sec, usec); }
  ACE_Time_Value getTimeout() const { return m_timeout; }
  ACE_Time_Value& getSendTime() { return m_sendTime; }
  void setSendTime(const ACE_Time_Value& t) { m_sendTime = t; }
  void setInetAddr(const ACE_INET_Addr& addr) { m_peer = addr; }
  ACE_INET_Addr& getInetAddr() { return m_peer; }
  // Any thread: a waiter that sees a non-zero state also sees the answer
  // stored before it.
  int getResponseState() const { return m_responseState.load(std::memory_order_acquire); }
  void setResponseState(int state) { m_responseState.store(state, std::memory_order_release); }
  // The answer, no reference added; valid while this command holds it.
  Command* getResponseCommand() const { return m_responseCommand; }
  // The time-out timer of the open request, -1 for none; the command manager's.
  long getTimerID() const { return m_timerID; }
  void setTimerID(long id) { m_timerID = id; }

  // Installs the timer releaser (null removes it). Any thread.
  static void setTimerReleaser(TimerReleaser releaser);

 protected:
  // Sets prefix and id and takes the local protocol version of the command.
  void setCommandID(CmdID_Prefix prefix, uint16_t id);
  // For commands whose version is fixed by their body rather than a schema.
  void setProtoVer(uint16_t version) { m_protoVer = version; }
  // Releases the answer held so far and keeps answer, whose reference the caller adds.
  void setResponseCommand(Command* answer);
  // Releases the transport held so far and holds tl with a reference of its
  // own (none for null). The command manager's; any thread.
  void setTL(TransportLayer* tl);

  friend class CommandManager;

 private:
  uint8_t m_type;
  uint32_t m_requestID;
  uint16_t m_commandID;
  CmdID_Prefix m_idPre;
  // Counted down by the time-out check while a waiting caller reads it.
  std::atomic<uint16_t> m_retry;
  ACE_Time_Value m_sendTime;
  ACE_Time_Value m_timeout;
  uint16_t m_protoVer;
  std::atomic<int> m_responseState;
  Command* m_responseCommand;
  std::atomic<uint16_t> m_refCount;
  TransportLayer* m_tl;
  ACE_Recursive_Thread_Mutex m_tlLock;
  ACE_INET_Addr m_peer;
  long m_timerID;
};

}  // namespace Network
}  // namespace P2P

#endif
