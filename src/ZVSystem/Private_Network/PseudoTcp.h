#ifndef ZV_NETWORK_PSEUDOTCP_H
#define ZV_NETWORK_PSEUDOTCP_H

// A reliable, ordered byte stream over an unreliable datagram path: TCP's
// segment and state logic (connect by control segment, cumulative acks with a
// receive window, RTO from measured round trips, slow start, congestion
// avoidance, limited transmit, fast retransmit and recovery, one early resend
// after two silent round trips, delayed acks, zero-window probing) with its
// own 24-byte header inside whatever datagram the owner sends.
//
// Segment, every field big-endian:
//   0 conversation(4)  4 seq(4)  8 ack(4)  12 control(1, always 0)
//   13 flags(1: 0x02 control, 0x04 reset)  14 window(2)  16 tsval(4)
//   20 tsecr(4)  24 payload (stream bytes, or one control code: 0 connect)
//
// The engine does no input or output and owns no thread or timer: the owner
// hands it every received datagram (notifyPacket), calls notifyClock when the
// time from getNextClock has passed, and sends what the engine writes through
// IPseudoTcpNotify::TcpWritePacket. Times are 32-bit milliseconds and
// differences are taken as signed 32-bit values, so the clock may wrap.
// Sequence numbers are compared the same way, so a connection carries any
// amount of data in each direction.
//
// NOT thread safe: the owner serialises every call into one engine (under its
// engine lock) and receives every notification synchronously inside them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>

#include "Private_Network/IPseudoTcpNotify.h"

namespace P2P {
namespace Network {

class PseudoTcp {
 public:
  enum TcpState {
    TCP_LISTEN = 0,
    TCP_SYN_SENT = 1,
    TCP_SYN_RECEIVED = 2,
    TCP_ESTABLISHED = 3,
    TCP_CLOSED = 4,
  };

  // The engine's clock: milliseconds since an arbitrary start, 32 bits.
  typedef std::function<uint32_t()> Clock;

  static constexpr uint32_t HEADER_SIZE = 24;
  // Both stream buffers hold this many bytes.
  static constexpr uint32_t BUFFER_SIZE = 64512;
  static constexpr uint32_t MTU = 1024;
  // Segment payload before and after the connection is established.
  static constexpr uint32_t MSS_START = 16;
  static constexpr uint32_t MSS_ESTABLISHED = MTU - 52;
  // Closing errors given to notifyClosed.
  static constexpr unsigned int ERROR_ABORTED = 10053;
  static constexpr unsigned int ERROR_RESET = 10054;

  // notify is not owned and must outlive the engine. clock is read at every
  // entry that has no time argument; by default the core's tick count.
  PseudoTcp(IPseudoTcpNotify* notify, unsigned int conversation, Clock clock = Clock());
  ~PseudoTcp();

  // Active open, only in LISTEN: moves to SYN_SENT and sends the connect
  // control segment. 0; -1 in any other state.
  int connect();
  // Only in ESTABLISHED. Queues as much of data as the send buffer takes and
  // sends what the window allows; the count accepted (0 for length 0). -1 when
  // not established, or when the buffer is full (a writable notice follows).
  int send(const char* data, unsigned int length);
  // Only in ESTABLISHED. Copies up to length buffered bytes into buffer; the
  // count copied. -1 when not established, or when nothing is buffered (a
  // readable notice follows once at least length bytes are buffered, or as
  // many as the receive window still lets in when that is less).
  int recv(char* buffer, unsigned int length);
  // One received datagram, read only within [datagram, datagram + length).
  // false when it was refused (shorter than the header, longer than 65535,
  // another conversation, a closed engine, a reset, a bad control segment) or
  // the engine closed while handling it; true when it was taken.
  bool notifyPacket(const char* datagram, size_t length);
  // Runs the retransmission, window-probe and delayed-ack timers as of now.
  void notifyClock(unsigned int now);
  // Always true; timeout becomes the milliseconds from now until notifyClock
  // is next needed (zero or negative when a timer is already due).
  bool getNextClock(unsigned int now, long& timeout);
  // While held, an in-order segment that would answer a pending delayed ack
  // leaves the ack pending instead: the owner hands in a batch of segments
  // and acknowledges the lot once (an out-of-order segment is still answered
  // at once). Releasing writes the ack the batch owed.
  void holdAcks(bool hold);

  TcpState getState() const { return m_state; }
  // Set while the owner waits for a readable notice (the last recv drained the buffer).
  bool getReadEnable() const { return m_readEnable; }
  // Set while the owner waits for a writable notice (a send found the buffer full).
  bool getWriteEnable() const { return m_writeEnable; }

  // Figures for statistics and tests.
  uint32_t getMss() const { return m_mss; }
  uint32_t getCwnd() const { return m_cwnd; }
  uint32_t getSsthresh() const { return m_ssthresh; }
  uint32_t getRto() const { return m_rto; }
  uint32_t getReadThreshold() const { return m_readThreshold; }
  uint32_t getSendBuffered() const { return m_sendLength; }
  uint32_t getRecvBuffered() const { return m_recvLength; }

  // Out-of-order ranges held ahead of RCV.NXT.
  size_t getRecvRangeCount() const { return m_recvRanges.size(); }

  // The first sequence number of each direction instead of 0: the owner
  // gives its send side a random one, so that nobody off the path can guess
  // the stream's numbers. The receive side is taken from the peer's connect
  // segment in any case. Only before anything was queued or received; false otherwise.
  bool setSequenceStart(uint32_t sendStart, uint32_t receiveStart);

  PseudoTcp(const PseudoTcp&) = delete;
  PseudoTcp& operator=(const PseudoTcp&) = delete;

 private:
  enum AckWish { ACK_NONE, ACK_DELAYED, ACK_IMMEDIATE };
  enum SendResult { SEND_OK, SEND_TRY_LATER, SEND_FAILED };

  // A stretch of the send buffer, sent (and resent) as one segment.
  struct SendSegment {
    uint32_t seq;
    uint32_t length;
    uint8_t transmits;
    bool control;
  };
  // Bytes received ahead of RCV.NXT, already in the receive buffer.
  struct RecvRange {
    uint32_t seq;
    uint32_t length;
  };

  struct Segment {
    uint32_t conversation;
    uint32_t seq;
    uint32_t ack;
    uint8_t flags;
    uint32_t window;
    uint32_t tsval;
    uint32_t tsecr;
    const char* data;
    uint32_t length;
  };

  bool process(const Segment& seg);
  void processAck(const Segment& seg, bool connectSegment, bool& closed);
  void storePayload(const Segment& seg, AckWish& wish, bool& newData);
  // Records [seq, seq + length) as held ahead of RCV.NXT, merged with the ranges it touches.
  void insertRange(uint32_t seq, uint32_t length);
  // Writes one segment whose payload is length bytes of the send buffer from offset.
  IPseudoTcpNotify::WriteResult writePacket(uint32_t seq, uint8_t flags, uint32_t offset, uint32_t length);
  void writeAck();
  uint32_t queue(const char* data, uint32_t length, bool control);
  void attemptSend(AckWish wish);
  SendResult transmit(std::list<SendSegment>::iterator seg);
  void adjustMss();
  void updateRtt(int32_t rtt);
  // Counts acknowledged bytes into the delivery-rate estimate.
  void sampleRate(uint32_t acked);
  // ssthresh after a loss: half the flight, or the path's bandwidth-delay
  // product when that is more (no queue built up: the loss was not ours).
  uint32_t lossThreshold() const;
  // How long a segment resent in recovery may go unacknowledged before it counts as lost.
  uint32_t resendWait() const;
  // The one early resend of SND.UNA before the RTO: whether it is armed, and
  // how long after the last ack (or first send) it fires.
  bool probeDue() const;
  uint32_t probeWait() const;
  void closedown(unsigned int error);
  uint32_t inFlight() const { return m_sndNxt - m_sndUna; }
  bool inRecovery() const { return m_dupAcks >= 3 && m_rttSampled && inFlight() != 0; }

  IPseudoTcpNotify* m_notify;
  unsigned int m_conversation;
  Clock m_clock;
  // The time of the call being handled.
  uint32_t m_now;

  TcpState m_state;
  bool m_readEnable;
  bool m_writeEnable;
  uint32_t m_readThreshold;

  // Both buffers are rings: the first unread (unacknowledged) byte is at *Start.
  char m_recvBuffer[BUFFER_SIZE];
  uint32_t m_recvStart;
  uint32_t m_recvLength;
  uint32_t m_rcvNxt;
  uint32_t m_rcvWnd;
  uint32_t m_lastRecv;
  std::list<RecvRange> m_recvRanges;

  char m_sendBuffer[BUFFER_SIZE];
  uint32_t m_sendStart;
  uint32_t m_sendLength;
  uint32_t m_sndUna;
  uint32_t m_sndNxt;
  uint32_t m_sndWnd;
  uint32_t m_lastSend;
  std::list<SendSegment> m_sendSegments;

  uint32_t m_mss;
  uint32_t m_mtu;

  // Running flags beside the start times, so a timer started at tick 0 still runs.
  bool m_rtoRunning;
  uint32_t m_rtoStart;
  uint32_t m_rto;
  bool m_rttSampled;
  uint32_t m_srtt;
  uint32_t m_rttvar;
  // The least round trip sampled, and the delivery rate in bytes per second:
  // the best of the last RATE_SAMPLES samples, each over at least a round trip.
  static constexpr int RATE_SAMPLES = 8;
  uint32_t m_rttMin;
  bool m_rateRunning;
  uint32_t m_rateStart;
  uint32_t m_rateBytes;
  uint64_t m_rates[RATE_SAMPLES];
  int m_rateNext;
  // When the first segment was last resent in recovery.
  uint32_t m_recoveryResend;
  // The early resend ran since the last ack that moved SND.UNA.
  bool m_probeSent;
  // The window cut at the early resend, kept until the next ack tells a
  // loss (it echoes the resend's time) from a late ack (the original's).
  bool m_probeCut;
  uint32_t m_probeAt;
  uint32_t m_cwndBeforeProbe;
  uint32_t m_ssthreshBeforeProbe;

  uint32_t m_tsRecent;
  uint32_t m_lastAckSent;
  // RCV.NXT + RCV.WND as of the last segment written: the right edge the peer knows.
  uint32_t m_advertisedEdge;

  uint32_t m_cwnd;
  uint32_t m_ssthresh;
  uint8_t m_dupAcks;
  uint32_t m_recover;

  bool m_delayedAck;
  uint32_t m_delayedAckStart;
  bool m_holdAcks;
  bool m_ackOwed;

  char m_packet[HEADER_SIZE + MTU];
};

}  // namespace Network
}  // namespace P2P

#endif
