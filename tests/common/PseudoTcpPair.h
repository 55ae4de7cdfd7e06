#ifndef ZV_TESTS_PSEUDOTCPPAIR_H
#define ZV_TESTS_PSEUDOTCPPAIR_H

// Two pseudo-TCP engines joined by a SimChannel, each with a small owner
// that streams a seeded byte pattern out and checks what comes in, all in
// the channel's virtual time. The owners act on notices the way the
// pseudo-TCP handler does: they note them inside the engine call and read or
// write after it returns. Header-only, shared by the tests and the benchmark.
// NOT thread safe: one thread drives the pair.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Private_Network/IPseudoTcpNotify.h"
#include "Private_Network/PseudoTcp.h"
#include "common/SimChannel.h"

namespace zvtest {

// The stream's bytes: position i holds bytes[i % size]. Pick a size no
// multiple of the segment size, so a misplaced segment never matches.
class StreamPattern {
 public:
  StreamPattern(uint64_t seed, size_t size) : m_bytes(size) {
    std::mt19937_64 random(seed);
    for (auto& b : m_bytes) b = static_cast<char>(random());
  }
  void copy(uint64_t pos, char* out, size_t n) const {
    while (n != 0) {
      size_t at = static_cast<size_t>(pos % m_bytes.size());
      size_t run = std::min(n, m_bytes.size() - at);
      std::memcpy(out, m_bytes.data() + at, run);
      out += run;
      pos += run;
      n -= run;
    }
  }
  bool matches(uint64_t pos, const char* data, size_t n) const {
    while (n != 0) {
      size_t at = static_cast<size_t>(pos % m_bytes.size());
      size_t run = std::min(n, m_bytes.size() - at);
      if (std::memcmp(data, m_bytes.data() + at, run) != 0) return false;
      data += run;
      pos += run;
      n -= run;
    }
    return true;
  }

 private:
  std::vector<char> m_bytes;
};

class PseudoTcpPair {
 public:
  typedef P2P::Network::PseudoTcp PseudoTcp;
  typedef P2P::Network::IPseudoTcpNotify IPseudoTcpNotify;

  // One engine and its owner.
  struct Side : public IPseudoTcpNotify {
    PseudoTcpPair* pair = nullptr;
    int index = 0;
    std::unique_ptr<PseudoTcp> tcp;

    int opened = 0, readable = 0, writable = 0, closed = 0;
    unsigned int closeError = 0;
    uint64_t segmentsWritten = 0;
    // Answers in place of the channel when set and not WR_SUCCESS.
    std::function<WriteResult(const char*, size_t)> writeHook;
    // Sees every segment the engine writes (before the channel does).
    std::function<void(const char*, size_t)> onWrite;

    // The owner's stream: what it sends, and what arrived so far.
    uint64_t toSend = 0, sent = 0, received = 0;
    bool corrupt = false;
    // Bytes asked of each recv at most (never beyond what the stream still
    // holds), as a reader of moderate frames would. A reader that drains the
    // buffer is woken again only once what it asked for more is buffered, so
    // a big ask (a 100 KiB frame body) waits until the window is used up.
    unsigned int readSize = 4096;
    bool reading = true;
    bool wantRead = false, wantWrite = false;

    uint64_t nextTickUs = 0, lastTickUs = SimChannel::NEVER;

    void notifyOpened(PseudoTcp*) override {
      ++opened;
      wantRead = wantWrite = true;
    }
    void notifyReadable(PseudoTcp*) override {
      ++readable;
      wantRead = true;
    }
    void notifyWritable(PseudoTcp*) override {
      ++writable;
      wantWrite = true;
    }
    void notifyClosed(PseudoTcp*, unsigned int error) override {
      ++closed;
      closeError = error;
    }
    WriteResult TcpWritePacket(PseudoTcp*, const char* segment, size_t length) override {
      ++segmentsWritten;
      if (onWrite) onWrite(segment, length);
      if (writeHook) {
        WriteResult r = writeHook(segment, length);
        if (r != WR_SUCCESS) return r;
      }
      pair->m_channel.send(index, segment, length);
      return WR_SUCCESS;
    }
  };

  // clockBase is both engines' clock at virtual time 0.
  PseudoTcpPair(SimChannel& channel, const StreamPattern& pattern, uint32_t clockBase = 1000)
      : m_channel(channel), m_pattern(pattern), m_clockBase(clockBase), m_buffer(256 * 1024) {
    for (int i = 0; i < 2; ++i) {
      Side& s = m_sides[i];
      s.pair = this;
      s.index = i;
      s.tcp.reset(new PseudoTcp(&s, 0, [this] { return nowMs(); }));
      m_channel.setReceiver(i, [this, i](const char* data, size_t length) {
        m_sides[i].tcp->notifyPacket(data, length);
      });
    }
  }
  ~PseudoTcpPair() {
    m_channel.setReceiver(0, nullptr);
    m_channel.setReceiver(1, nullptr);
  }

  Side& side(int i) { return m_sides[i]; }
  PseudoTcp& engine(int i) { return *m_sides[i].tcp; }
  uint32_t nowMs() const { return static_cast<uint32_t>(m_clockBase + m_channel.nowUs() / 1000); }
  SimChannel& channel() { return m_channel; }

  // Side from streams total pattern bytes to the other side once open.
  void stream(int from, uint64_t total) { m_sides[from].toSend = total; }
  // The other side has every byte from sent so far, none wrong.
  bool delivered(int from) const {
    const Side& to = m_sides[1 - from];
    return !to.corrupt && to.received == m_sides[from].toSend;
  }
  bool established() const {
    return m_sides[0].tcp->getState() == PseudoTcp::TCP_ESTABLISHED &&
           m_sides[1].tcp->getState() == PseudoTcp::TCP_ESTABLISHED;
  }

  // Drives both engines and the channel until done() holds (true) or the
  // virtual time would pass limitUs (false).
  bool run(const std::function<bool()>& done, uint64_t limitUs) {
    for (;;) {
      for (Side& s : m_sides) pump(s);
      for (Side& s : m_sides) reschedule(s);
      if (done()) return true;
      uint64_t delivery = m_channel.nextDeliveryUs();
      uint64_t tick = std::min(m_sides[0].nextTickUs, m_sides[1].nextTickUs);
      uint64_t next = std::min(delivery, tick);
      if (next > limitUs) {
        m_channel.runUntil(limitUs);
        return done();
      }
      if (delivery <= tick) {
        m_channel.deliverNext();
        continue;
      }
      m_channel.runUntil(next);
      for (Side& s : m_sides) {
        if (s.nextTickUs == next) {
          s.lastTickUs = next;
          s.tcp->notifyClock(nowMs());
        }
      }
    }
  }
  // Runs for a stretch of virtual time.
  void runFor(uint64_t us) {
    uint64_t end = m_channel.nowUs() + us;
    run([] { return false; }, end);
  }

 private:
  void pump(Side& s) {
    PseudoTcp& tcp = *s.tcp;
    if (tcp.getState() != PseudoTcp::TCP_ESTABLISHED) return;
    // As the handler does, the owner tops the buffer up whenever a segment
    // freed room, not only on the writable notice.
    if (tcp.getSendBuffered() < PseudoTcp::BUFFER_SIZE) s.wantWrite = true;
    while (s.wantWrite && s.sent < s.toSend) {
      // Copy only what can be taken; a full buffer still gets one call, which
      // refuses it and arms the writable notice.
      uint64_t room = std::max<uint32_t>(1, PseudoTcp::BUFFER_SIZE - tcp.getSendBuffered());
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(s.toSend - s.sent, room));
      m_pattern.copy(s.sent, m_buffer.data(), chunk);
      int n = tcp.send(m_buffer.data(), static_cast<unsigned int>(chunk));
      if (n < 0) s.wantWrite = false;  // the writable notice brings us back
      if (n <= 0) break;
      s.sent += static_cast<uint64_t>(n);
    }
    // Like the handler reading a frame, never ask for more than is still to come.
    uint64_t expected = m_sides[1 - s.index].toSend;
    while (s.reading && s.wantRead && s.received < expected) {
      uint64_t ask = std::min<uint64_t>({s.readSize, m_buffer.size(), expected - s.received});
      int n = tcp.recv(m_buffer.data(), static_cast<unsigned int>(ask));
      if (n < 0) {
        s.wantRead = false;  // the readable notice brings us back
        break;
      }
      if (!m_pattern.matches(s.received, m_buffer.data(), static_cast<size_t>(n))) s.corrupt = true;
      s.received += static_cast<uint64_t>(n);
    }
  }

  void reschedule(Side& s) {
    long timeout = 0;
    s.tcp->getNextClock(nowMs(), timeout);
    uint64_t now = m_channel.nowUs();
    uint64_t msStart = now / 1000 * 1000;
    if (timeout > 0)
      s.nextTickUs = msStart + static_cast<uint64_t>(timeout) * 1000;
    else
      s.nextTickUs = s.lastTickUs == now ? msStart + 1000 : now;  // due: tick now, once
  }

  SimChannel& m_channel;
  const StreamPattern& m_pattern;
  uint32_t m_clockBase;
  Side m_sides[2];
  std::vector<char> m_buffer;
};

}  // namespace zvtest

#endif
