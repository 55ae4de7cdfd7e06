#ifndef ZV_NETWORK_TRANSPORTLAYER_H
#define ZV_NETWORK_TRANSPORTLAYER_H

// One way of reaching a peer: the TCP listener, a TCP connection (direct,
// proxied or a TCP link) or the UDP socket and the links over it. Commands
// and raw data go out through it; what comes in goes to its callback.
//
// References: a function that hands a transport to its caller adds a
// reference for it, which the caller drops with release_ref. When the last
// reference goes, the transport calls its callback's close and destroys itself.
//
// Threads: sendData_tl, close_tl, addref, release_ref and the address queries
// may be called from any thread. The fields of this base other than the
// callback are set by the owner and read without a lock.

#include <ace/INET_Addr.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>

class ACE_Message_Block;

namespace P2P {
namespace Network {

class Command;
class TransportLayerCallBack;

class TransportLayer {
 public:
  enum CONNECTIONSTATE { STATE_NOT_CONNECTED = 0, STATE_CONNECTED = 1, STATE_CLOSED = 2 };

  // Transport types of getTLType.
  static constexpr unsigned short TYPE_TCP_LISTENER = 1;
  static constexpr unsigned short TYPE_TCP = 2;
  static constexpr unsigned short TYPE_UDP = 3;

  // Alive types: short-lived connections are closed by the life-time check.
  static constexpr unsigned char ALIVE_LONG = 0;
  static constexpr unsigned char ALIVE_SHORT = 1;

  // The age after which a short-lived connection is closed.
  static constexpr long SHORT_CONNECTION_LIFE_MS = 300000;

  // Id from the process-wide counter (ZVIdentity), no callback.
  TransportLayer();
  // Keeps callBack (not owned) and takes a random id.
  explicit TransportLayer(TransportLayerCallBack* callBack);
  // Member-wise.
  TransportLayer(const TransportLayer& other);
  TransportLayer& operator=(const TransportLayer& other);

  virtual unsigned short getTLType() = 0;
  // Blocks waiting in the send queue.
  virtual unsigned int getMQCount() = 0;
  // Queues raw data for the peer; to matters for the UDP socket only.
  virtual int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr* to) = 0;
  virtual int sendData_tl(Command* command, ACE_INET_Addr* to) = 0;
  // Starts closing.
  virtual int close_tl() = 0;
  virtual int getLocalAddress_tl(ACE_INET_Addr& out) = 0;
  // Takes the next block of the send queue, waiting up to wait (null: forever).
  virtual int getq_tl(ACE_Message_Block*& out, ACE_Time_Value* wait) = 0;
  virtual int getRemoteAddress_tl(ACE_INET_Addr& out) = 0;
  virtual unsigned int addref() = 0;
  // Answers the count left.
  virtual unsigned int release_ref() = 0;

  virtual unsigned int last_error();
  // The transport this one runs over: a link answers the connection or socket
  // that carries it, a proxy tunnel its proxy connection; a transport of its
  // own answers itself (the default). The command manager accepts an answer
  // that arrives on any transport whose carriers lead to the request's.
  // No reference added: valid while this transport lives. Any thread.
  virtual TransportLayer* getCarrier_tl();
  // callBack is not owned; the transport calls its close before it goes.
  virtual void registerCallBack(TransportLayerCallBack* callBack);
  virtual TransportLayerCallBack* getCallBack();
  virtual void aliveType(unsigned char alive);
  virtual unsigned char aliveType();
  virtual CONNECTIONSTATE getConState();
  // True for a short-lived transport older than 300 seconds, or one whose
  // creation time lies ahead of the core's clock.
  virtual bool isShortConnectionTimeOut();
  virtual ~TransportLayer();

  void set_last_error_tl(unsigned int error) { m_lastError = error; }
  unsigned int getID() const { return m_id; }
  const ACE_Time_Value& getCreateTime() const { return m_created; }

 protected:
  uint32_t m_id;
  // Written by the reactor or link thread that sees the change, read by any
  // thread (links' health checks, the command manager, the daemon timer).
  std::atomic<uint32_t> m_lastError;
  TransportLayerCallBack* m_callBack;
  ACE_Time_Value m_created;
  std::atomic<unsigned char> m_alive;
  std::atomic<CONNECTIONSTATE> m_conState;
};

}  // namespace Network
}  // namespace P2P

#endif
