#include "Private_Network/PseudoTcp.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"

namespace P2P {
namespace Network {

namespace {

const uint8_t FLAG_CONTROL = 0x02;
const uint8_t FLAG_RESET = 0x04;
const char CONTROL_CONNECT = 0;

const uint32_t DEFAULT_RTO = 3000;
const uint32_t MIN_RTO = 250;
const uint32_t MAX_RTO = 60000;
// RTO ceiling before ESTABLISHED and after a "try later" write.
const uint32_t EARLY_MAX_RTO = 3000;
const uint32_t DELAYED_ACK_MS = 50;
const uint32_t PROBE_GIVE_UP_MS = 15000;
const uint8_t TRANSMIT_LIMIT_ESTABLISHED = 15;
const uint8_t TRANSMIT_LIMIT_EARLY = 30;
// The writable notice waits until the send buffer is a third empty.
const uint32_t WRITABLE_BELOW = 43008;
const long IDLE_CLOCK_MS = 4000;
// The shortest span of one delivery-rate sample.
const uint32_t RATE_INTERVAL_MS = 4;
const long CLOSED_CLOCK_MS = 60000;
const size_t MAX_DATAGRAM = 65535;

// Signed distance a - b of two sequence numbers or clock readings.
inline int32_t distance(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
inline bool before(uint32_t a, uint32_t b) { return distance(a, b) < 0; }
inline bool notAfter(uint32_t a, uint32_t b) { return distance(a, b) <= 0; }
// True once at least ms have passed from start to now.
inline bool reached(uint32_t now, uint32_t start, uint32_t ms) {
  return static_cast<int64_t>(distance(now, start)) >= static_cast<int64_t>(ms);
}

uint32_t get32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void put32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

// Ring copies: offset counts from the ring's first byte at start.
void ringWrite(char* ring, uint32_t start, uint32_t offset, const char* src, uint32_t n) {
  uint32_t pos = (start + offset) % PseudoTcp::BUFFER_SIZE;
  uint32_t first = std::min(n, PseudoTcp::BUFFER_SIZE - pos);
  std::memcpy(ring + pos, src, first);
  std::memcpy(ring, src + first, n - first);
}

void ringRead(const char* ring, uint32_t start, uint32_t offset, char* dst, uint32_t n) {
  uint32_t pos = (start + offset) % PseudoTcp::BUFFER_SIZE;
  uint32_t first = std::min(n, PseudoTcp::BUFFER_SIZE - pos);
  std::memcpy(dst, ring + pos, first);
  std::memcpy(dst + first, ring, n - first);
}

// Takes length from a window, never below 0: a peer that sends past the
// window it was given must not wrap the window we advertise.
inline uint32_t shrink(uint32_t window, uint32_t length) { return window > length ? window - length : 0; }

}  // namespace

PseudoTcp::PseudoTcp(IPseudoTcpNotify* notify, unsigned int conversation, Clock clock)
    : m_notify(notify),
      m_conversation(conversation),
      m_clock(clock ? std::move(clock) : Clock(&zv::platform::tickCount)),
      m_now(m_clock()),
      m_state(TCP_LISTEN),
      m_readEnable(true),
      m_writeEnable(false),
      m_readThreshold(0),
      m_recvStart(0),
      m_recvLength(0),
      m_rcvNxt(0),
      m_rcvWnd(BUFFER_SIZE),
      m_lastRecv(m_now),
      m_sendStart(0),
      m_sendLength(0),
      m_sndUna(0),
      m_sndNxt(0),
      m_sndWnd(1),
      m_lastSend(m_now),
      m_mss(MSS_START),
      m_mtu(MTU),
      m_rtoRunning(false),
      m_rtoStart(0),
      m_rto(DEFAULT_RTO),
      m_rttSampled(false),
      m_srtt(0),
      m_rttvar(0),
      m_rttMin(0),
      m_rateRunning(false),
      m_rateStart(0),
      m_rateBytes(0),
      m_rates(),
      m_rateNext(0),
      m_recoveryResend(0),
      m_probeSent(false),
      m_probeCut(false),
      m_probeAt(0),
      m_cwndBeforeProbe(0),
      m_ssthreshBeforeProbe(0),
      m_tsRecent(0),
      m_lastAckSent(0),
      m_advertisedEdge(BUFFER_SIZE),
      m_cwnd(2 * MSS_START),
      m_ssthresh(BUFFER_SIZE),
      m_dupAcks(0),
      m_recover(0),
      m_delayedAck(false),
      m_delayedAckStart(0),
      m_holdAcks(false),
      m_ackOwed(false) {}

PseudoTcp::~PseudoTcp() {}

bool PseudoTcp::setSequenceStart(uint32_t sendStart, uint32_t receiveStart) {
  if (m_state != TCP_LISTEN || !m_sendSegments.empty() || m_recvLength != 0) return false;
  m_sndUna = m_sndNxt = m_recover = sendStart;
  m_rcvNxt = m_lastAckSent = receiveStart;
  m_advertisedEdge = receiveStart + m_rcvWnd;
  return true;
}

int PseudoTcp::connect() {
  if (m_state != TCP_LISTEN) return -1;
  m_now = m_clock();
  m_state = TCP_SYN_SENT;
  queue(&CONTROL_CONNECT, 1, true);
  attemptSend(ACK_NONE);
  return 0;
}

int PseudoTcp::send(const char* data, unsigned int length) {
  if (m_state != TCP_ESTABLISHED) return -1;
  if (m_sendLength >= BUFFER_SIZE) {
    m_writeEnable = true;
    return -1;
  }
  // An empty segment in the send list could never be acknowledged and would
  // be resent until the connection gave up.
  if (length == 0) return 0;
  m_now = m_clock();
  uint32_t accepted = queue(data, length, false);
  attemptSend(ACK_NONE);
  if (m_sendLength >= BUFFER_SIZE) m_writeEnable = true;
  return static_cast<int>(accepted);
}

int PseudoTcp::recv(char* buffer, unsigned int length) {
  if (m_state != TCP_ESTABLISHED) return -1;
  // A reader asking for more than can arrive (a whole frame body) is woken
  // once the advertised window is used up: a larger threshold could never be
  // reached, since the window reopens only in worthwhile steps.
  if (m_recvLength == 0) {
    m_readThreshold = std::min<uint32_t>(length, m_rcvWnd);
    m_readEnable = true;
    return -1;
  }
  m_now = m_clock();
  uint32_t n = std::min<uint32_t>(length, m_recvLength);
  ringRead(m_recvBuffer, m_recvStart, 0, buffer, n);
  m_recvStart = (m_recvStart + n) % BUFFER_SIZE;
  m_recvLength -= n;
  uint32_t free = BUFFER_SIZE - m_recvLength;
  // Reopen only by a worthwhile amount, so the peer does not trickle small segments.
  if (free - m_rcvWnd >= std::min<uint32_t>(m_mss, BUFFER_SIZE / 2)) {
    m_rcvWnd = free;
    // What the peer may still send by our last word. Tell it at once when the
    // window at least doubled from a small one: a peer that used up its
    // window sends nothing more, so our next ack could be a delayed one or,
    // with the window closed, its probe.
    int32_t known = distance(m_advertisedEdge, m_rcvNxt);
    uint32_t left = known > 0 ? static_cast<uint32_t>(known) : 0;
    if (left <= BUFFER_SIZE / 2 && m_rcvWnd >= 2 * left) writeAck();
  }
  if (m_recvLength == 0) {
    // No more than the window lets in: see above.
    m_readEnable = true;
    m_readThreshold = std::min<uint32_t>(length - n, m_rcvWnd);
  }
  return static_cast<int>(n);
}

bool PseudoTcp::notifyPacket(const char* datagram, size_t length) {
  if (length > MAX_DATAGRAM) return false;
  if (length < HEADER_SIZE) return false;
  m_now = m_clock();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(datagram);
  Segment seg;
  seg.conversation = get32(p);
  seg.seq = get32(p + 4);
  seg.ack = get32(p + 8);
  seg.flags = p[13];
  seg.window = (static_cast<uint32_t>(p[14]) << 8) | p[15];
  seg.tsval = get32(p + 16);
  seg.tsecr = get32(p + 20);
  seg.data = datagram + HEADER_SIZE;
  seg.length = static_cast<uint32_t>(length - HEADER_SIZE);
  return process(seg);
}

bool PseudoTcp::process(const Segment& seg) {
  if (seg.conversation != m_conversation || seg.conversation > 2) {
    ACE_ERROR((LM_ERROR, "[PseudoTcp::process]wrong conversation"));
    return false;
  }
  m_lastRecv = m_now;
  if (m_state == TCP_CLOSED) {
    ACE_ERROR((LM_ERROR, "[PseudoTcp::process]closed \n"));
    return false;
  }
  if (seg.flags & FLAG_RESET) {
    // Only a reset inside the receive window ends the connection: a blind one
    // would have to guess the sequence number.
    uint32_t offset = seg.seq - m_rcvNxt;
    if (offset >= std::max<uint32_t>(m_rcvWnd, 1)) return false;
    closedown(ERROR_RESET);
    return false;
  }

  bool connectSegment = false;
  if (seg.flags & FLAG_CONTROL) {
    if (seg.length == 0) {
      ACE_ERROR((LM_ERROR, "[PseudoTcp::process]Missing control code\n"));
      return false;
    }
    if (seg.data[0] != CONTROL_CONNECT) return false;
    connectSegment = true;
    // The peer's connect carries its first sequence number, which need not be 0.
    if (m_state == TCP_LISTEN || m_state == TCP_SYN_SENT) {
      m_rcvNxt = m_lastAckSent = seg.seq;
      m_advertisedEdge = m_rcvNxt + m_rcvWnd;
    }
    if (m_state == TCP_LISTEN) {
      m_state = TCP_SYN_RECEIVED;
      queue(&CONTROL_CONNECT, 1, true);
    } else if (m_state == TCP_SYN_SENT) {
      m_state = TCP_ESTABLISHED;
      adjustMss();
      m_notify->notifyOpened(this);
    }
  }

  // Echo the timestamp of the segment that carries the byte we last acknowledged.
  if (notAfter(seg.seq, m_lastAckSent) && before(m_lastAckSent, seg.seq + seg.length)) m_tsRecent = seg.tsval;

  bool closed = false;
  processAck(seg, connectSegment, closed);
  if (closed) return false;

  AckWish wish = ACK_NONE;
  if (seg.seq != m_rcvNxt)
    wish = ACK_IMMEDIATE;
  else if (seg.length != 0)
    wish = ACK_DELAYED;

  bool newData = false;
  storePayload(seg, wish, newData);
  attemptSend(wish);

  if (newData && m_readEnable && m_recvLength >= m_readThreshold) {
    m_readEnable = false;
    m_readThreshold = 0;
    m_notify->notifyReadable(this);
  }
  return true;
}

void PseudoTcp::processAck(const Segment& seg, bool connectSegment, bool& closed) {
  // SND.UNA < ack <= SND.NXT, measured from SND.UNA so that no ack half the
  // sequence space away can pass for both new and old.
  uint32_t advance = seg.ack - m_sndUna;
  if (advance != 0 && advance <= inFlight()) {
    if (seg.tsecr != 0) {
      int32_t rtt = distance(m_now, seg.tsecr);
      if (rtt >= 0) updateRtt(rtt);
    }
    m_sndWnd = seg.window;
    uint32_t acked = advance;
    sampleRate(acked);
    m_sndUna = seg.ack;
    if (m_probeCut) {
      // The ack echoes the original's time, not the resend's: nothing was
      // lost, the round trip only grew. Take the cut back.
      m_probeCut = false;
      if (before(seg.tsecr, m_probeAt)) {
        m_cwnd = std::max(m_cwnd, m_cwndBeforeProbe);
        m_ssthresh = m_ssthreshBeforeProbe;
      }
    }
    m_probeSent = false;
    if (m_sndUna == m_sndNxt) {
      m_rtoRunning = false;
    } else {
      m_rtoRunning = true;
      m_rtoStart = m_now;
    }

    m_sendStart = (m_sendStart + acked) % BUFFER_SIZE;
    m_sendLength -= acked;
    for (uint32_t left = acked; left != 0 && !m_sendSegments.empty();) {
      SendSegment& first = m_sendSegments.front();
      if (first.length <= left) {
        left -= first.length;
        m_sendSegments.pop_front();
      } else {
        first.seq += left;
        first.length -= left;
        left = 0;
      }
    }

    if (m_dupAcks >= 3) {
      if (notAfter(m_recover, m_sndUna)) {
        // Recovery is over: go on at ssthresh. The ack that fills the hole
        // usually acknowledges the whole flight, and in flight + MSS would
        // then restart from one segment, a slow start after every loss.
        m_cwnd = std::max(m_ssthresh, 2 * m_mss);
        m_dupAcks = 0;
      } else {
        // A partial ack: the next hole is lost too.
        if (!m_sendSegments.empty() && transmit(m_sendSegments.begin()) == SEND_FAILED) {
          closedown(ERROR_ABORTED);
          closed = true;
          return;
        }
        m_recoveryResend = m_now;
        m_cwnd = m_cwnd + m_mss - std::min(acked, m_cwnd);
      }
    } else {
      m_dupAcks = 0;
      if (m_cwnd < m_ssthresh)
        m_cwnd += m_mss;
      else
        m_cwnd += std::max<uint32_t>(1, m_mss * m_mss / m_cwnd);
    }

    if (m_state == TCP_SYN_RECEIVED && !connectSegment) {
      m_state = TCP_ESTABLISHED;
      adjustMss();
      m_notify->notifyOpened(this);
    }
    if (m_writeEnable && m_sendLength < WRITABLE_BELOW) {
      m_writeEnable = false;
      m_notify->notifyWritable(this);
    }
  } else if (seg.ack == m_sndUna) {
    bool windowMoved = seg.window != m_sndWnd;
    m_sndWnd = seg.window;
    // Only a pure acknowledgement with the window unchanged says the peer is
    // still missing SND.UNA: one that moves the window is the peer's window
    // update after a read.
    if (seg.length != 0 || windowMoved) return;
    if (m_sndNxt == m_sndUna) {
      m_dupAcks = 0;
      return;
    }
    ++m_dupAcks;
    if (m_dupAcks == 3) {
      if (!m_sendSegments.empty() && transmit(m_sendSegments.begin()) == SEND_FAILED) {
        closedown(ERROR_ABORTED);
        closed = true;
        return;
      }
      m_recover = m_sndNxt;
      m_ssthresh = lossThreshold();
      m_cwnd = m_ssthresh + 3 * m_mss;
      m_recoveryResend = m_now;
    } else if (m_dupAcks > 3) {
      m_cwnd += m_mss;
    }
  }
}

void PseudoTcp::updateRtt(int32_t rtt) {
  // 64-bit sums: a peer's tsecr can make rtt as large as 2^31.
  uint64_t sample = static_cast<uint64_t>(rtt);
  if (!m_rttSampled || static_cast<uint32_t>(rtt) < m_rttMin) m_rttMin = static_cast<uint32_t>(rtt);
  if (!m_rttSampled) {
    m_rttSampled = true;
    m_srtt = static_cast<uint32_t>(sample);
    m_rttvar = static_cast<uint32_t>(sample / 2);
  } else {
    uint64_t deviation = sample > m_srtt ? sample - m_srtt : m_srtt - sample;
    m_rttvar = static_cast<uint32_t>((3 * static_cast<uint64_t>(m_rttvar) + deviation) / 4);
    m_srtt = static_cast<uint32_t>((7 * static_cast<uint64_t>(m_srtt) + sample) / 8);
  }
  uint64_t rto = m_srtt + std::max<uint64_t>(1, 4 * static_cast<uint64_t>(m_rttvar));
  m_rto = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(rto, MIN_RTO), MAX_RTO));
}

void PseudoTcp::sampleRate(uint32_t acked) {
  if (!m_rateRunning) {
    m_rateRunning = true;
    m_rateStart = m_now;
    m_rateBytes = 0;
    return;
  }
  m_rateBytes += acked;
  int32_t elapsed = distance(m_now, m_rateStart);
  // Whole milliseconds only: a sample over a few ticks would be mostly rounding.
  if (elapsed < static_cast<int32_t>(std::max(m_srtt, RATE_INTERVAL_MS))) return;
  m_rates[m_rateNext] = static_cast<uint64_t>(m_rateBytes) * 1000 / static_cast<uint64_t>(elapsed);
  m_rateNext = (m_rateNext + 1) % RATE_SAMPLES;
  m_rateStart = m_now;
  m_rateBytes = 0;
}

uint32_t PseudoTcp::resendWait() const {
  // The retransmission time-out without its floor, and a tick for the clock's grain.
  return m_srtt + std::max<uint32_t>(1, 4 * m_rttvar) + 1;
}

bool PseudoTcp::probeDue() const {
  return m_state == TCP_ESTABLISHED && m_rtoRunning && !m_probeSent && m_rttSampled && !inRecovery() &&
         !m_sendSegments.empty() && m_sendSegments.front().transmits != 0 && m_sndWnd != 0 && probeWait() < m_rto;
}

uint32_t PseudoTcp::probeWait() const {
  // Two round trips and the clock's grain; a lone segment may wait for the
  // peer's delayed ack as well.
  uint32_t wait = 2 * m_srtt + std::max<uint32_t>(1, 4 * m_rttvar) + 2;
  if (inFlight() <= m_mss) wait += DELAYED_ACK_MS;
  return wait;
}

uint32_t PseudoTcp::lossThreshold() const {
  uint32_t half = std::max(inFlight() / 2, 2 * m_mss);
  uint64_t rate = *std::max_element(m_rates, m_rates + RATE_SAMPLES);
  if (rate == 0 || !m_rttSampled) return half;
  // A round trip under the clock's tick counts as one tick.
  uint64_t bdp = rate * std::max<uint32_t>(m_rttMin, 1) / 1000;
  return static_cast<uint32_t>(std::max<uint64_t>(half, std::min<uint64_t>(bdp, inFlight())));
}

void PseudoTcp::storePayload(const Segment& seg, AckWish& wish, bool& newData) {
  uint32_t seq = seg.seq;
  const char* data = seg.data;
  uint32_t length = seg.length;

  // Cut what we already have off the front, what does not fit off the end.
  int32_t old = distance(m_rcvNxt, seq);
  if (old > 0) {
    if (static_cast<uint32_t>(old) >= length) return;
    data += old;
    length -= static_cast<uint32_t>(old);
    seq = m_rcvNxt;
  }
  uint32_t offset = seq - m_rcvNxt;
  uint32_t free = BUFFER_SIZE - m_recvLength;
  if (offset >= free) return;
  length = std::min(length, free - offset);
  if (length == 0) return;

  if (seg.flags & FLAG_CONTROL) {
    // The control code takes a sequence number but is no stream data.
    if (offset == 0) m_rcvNxt += length;
    return;
  }

  ringWrite(m_recvBuffer, m_recvStart, m_recvLength + offset, data, length);
  if (offset != 0) {
    insertRange(seq, length);
    return;
  }

  m_recvLength += length;
  m_rcvNxt += length;
  m_rcvWnd = shrink(m_rcvWnd, length);
  newData = true;
  while (!m_recvRanges.empty() && notAfter(m_recvRanges.front().seq, m_rcvNxt)) {
    const RecvRange& range = m_recvRanges.front();
    uint32_t end = range.seq + range.length;
    if (before(m_rcvNxt, end)) {
      uint32_t excess = end - m_rcvNxt;
      m_recvLength += excess;
      m_rcvNxt += excess;
      m_rcvWnd = shrink(m_rcvWnd, excess);
      // A hole was filled: let the sender leave recovery at once.
      wish = ACK_IMMEDIATE;
    }
    m_recvRanges.pop_front();
  }
}

void PseudoTcp::insertRange(uint32_t seq, uint32_t length) {
  // Ranges stay disjoint and apart, so a peer repeating or overlapping its
  // segments cannot grow the list: it holds at most one range per two bytes
  // of the receive window, and each insert walks it once.
  uint32_t end = seq + length;
  auto it = m_recvRanges.begin();
  while (it != m_recvRanges.end() && before(it->seq + it->length, seq)) ++it;
  while (it != m_recvRanges.end() && notAfter(it->seq, end)) {
    uint32_t itEnd = it->seq + it->length;
    if (before(it->seq, seq)) seq = it->seq;
    if (before(end, itEnd)) end = itEnd;
    it = m_recvRanges.erase(it);
  }
  m_recvRanges.insert(it, RecvRange{seq, end - seq});
}

IPseudoTcpNotify::WriteResult PseudoTcp::writePacket(uint32_t seq, uint8_t flags, uint32_t offset,
                                                     uint32_t length) {
  put32(m_packet, m_conversation);
  put32(m_packet + 4, seq);
  put32(m_packet + 8, m_rcvNxt);
  m_packet[12] = 0;
  m_packet[13] = static_cast<char>(flags);
  m_packet[14] = static_cast<char>((m_rcvWnd >> 8) & 0xFF);
  m_packet[15] = static_cast<char>(m_rcvWnd & 0xFF);
  put32(m_packet + 16, m_now);
  put32(m_packet + 20, m_tsRecent);
  m_lastAckSent = m_rcvNxt;
  m_advertisedEdge = m_rcvNxt + m_rcvWnd;
  if (length != 0) ringRead(m_sendBuffer, m_sendStart, offset, m_packet + HEADER_SIZE, length);

  IPseudoTcpNotify::WriteResult result = m_notify->TcpWritePacket(this, m_packet, HEADER_SIZE + length);
  if (result != IPseudoTcpNotify::WR_SUCCESS && result != IPseudoTcpNotify::WR_TRY_LATER)
    return IPseudoTcpNotify::WR_FAIL;
  if (result == IPseudoTcpNotify::WR_SUCCESS) {
    m_delayedAck = false;
    if (length != 0) m_lastSend = m_now;
  }
  return result;
}

void PseudoTcp::writeAck() { writePacket(m_sndNxt, 0, 0, 0); }

uint32_t PseudoTcp::queue(const char* data, uint32_t length, bool control) {
  length = std::min(length, BUFFER_SIZE - m_sendLength);
  if (length == 0) return 0;
  if (!m_sendSegments.empty() && m_sendSegments.back().control == control &&
      m_sendSegments.back().transmits == 0) {
    m_sendSegments.back().length += length;
  } else {
    m_sendSegments.push_back(SendSegment{m_sndUna + m_sendLength, length, 0, control});
  }
  ringWrite(m_sendBuffer, m_sendStart, m_sendLength, data, length);
  m_sendLength += length;
  return length;
}

void PseudoTcp::attemptSend(AckWish wish) {
  // After an idle spell the path's capacity is unknown again.
  if (static_cast<int64_t>(distance(m_now, m_lastSend)) > static_cast<int64_t>(m_rto)) {
    m_cwnd = 2 * m_mss;
    m_rateRunning = false;
  }
  for (;;) {
    uint32_t extra = (m_dupAcks == 1 || m_dupAcks == 2) ? m_dupAcks * m_mss : 0;
    uint32_t window = std::min(m_sndWnd, m_cwnd + extra);
    uint32_t inflight = inFlight();
    uint32_t usable = window > inflight ? window - inflight : 0;
    uint32_t available = m_sendLength > inflight ? std::min(m_sendLength - inflight, m_mss) : 0;
    if (available > usable) {
      // No small segments into a nearly closed window.
      if (static_cast<uint64_t>(usable) * 4 < window)
        available = 0;
      else
        available = usable;
    }

    if (available == 0) {
      if (wish == ACK_NONE) return;
      if (wish == ACK_DELAYED && m_delayedAck && m_holdAcks) {
        m_ackOwed = true;
        return;
      }
      if (wish == ACK_IMMEDIATE || m_delayedAck) {
        writeAck();
        return;
      }
      m_delayedAck = true;
      m_delayedAckStart = m_now;
      return;
    }

    auto seg = m_sendSegments.begin();
    while (seg != m_sendSegments.end() && seg->transmits != 0) ++seg;
    if (seg == m_sendSegments.end()) return;
    if (seg->length > available) {
      SendSegment rest{seg->seq + available, seg->length - available, 0, seg->control};
      seg->length = available;
      m_sendSegments.insert(std::next(seg), rest);
    }
    if (transmit(seg) != SEND_OK) return;
    wish = ACK_NONE;
  }
}

PseudoTcp::SendResult PseudoTcp::transmit(std::list<SendSegment>::iterator seg) {
  uint8_t limit = m_state == TCP_ESTABLISHED ? TRANSMIT_LIMIT_ESTABLISHED : TRANSMIT_LIMIT_EARLY;
  if (seg->transmits >= limit) return SEND_FAILED;

  uint32_t length = std::min(seg->length, m_mss);
  IPseudoTcpNotify::WriteResult result =
      writePacket(seg->seq, seg->control ? FLAG_CONTROL : 0, seg->seq - m_sndUna, length);
  if (result != IPseudoTcpNotify::WR_SUCCESS && m_sndUna == m_sndNxt && !m_rtoRunning) {
    // Nothing else would bring this segment out again: arm a short timer.
    m_rto = MIN_RTO;
    m_rtoRunning = true;
    m_rtoStart = m_now;
  }
  // A write that did not go out is the timer's to bring out again.
  if (result != IPseudoTcpNotify::WR_SUCCESS) m_probeSent = true;
  if (result == IPseudoTcpNotify::WR_TRY_LATER) return SEND_TRY_LATER;

  if (length < seg->length) {
    SendSegment rest{seg->seq + length, seg->length - length, seg->transmits, seg->control};
    seg->length = length;
    m_sendSegments.insert(std::next(seg), rest);
  }
  if (seg->transmits == 0) m_sndNxt += seg->length;
  ++seg->transmits;
  if (!m_rtoRunning) {
    m_rtoRunning = true;
    m_rtoStart = m_now;
  }
  // A write refused here (a local firewall, no route) counts as a segment
  // lost on the way: the timer brings it out again and the transmit limit
  // ends a stream whose writes keep failing. Nothing more is written now.
  return result == IPseudoTcpNotify::WR_SUCCESS ? SEND_OK : SEND_TRY_LATER;
}

void PseudoTcp::adjustMss() {
  m_mss = m_mtu - 52;
  m_ssthresh = std::max(m_ssthresh, 2 * m_mss);
  m_cwnd = std::max(m_cwnd, m_mss);
}

void PseudoTcp::closedown(unsigned int error) {
  m_sendLength = 0;
  m_sendSegments.clear();
  m_state = TCP_CLOSED;
  m_notify->notifyClosed(this, error);
}

void PseudoTcp::notifyClock(unsigned int now) {
  if (m_state == TCP_CLOSED) return;
  m_now = now;

  if (m_rtoRunning && reached(now, m_rtoStart, m_rto)) {
    if (m_sendSegments.empty()) {
      m_rtoRunning = false;
    } else {
      SendResult result = transmit(m_sendSegments.begin());
      if (result == SEND_FAILED) {
        closedown(ERROR_ABORTED);
        return;
      }
      if (result == SEND_OK) {
        m_ssthresh = lossThreshold();
        m_cwnd = 2 * m_mss;
      }
      uint32_t limit = (result == SEND_TRY_LATER || m_state != TCP_ESTABLISHED) ? EARLY_MAX_RTO : MAX_RTO;
      m_rto = std::min(limit, 2 * m_rto);
      m_rtoStart = now;
      // While the timer backs off, no probe runs ahead of it.
      m_probeSent = true;
    }
  }

  // No ack for a while outside recovery: the first segment (or the acks
  // that would have said it is missing) may be lost and nothing else would
  // bring word of it before the RTO, whose floor is hundreds of round trips
  // on a short path. Resend it once and take it as a loss.
  if (probeDue() && reached(now, m_rtoStart, probeWait())) {
    SendResult result = transmit(m_sendSegments.begin());
    if (result == SEND_FAILED) {
      closedown(ERROR_ABORTED);
      return;
    }
    m_probeSent = true;
    if (result == SEND_OK) {
      m_probeCut = true;
      m_probeAt = now;
      m_cwndBeforeProbe = m_cwnd;
      m_ssthreshBeforeProbe = m_ssthresh;
      m_ssthresh = lossThreshold();
      m_cwnd = std::max(m_ssthresh, 2 * m_mss);
    }
  }

  if (m_sndWnd == 0 && reached(now, m_lastSend, m_rto)) {
    // Give up only on a peer that left the last probe unanswered: probes
    // answered by a live peer end up further apart than the give-up time.
    if (reached(now, m_lastRecv, PROBE_GIVE_UP_MS) && before(m_lastRecv, m_lastSend)) {
      closedown(ERROR_ABORTED);
      return;
    }
    // One byte below SND.NXT: the peer answers with its current window.
    writePacket(m_sndNxt - 1, 0, 0, 0);
    m_lastSend = now;
    m_rto = std::min(MAX_RTO, 2 * m_rto);
  }

  // In recovery, SND.UNA still missing a round trip after it was resent: the
  // resent segment was lost too. The peer's duplicate acks show the path is
  // alive, so resend now rather than wait out the RTO, which on a short path
  // is hundreds of round trips.
  if (inRecovery() && reached(now, m_recoveryResend, resendWait()) && !m_sendSegments.empty()) {
    if (transmit(m_sendSegments.begin()) == SEND_FAILED) {
      closedown(ERROR_ABORTED);
      return;
    }
    m_recoveryResend = now;
    // The resent segment gets a whole RTO of its own.
    m_rtoStart = now;
  }

  if (m_delayedAck && reached(now, m_delayedAckStart, DELAYED_ACK_MS)) writeAck();
}

void PseudoTcp::holdAcks(bool hold) {
  m_holdAcks = hold;
  if (hold) return;
  bool owed = m_ackOwed;
  m_ackOwed = false;
  // Anything written since (data or an immediate ack) carried it already.
  if (owed && m_delayedAck && m_state != TCP_CLOSED) {
    m_now = m_clock();
    writeAck();
  }
}

bool PseudoTcp::getNextClock(unsigned int now, long& timeout) {
  if (m_state == TCP_CLOSED) {
    timeout = CLOSED_CLOCK_MS;
    return true;
  }
  timeout = IDLE_CLOCK_MS;
  if (m_delayedAck) timeout = std::min<long>(timeout, distance(m_delayedAckStart + DELAYED_ACK_MS, now));
  if (m_rtoRunning) timeout = std::min<long>(timeout, distance(m_rtoStart + m_rto, now));
  if (m_sndWnd == 0) timeout = std::min<long>(timeout, distance(m_lastSend + m_rto, now));
  if (inRecovery()) timeout = std::min<long>(timeout, distance(m_recoveryResend + resendWait(), now));
  if (probeDue()) timeout = std::min<long>(timeout, distance(m_rtoStart + probeWait(), now));
  return true;
}

}  // namespace Network
}  // namespace P2P
