#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "Private_Network/IPseudoTcpNotify.h"
#include "Private_Network/PseudoTcp.h"
#include "common/LogCapture.h"
#include "common/PseudoTcpPair.h"
#include "common/SimChannel.h"

using namespace P2P::Network;
using zvtest::PseudoTcpPair;
using zvtest::SimChannel;
using zvtest::StreamPattern;

namespace {

const uint32_t kMss = PseudoTcp::MSS_ESTABLISHED;

struct Seg {
  uint32_t conversation, seq, ack;
  uint8_t control, flags;
  uint32_t window, tsval, tsecr;
  std::string payload;
  uint32_t at;  // our clock when written
};

uint32_t get32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

Seg decode(const std::string& s, uint32_t at) {
  Seg g;
  g.conversation = get32(s, 0);
  g.seq = get32(s, 4);
  g.ack = get32(s, 8);
  g.control = static_cast<uint8_t>(s[12]);
  g.flags = static_cast<uint8_t>(s[13]);
  g.window = (uint32_t(uint8_t(s[14])) << 8) | uint8_t(s[15]);
  g.tsval = get32(s, 16);
  g.tsecr = get32(s, 20);
  g.payload = s.substr(24);
  g.at = at;
  return g;
}

std::string segment(uint32_t seq, uint32_t ack, uint8_t flags, const std::string& payload = "",
                    uint16_t window = 64512, uint32_t tsval = 0, uint32_t tsecr = 0, uint32_t conversation = 0) {
  std::string s;
  put32(s, conversation);
  put32(s, seq);
  put32(s, ack);
  s.push_back(0);
  s.push_back(static_cast<char>(flags));
  s.push_back(static_cast<char>(window >> 8));
  s.push_back(static_cast<char>(window));
  put32(s, tsval);
  put32(s, tsecr);
  return s + payload;
}

const std::string kConnect(1, '\0');

// Records what the engine says and writes; the test plays the peer by hand.
class Recorder : public IPseudoTcpNotify {
 public:
  void notifyOpened(PseudoTcp*) override { ++opened; }
  void notifyReadable(PseudoTcp*) override { ++readable; }
  void notifyWritable(PseudoTcp*) override { ++writable; }
  void notifyClosed(PseudoTcp*, unsigned int error) override {
    ++closed;
    closeError = error;
  }
  WriteResult TcpWritePacket(PseudoTcp*, const char* data, size_t length) override {
    attempts.push_back(decode(std::string(data, length), *clock));
    if (result == WR_SUCCESS) written.push_back(attempts.back());
    return result;
  }
  const uint32_t* clock = nullptr;
  WriteResult result = WR_SUCCESS;
  std::vector<Seg> attempts, written;
  int opened = 0, readable = 0, writable = 0, closed = 0;
  unsigned int closeError = 0;
};

// An engine connected to a peer played by hand: RCV.NXT 1 and SND.NXT 1.
struct Connected {
  explicit Connected(uint32_t& now) : tcp(&peer, 0, [&now] { return now; }) {
    peer.clock = &now;
    tcp.connect();
    std::string answer = segment(0, 1, 0x02, kConnect);
    tcp.notifyPacket(answer.data(), answer.size());
  }
  bool feed(const std::string& s) { return tcp.notifyPacket(s.data(), s.size()); }
  Recorder peer;
  PseudoTcp tcp;
};

class PseudoTcpWire : public ::testing::Test {
 protected:
  PseudoTcpWire() : tcp(&peer, 0, [this] { return now; }) { peer.clock = &now; }

  bool feed(const std::string& s) { return tcp.notifyPacket(s.data(), s.size()); }
  void tick(uint32_t ms) {
    now += ms;
    tcp.notifyClock(now);
  }
  long nextClock() {
    long timeout = 0;
    EXPECT_TRUE(tcp.getNextClock(now, timeout));
    return timeout;
  }
  // Connects to a peer whose answer arrives rttMs later; our first byte has seq 1, the peer's too.
  void establish(uint32_t rttMs = 0) {
    ASSERT_EQ(0, tcp.connect());
    uint32_t sentAt = now;
    now += rttMs;
    ASSERT_TRUE(feed(segment(0, 1, 0x02, kConnect, 64512, 7, sentAt)));
    ASSERT_EQ(PseudoTcp::TCP_ESTABLISHED, tcp.getState());
    tick(50);  // our delayed ack of the peer's connect
    ASSERT_EQ(2u, peer.written.size());
    peer.written.clear();
    peer.attempts.clear();
  }
  // Data segments (payload, no control flag) written so far.
  std::vector<Seg> dataWritten() const {
    std::vector<Seg> out;
    for (const Seg& s : peer.written)
      if (!s.payload.empty() && !(s.flags & 0x02)) out.push_back(s);
    return out;
  }

  uint32_t now = 1000;
  Recorder peer;
  PseudoTcp tcp;
};

TEST_F(PseudoTcpWire, ConnectFromListenWritesOneControlSegment) {
  ASSERT_EQ(0, tcp.connect());
  ASSERT_EQ(1u, peer.written.size());
  const Seg& s = peer.written[0];
  EXPECT_EQ(25u, 24 + s.payload.size());
  EXPECT_EQ(kConnect, s.payload);
  EXPECT_EQ(0x02, s.flags);
  EXPECT_EQ(0, s.control);
  EXPECT_EQ(0u, s.conversation);
  EXPECT_EQ(0u, s.seq);
  EXPECT_EQ(0u, s.ack);
  EXPECT_EQ(64512u, s.window);
  EXPECT_EQ(now, s.tsval);
  EXPECT_EQ(PseudoTcp::TCP_SYN_SENT, tcp.getState());
  EXPECT_EQ(-1, tcp.connect());
  EXPECT_EQ(-1, tcp.send("x", 1));
  char b[4];
  EXPECT_EQ(-1, tcp.recv(b, sizeof b));
}

TEST(PseudoTcpPairTest, BackToBackReachEstablishedAfterTwoControlsAndOneAck) {
  SimChannel channel(1);
  StreamPattern pattern(1, 1000);
  PseudoTcpPair pair(channel, pattern);
  std::vector<Seg> wrote[2];
  for (int i = 0; i < 2; ++i)
    pair.side(i).onWrite = [&wrote, i](const char* d, size_t n) { wrote[i].push_back(decode(std::string(d, n), 0)); };
  ASSERT_EQ(0, pair.engine(0).connect());
  ASSERT_TRUE(pair.run([&] { return pair.established(); }, 1000000));
  pair.runFor(5000000);  // nothing more is exchanged

  ASSERT_EQ(2u, wrote[0].size());
  ASSERT_EQ(1u, wrote[1].size());
  EXPECT_EQ(0x02, wrote[0][0].flags);
  EXPECT_EQ(0x02, wrote[1][0].flags);
  EXPECT_EQ(1u, wrote[1][0].ack);
  EXPECT_EQ(0, wrote[0][1].flags);
  EXPECT_TRUE(wrote[0][1].payload.empty());
  EXPECT_EQ(1u, wrote[0][1].ack);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(1, pair.side(i).opened);
    EXPECT_EQ(kMss, pair.engine(i).getMss());
    EXPECT_EQ(0, pair.side(i).closed);
  }
}

TEST(PseudoTcpLengths, DatagramLengths) {
  struct Case {
    size_t length;
    bool accepted;
  } cases[] = {{0, false}, {23, false}, {24, true}, {25, true}, {65535, true}, {65536, false}};
  for (const Case& c : cases) {
    uint32_t now = 1000;
    Recorder rec;
    rec.clock = &now;
    PseudoTcp t(&rec, 0, [&] { return now; });
    t.connect();
    std::string answer = segment(0, 1, 0x02, kConnect);
    ASSERT_TRUE(t.notifyPacket(answer.data(), answer.size()));
    rec.written.clear();
    // A header acknowledging our connect, then data from seq 1 up to the length.
    std::string d = segment(1, 1, 0);
    d.resize(c.length, 'z');
    EXPECT_EQ(c.accepted, t.notifyPacket(d.data(), d.size())) << c.length;
    uint32_t payload = c.accepted ? uint32_t(c.length - 24) : 0;
    EXPECT_EQ(std::min<uint32_t>(payload, 64512), t.getRecvBuffered()) << c.length;
    EXPECT_EQ(payload != 0 ? 1 : 0, rec.readable) << c.length;
    EXPECT_EQ(PseudoTcp::TCP_ESTABLISHED, t.getState());
    if (c.length == 24) {
      EXPECT_TRUE(rec.written.empty()) << "a pure ack is not answered";
    }
  }
}

TEST_F(PseudoTcpWire, PureAckChangesNoStream) {
  establish();
  EXPECT_TRUE(feed(segment(1, 1, 0)));
  EXPECT_EQ(0, peer.readable);
  EXPECT_EQ(0u, tcp.getRecvBuffered());
  EXPECT_TRUE(peer.written.empty());
}

TEST_F(PseudoTcpWire, RefusedSegmentsAndTheirLogs) {
  struct Case {
    const char* name;
    std::string datagram;
    const char* log;  // nullptr: nothing logged
  } cases[] = {
      {"control code 1", segment(0, 0, 0x02, std::string(1, '\1')), nullptr},
      {"control without code", segment(0, 0, 0x02), "[PseudoTcp::process]Missing control code\n"},
      {"other conversation", segment(0, 0, 0x02, kConnect, 64512, 0, 0, 1), "[PseudoTcp::process]wrong conversation"},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    EXPECT_FALSE(feed(c.datagram)) << c.name;
    EXPECT_EQ(c.log ? std::string(c.log) : std::string(), log.text()) << c.name;
    EXPECT_EQ(PseudoTcp::TCP_LISTEN, tcp.getState()) << c.name;
    EXPECT_TRUE(peer.written.empty()) << c.name;
  }
}

// A reset counts only with a sequence number inside the receive window (it
// used to count whatever its number, which let anyone who could reach the
// port end the stream); the resets below carry RCV.NXT, 0 until the peer's
// connect arrives and 1 after it.
TEST_F(PseudoTcpWire, ResetClosesWith10054InEveryOpenState) {
  // 0: LISTEN, 1: SYN_SENT, 2: SYN_RECEIVED, 3: ESTABLISHED
  for (int state = 0; state <= 3; ++state) {
    Recorder rec;
    rec.clock = &now;
    PseudoTcp t(&rec, 0, [this] { return now; });
    if (state == 1 || state == 3) t.connect();
    if (state == 2) {
      std::string c = segment(0, 0, 0x02, kConnect);
      t.notifyPacket(c.data(), c.size());
    }
    if (state == 3) {
      std::string c = segment(0, 1, 0x02, kConnect);
      t.notifyPacket(c.data(), c.size());
    }
    ASSERT_EQ(state, t.getState());
    const uint32_t rcvNxt = state >= 2 ? 1 : 0;
    std::string reset = segment(rcvNxt, 0, 0x04);
    EXPECT_FALSE(t.notifyPacket(reset.data(), reset.size()));
    EXPECT_EQ(PseudoTcp::TCP_CLOSED, t.getState());
    EXPECT_EQ(1, rec.closed);
    EXPECT_EQ(10054u, rec.closeError);
    long timeout = 0;
    t.getNextClock(now, timeout);
    EXPECT_EQ(60000, timeout);
    size_t before = rec.attempts.size();
    t.notifyClock(now + 100000);
    EXPECT_EQ(before, rec.attempts.size());
    // Closed is final; later segments are refused with a log.
    zvtest::LogCapture log;
    EXPECT_FALSE(t.notifyPacket(reset.data(), reset.size()));
    EXPECT_EQ("[PseudoTcp::process]closed \n", log.text());
    EXPECT_EQ(1, rec.closed);
  }
}

// A blind sender must hit the receive window [RCV.NXT, RCV.NXT + RCV.WND).
TEST(PseudoTcpResetTest, ResetOutsideTheReceiveWindowIsIgnored) {
  struct Case {
    const char* name;
    uint32_t seq;  // RCV.NXT is 1, RCV.WND 64512
    bool closes;
  } cases[] = {
      {"guessed 0", 0, false},
      {"one past the window", 1 + 64512, false},
      {"half the sequence space away", 1 + 0x80000000u, false},
      {"last byte of the window", 64512, true},
  };
  for (const Case& c : cases) {
    uint32_t now = 1000;
    Connected e(now);
    ASSERT_EQ(PseudoTcp::TCP_ESTABLISHED, e.tcp.getState());
    EXPECT_FALSE(e.feed(segment(c.seq, 1, 0x04))) << c.name;
    EXPECT_EQ(c.closes ? PseudoTcp::TCP_CLOSED : PseudoTcp::TCP_ESTABLISHED, e.tcp.getState()) << c.name;
    EXPECT_EQ(c.closes ? 1 : 0, e.peer.closed) << c.name;
    if (!c.closes) {
      // The stream still takes data after an ignored reset.
      EXPECT_TRUE(e.feed(segment(1, 1, 0, "a"))) << c.name;
      char b;
      EXPECT_EQ(1, e.tcp.recv(&b, 1)) << c.name;
    }
  }
}

// The side that answers a connect takes the peer's first sequence number from
// it, whatever it is, so a sender may start anywhere.
TEST(PseudoTcpStartTest, ConnectTeachesThePeersFirstSequenceNumber) {
  const uint32_t starts[] = {0, 1234567u, 0xFFFFFFFFu};
  for (uint32_t start : starts) {
    uint32_t now = 1000;
    Recorder active, passive;
    active.clock = passive.clock = &now;
    PseudoTcp a(&active, 0, [&] { return now; });
    PseudoTcp b(&passive, 0, [&] { return now; });
    ASSERT_TRUE(a.setSequenceStart(start, 0));
    ASSERT_TRUE(b.setSequenceStart(~start, 0));
    // Hand segments across until both sides are quiet.
    size_t fromA = 0, fromB = 0;
    auto pump = [&] {
      for (bool moved = true; moved;) {
        moved = false;
        for (; fromA < active.written.size(); ++fromA, moved = true) {
          std::string w = segment(active.written[fromA].seq, active.written[fromA].ack, active.written[fromA].flags,
                                  active.written[fromA].payload);
          b.notifyPacket(w.data(), w.size());
        }
        for (; fromB < passive.written.size(); ++fromB, moved = true) {
          std::string w = segment(passive.written[fromB].seq, passive.written[fromB].ack,
                                  passive.written[fromB].flags, passive.written[fromB].payload);
          a.notifyPacket(w.data(), w.size());
        }
        now += 60;
        a.notifyClock(now);
        b.notifyClock(now);
      }
    };
    ASSERT_EQ(0, a.connect());
    pump();
    ASSERT_EQ(PseudoTcp::TCP_ESTABLISHED, a.getState()) << start;
    ASSERT_EQ(PseudoTcp::TCP_ESTABLISHED, b.getState()) << start;
    EXPECT_EQ(start, active.written.front().seq) << start;
    ASSERT_EQ(5, a.send("hello", 5));
    ASSERT_EQ(3, b.send("abc", 3));
    pump();
    char buf[8];
    ASSERT_EQ(5, b.recv(buf, sizeof buf)) << start;
    EXPECT_EQ("hello", std::string(buf, 5));
    ASSERT_EQ(3, a.recv(buf, sizeof buf)) << start;
    EXPECT_EQ("abc", std::string(buf, 3));
  }
}

TEST_F(PseudoTcpWire, ThreeDuplicateAcksRetransmitOnceAndInflateCwnd) {
  establish();
  std::string data(10 * kMss, 'd');
  ASSERT_EQ(int(data.size()), tcp.send(data.data(), data.size()));
  ASSERT_EQ(2u, dataWritten().size());  // cwnd 2 MSS after the handshake ack

  // A segment carrying data does not count as a duplicate.
  EXPECT_TRUE(feed(segment(1, 1, 0, "p")));
  // The first two duplicates each let one new segment out (limited transmit).
  EXPECT_TRUE(feed(segment(2, 1, 0)));
  EXPECT_EQ(3u, dataWritten().size());
  EXPECT_TRUE(feed(segment(2, 1, 0)));
  EXPECT_EQ(4u, dataWritten().size());
  EXPECT_TRUE(feed(segment(2, 1, 0)));

  int resent = 0;
  for (const Seg& s : dataWritten()) resent += s.seq == 1 ? 1 : 0;
  EXPECT_EQ(2, resent);  // the first transmission and exactly one retransmission
  EXPECT_EQ(1u, dataWritten()[4].seq);
  EXPECT_EQ(tcp.getSsthresh() + 3 * kMss, tcp.getCwnd());
  EXPECT_EQ(2 * kMss, tcp.getSsthresh());  // half of 4 MSS in flight

  // A fourth duplicate only inflates the window further.
  uint32_t cwnd = tcp.getCwnd();
  EXPECT_TRUE(feed(segment(2, 1, 0)));
  resent = 0;
  for (const Seg& s : dataWritten()) resent += s.seq == 1 ? 1 : 0;
  EXPECT_EQ(2, resent);
  EXPECT_EQ(cwnd + kMss, tcp.getCwnd());
}

// Leaving recovery on the ack of the whole flight: the window goes on at
// ssthresh, not at one segment (in flight + MSS with nothing in flight).
TEST_F(PseudoTcpWire, RecoveryEndsAtSsthreshWhenTheWholeFlightIsAcknowledged) {
  establish();
  std::string data(10 * kMss, 'd');
  ASSERT_EQ(int(data.size()), tcp.send(data.data(), data.size()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(feed(segment(2, 1, 0)));
  ASSERT_EQ(2 * kMss, tcp.getSsthresh());
  uint32_t highest = 1;
  for (const Seg& s : dataWritten()) highest = std::max(highest, s.seq + uint32_t(s.payload.size()));
  EXPECT_TRUE(feed(segment(2, highest, 0)));
  EXPECT_EQ(tcp.getSsthresh(), tcp.getCwnd());
}

// Pure acks of SND.UNA count as duplicates only while the window they carry
// stays the same: the peer's window updates after its reads are no sign of loss.
TEST_F(PseudoTcpWire, AcksThatMoveTheWindowAreNoDuplicates) {
  establish();
  std::string data(10 * kMss, 'd');
  ASSERT_EQ(int(data.size()), tcp.send(data.data(), data.size()));
  for (uint16_t window : {60000, 61000, 62000, 63000}) EXPECT_TRUE(feed(segment(2, 1, 0, "", window)));
  int resent = 0;
  for (const Seg& s : dataWritten()) resent += s.seq == 1 ? 1 : 0;
  EXPECT_EQ(1, resent);
  // Three more with the last window unchanged are duplicates.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(feed(segment(2, 1, 0, "", 63000)));
  resent = 0;
  for (const Seg& s : dataWritten()) resent += s.seq == 1 ? 1 : 0;
  EXPECT_EQ(2, resent);
}

// A read that reopens a window the peer has (nearly) used up is told at once
// in a pure ack: the peer would otherwise wait for our delayed ack or, for a
// closed window, its own probe. A window still more than half open waits.
TEST(PseudoTcpWindowTest, ReadReopeningASmallWindowAcksAtOnce) {
  struct Case {
    const char* name;
    uint32_t received;
    bool ackAtRead;
  } cases[] = {
      {"window closed", 64512, true},
      {"360 bytes left", 66 * kMss, true},
      {"a third left", 44 * kMss, true},
      {"more than half left", 20 * kMss, false},
  };
  for (const Case& c : cases) {
    uint32_t now = 1000;
    Connected e(now);
    for (uint32_t seq = 1; seq < 1 + c.received; seq += kMss) {
      uint32_t n = std::min(kMss, 1 + c.received - seq);
      ASSERT_TRUE(e.feed(segment(seq, 1, 0, std::string(n, 'w')))) << c.name;
    }
    e.peer.written.clear();
    std::vector<char> buf(70000);
    ASSERT_EQ(int(c.received), e.tcp.recv(buf.data(), buf.size())) << c.name;
    bool acked = false;
    for (const Seg& s : e.peer.written)
      acked = acked || (s.payload.empty() && s.ack == 1 + c.received && s.window == 64512);
    EXPECT_EQ(c.ackAtRead, acked) << c.name;
  }
}

// No ack at all for two round trips outside recovery: SND.UNA is resent
// once, well before the RTO's 250 ms floor, and taken as a loss; the next
// ack tells whether it was one (it echoes the resend's time) or only late
// (the original's), and a late one takes the cut back.
class PseudoTcpProbe : public PseudoTcpWire {
 protected:
  // Sends two segments into silence until the resend; its time in sentAt and resentAt.
  void probe() {
    establish(20);  // SRTT 20, RTTVAR 10: two round trips and 4 RTTVAR is 82 ms
    std::string data(10 * kMss, 'd');
    ASSERT_EQ(int(data.size()), tcp.send(data.data(), data.size()));
    ASSERT_EQ(2u, dataWritten().size());
    sentAt = now;
    EXPECT_EQ(82, nextClock());
    tick(82);
    ASSERT_EQ((std::vector<uint32_t>{0, 82}), gapsAt(1));
    resentAt = now;
    EXPECT_EQ(2 * kMss, tcp.getSsthresh());
    // One resend only; the RTO still runs from the first send.
    EXPECT_EQ(250 - 82, nextClock());
    tick(100);
    EXPECT_EQ(2u, gapsAt(1).size());
  }
  std::vector<uint32_t> gapsAt(uint32_t seq) const {
    std::vector<uint32_t> out;
    for (const Seg& s : dataWritten())
      if (s.seq == seq) out.push_back(s.at - sentAt);
    return out;
  }
  uint32_t sentAt = 0, resentAt = 0;
};

TEST_F(PseudoTcpProbe, SilenceResendsTheFirstSegmentBeforeTheRtoAndAnAckOfTheResendKeepsTheCut) {
  probe();
  EXPECT_TRUE(feed(segment(1, 1 + 2 * kMss, 0, "", 64512, 0, resentAt)));
  EXPECT_EQ(2 * kMss, tcp.getSsthresh());
}

TEST_F(PseudoTcpProbe, AnAckOfTheOriginalTakesTheCutBack) {
  probe();
  EXPECT_TRUE(feed(segment(1, 1 + 2 * kMss, 0, "", 64512, 0, sentAt)));
  EXPECT_EQ(64512u, tcp.getSsthresh());
}

// Transmission times of the one segment at seq, each minus the first.
std::vector<uint32_t> gaps(const std::vector<Seg>& written, uint32_t seq) {
  std::vector<uint32_t> out;
  uint32_t last = 0;
  bool first = true;
  for (const Seg& s : written) {
    if (s.seq != seq || s.payload.empty()) continue;
    if (!first) out.push_back(s.at - last);
    first = false;
    last = s.at;
  }
  return out;
}

TEST_F(PseudoTcpWire, RetransmissionLostInRecoveryIsResentAfterARoundTripNotTheRto) {
  establish(20);  // one sample: SRTT 20, RTTVAR 10, RTO at its 250 ms floor
  std::string data(10 * kMss, 'd');
  ASSERT_EQ(int(data.size()), tcp.send(data.data(), data.size()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(feed(segment(2, 1, 0)));
  ASSERT_EQ((std::vector<uint32_t>{0}), gaps(dataWritten(), 1));  // the fast retransmit
  const uint32_t cwnd = tcp.getCwnd();
  // The duplicates go on, the resent segment is never acknowledged: it is
  // resent each SRTT + 4 RTTVAR + 1 tick, and the RTO, restarted by each
  // resend, never collapses the window.
  for (int i = 0; i < 4; ++i) {
    const long wait = nextClock();
    EXPECT_EQ(61, wait);
    tick(static_cast<uint32_t>(wait));
    EXPECT_TRUE(feed(segment(2, 1, 0)));
  }
  EXPECT_EQ((std::vector<uint32_t>{0, 61, 61, 61, 61}), gaps(dataWritten(), 1));
  EXPECT_EQ(cwnd + 4 * kMss, tcp.getCwnd());
  // Once all that was sent is acknowledged, no more resends.
  uint32_t highest = 1;
  for (const Seg& s : dataWritten()) highest = std::max(highest, s.seq + uint32_t(s.payload.size()));
  EXPECT_TRUE(feed(segment(2, highest, 0)));
  tick(61);
  EXPECT_EQ(5u, gaps(dataWritten(), 1).size());
}

// A batch of segments handed in while acks are held: in-order data is
// acknowledged once, when the hold ends, with the ack of the whole batch; a
// segment out of order is still answered at once, so the sender's duplicate
// acks (and its fast retransmit) do not wait for the batch.
TEST_F(PseudoTcpWire, HeldAcksAnswerABatchOnceButOutOfOrderAtOnce) {
  struct Case {
    const char* name;
    std::vector<uint32_t> segments;  // index of each MSS-sized segment, in arrival order
    size_t acksDuringBatch;
    uint32_t ackAfter;  // RCV.NXT the final ack carries, in segments
  } cases[] = {
      {"six in order", {0, 1, 2, 3, 4, 5}, 0, 6},
      {"one missing", {0, 1, 3, 4}, 2, 2},
  };
  for (const Case& c : cases) {
    uint32_t clock = 1000;
    Recorder rec;
    rec.clock = &clock;
    PseudoTcp t(&rec, 0, [&] { return clock; });
    std::string hello = segment(0, 0, 0x02, kConnect);
    ASSERT_TRUE(t.notifyPacket(hello.data(), hello.size()));
    std::string ack = segment(1, 1, 0);
    ASSERT_TRUE(t.notifyPacket(ack.data(), ack.size()));
    ASSERT_EQ(PseudoTcp::TCP_ESTABLISHED, t.getState()) << c.name;
    rec.written.clear();

    t.holdAcks(true);
    for (uint32_t i : c.segments) {
      std::string d = segment(1 + i * kMss, 1, 0, std::string(kMss, 'b'));
      ASSERT_TRUE(t.notifyPacket(d.data(), d.size())) << c.name;
    }
    EXPECT_EQ(c.acksDuringBatch, rec.written.size()) << c.name;
    t.holdAcks(false);
    ASSERT_FALSE(rec.written.empty()) << c.name;
    EXPECT_EQ(1 + c.ackAfter * kMss, rec.written.back().ack) << c.name;
    const size_t afterRelease = rec.written.size();
    // Nothing more is owed: neither a second release nor the delayed-ack timer writes again.
    t.holdAcks(false);
    clock += 100;
    t.notifyClock(clock);
    EXPECT_EQ(afterRelease, rec.written.size()) << c.name;
  }
}

TEST_F(PseudoTcpWire, RtoBacksOffToSixtySecondsThenGivesUpAfterFifteenTransmissions) {
  establish(1000);  // one round trip of 1000 ms: RTO = 1000 + 4 * 500
  ASSERT_EQ(3000u, tcp.getRto());
  ASSERT_EQ(5, tcp.send("hello", 5));
  for (int i = 0; i < 10000 && tcp.getState() != PseudoTcp::TCP_CLOSED; ++i) tick(uint32_t(std::max(1L, nextClock())));

  std::vector<uint32_t> expected = {3000, 6000, 12000, 24000, 48000};
  expected.resize(14, 60000);
  EXPECT_EQ(expected, gaps(peer.written, 1));
  EXPECT_EQ(1, peer.closed);
  EXPECT_EQ(10053u, peer.closeError);
  EXPECT_EQ(60000u, now - peer.written.back().at);
}

TEST_F(PseudoTcpWire, RtoStaysAtThreeSecondsBeforeEstablishedThenGivesUpAfterThirty) {
  ASSERT_EQ(0, tcp.connect());
  for (int i = 0; i < 10000 && tcp.getState() != PseudoTcp::TCP_CLOSED; ++i) tick(uint32_t(std::max(1L, nextClock())));
  EXPECT_EQ(std::vector<uint32_t>(29, 3000), gaps(peer.written, 0));
  EXPECT_EQ(1, peer.closed);
  EXPECT_EQ(10053u, peer.closeError);
  EXPECT_EQ(3000u, now - peer.written.back().at);
}

TEST_F(PseudoTcpWire, TryLaterArmsShortTimerAndCapsBackOffAtThreeSeconds) {
  establish();
  peer.result = IPseudoTcpNotify::WR_TRY_LATER;
  ASSERT_EQ(5, tcp.send("hello", 5));
  EXPECT_TRUE(peer.written.empty());
  EXPECT_EQ(250u, tcp.getRto());
  EXPECT_EQ(250, nextClock());
  peer.result = IPseudoTcpNotify::WR_SUCCESS;
  tick(250);
  ASSERT_EQ(1u, dataWritten().size());
  EXPECT_EQ(500u, tcp.getRto());
  // Back off to 8000 ms, then a refused write brings the RTO back to 3000 ms.
  tick(500);
  tick(1000);
  tick(2000);
  tick(4000);
  EXPECT_EQ(8000u, tcp.getRto());
  peer.result = IPseudoTcpNotify::WR_TRY_LATER;
  tick(8000);
  EXPECT_EQ(3000u, tcp.getRto());
  // A write that fails outright counts as a lost transmission: the stream
  // ends at the transmit limit, not at the first refusal. (This once pinned
  // a close at the first failed retransmission.)
  auto dataTries = [&] {
    return std::count_if(peer.attempts.begin(), peer.attempts.end(), [](const Seg& s) { return !s.payload.empty(); });
  };
  const long before = dataTries();
  peer.result = IPseudoTcpNotify::WR_FAIL;
  tick(3000);
  EXPECT_EQ(0, peer.closed);
  for (int i = 0; i < 100 && tcp.getState() != PseudoTcp::TCP_CLOSED; ++i) tick(uint32_t(std::max(1L, nextClock())));
  EXPECT_EQ(1, peer.closed);
  EXPECT_EQ(10053u, peer.closeError);
  // 15 transmissions in all: the 5 written and 10 refused.
  EXPECT_EQ(10, dataTries() - before);
}

// A segment whose first write fails is not forgotten: with nothing else in
// flight the short timer brings it out, in every state a stream may send in.
TEST_F(PseudoTcpWire, AFailedFirstWriteIsResentByTheTimer) {
  struct Case {
    const char* name;
    bool established;
  } cases[] = {{"data once established", true}, {"the connect segment", false}};
  for (const Case& c : cases) {
    Recorder rec;
    uint32_t clock = 1000;
    rec.clock = &clock;
    PseudoTcp t(&rec, 0, [&clock] { return clock; });
    auto next = [&] {
      long timeout = 0;
      t.getNextClock(clock, timeout);
      return timeout;
    };
    if (c.established) {
      ASSERT_EQ(0, t.connect());
      ASSERT_TRUE(t.notifyPacket(segment(0, 1, 0x02, kConnect, 64512, 7, clock).data(),
                                 segment(0, 1, 0x02, kConnect, 64512, 7, clock).size()));
      ASSERT_EQ(PseudoTcp::TCP_ESTABLISHED, t.getState());
      clock += 50;
      t.notifyClock(clock);
      rec.written.clear();
      rec.result = IPseudoTcpNotify::WR_FAIL;
      ASSERT_EQ(5, t.send("hello", 5));
    } else {
      rec.result = IPseudoTcpNotify::WR_FAIL;
      ASSERT_EQ(0, t.connect());
    }
    EXPECT_TRUE(rec.written.empty()) << c.name;
    ASSERT_EQ(1u, rec.attempts.size() - (c.established ? 2 : 0)) << c.name;
    EXPECT_EQ(250, next()) << c.name;
    rec.result = IPseudoTcpNotify::WR_SUCCESS;
    clock += 250;
    t.notifyClock(clock);
    ASSERT_EQ(1u, rec.written.size()) << c.name;
    EXPECT_EQ(c.established ? std::string("hello") : kConnect, rec.written[0].payload) << c.name;
    EXPECT_EQ(0, rec.closed) << c.name;
  }
}

TEST_F(PseudoTcpWire, TimersStartedAtTickZeroStillRun) {
  now = 0;
  ASSERT_EQ(0, tcp.connect());
  EXPECT_EQ(3000, nextClock());
  tick(3000);
  EXPECT_EQ(2u, peer.written.size());  // the connect went out again
}

TEST_F(PseudoTcpWire, ReadThreshold) {
  establish();
  char buf[200];
  ASSERT_TRUE(feed(segment(1, 1, 0, std::string(40, 'a'))));
  EXPECT_EQ(1, peer.readable);
  EXPECT_EQ(40, tcp.recv(buf, 100));
  EXPECT_EQ(60u, tcp.getReadThreshold());
  EXPECT_TRUE(tcp.getReadEnable());
  ASSERT_TRUE(feed(segment(41, 1, 0, std::string(30, 'b'))));
  EXPECT_EQ(1, peer.readable);  // 30 < 60
  ASSERT_TRUE(feed(segment(71, 1, 0, std::string(30, 'c'))));
  EXPECT_EQ(2, peer.readable);
  EXPECT_EQ(0u, tcp.getReadThreshold());
  EXPECT_EQ(60, tcp.recv(buf, 200));
  EXPECT_EQ(std::string(30, 'b') + std::string(30, 'c'), std::string(buf, 60));
  EXPECT_EQ(140u, tcp.getReadThreshold());

  // Nothing buffered: the ask becomes the threshold, at most what the
  // advertised window still lets in. The 100 bytes read so far did not
  // reopen the window (less than a segment), so it is 64412, not the
  // buffer's 64512: a peer keeping to it could never fill the buffer, and a
  // reader waiting for a 100 KiB frame body would never be woken.
  const uint32_t window = 64512 - 100;
  struct Case {
    unsigned int ask, threshold;
  } cases[] = {{100, 100}, {64512, window}, {100000, window}};
  for (const Case& c : cases) {
    std::vector<char> big(c.ask);
    EXPECT_EQ(-1, tcp.recv(big.data(), c.ask));
    EXPECT_EQ(c.threshold, tcp.getReadThreshold()) << c.ask;
  }
  // So a reader waiting for 100000 bytes is woken when the window is used up.
  uint32_t seq = 101;
  while (tcp.getRecvBuffered() < window) {
    uint32_t n = std::min<uint32_t>(kMss, window - tcp.getRecvBuffered());
    ASSERT_TRUE(feed(segment(seq, 1, 0, std::string(n, 'f'))));
    seq += n;
    EXPECT_EQ(tcp.getRecvBuffered() == window ? 3 : 2, peer.readable) << tcp.getRecvBuffered();
  }
  EXPECT_EQ(window, tcp.getRecvBuffered());
  // Reading it all reopens the window whole; the rest of the ask is the next threshold.
  std::vector<char> rest(100000);
  EXPECT_EQ(static_cast<int>(window), tcp.recv(rest.data(), 100000));
  EXPECT_EQ(100000u - window, tcp.getReadThreshold());
}

TEST_F(PseudoTcpWire, FullSendBufferRefusesThenWritableBelow43008) {
  establish();
  std::string data(70000, 's');
  ASSERT_EQ(64512, tcp.send(data.data(), data.size()));
  EXPECT_TRUE(tcp.getWriteEnable());
  EXPECT_EQ(-1, tcp.send("x", 1));
  // The peer acknowledges whatever has been sent, one step at a time.
  for (int i = 0; i < 100 && tcp.getSendBuffered() != 0; ++i) {
    uint32_t highest = 1;
    for (const Seg& s : dataWritten()) highest = std::max(highest, s.seq + uint32_t(s.payload.size()));
    uint32_t before = tcp.getSendBuffered();
    ASSERT_TRUE(feed(segment(1, highest, 0)));
    bool crossed = before >= 43008 && tcp.getSendBuffered() < 43008;
    EXPECT_EQ(crossed ? 1 : (tcp.getSendBuffered() < 43008 ? 1 : 0), peer.writable) << tcp.getSendBuffered();
  }
  EXPECT_EQ(1, peer.writable);
  EXPECT_FALSE(tcp.getWriteEnable());
}

TEST_F(PseudoTcpWire, EmptySendQueuesNothing) {
  establish();
  EXPECT_EQ(0, tcp.send("", 0));
  EXPECT_EQ(0u, tcp.getSendBuffered());
  tick(100000);
  EXPECT_TRUE(dataWritten().empty());
  EXPECT_EQ(0, peer.closed);
}

TEST_F(PseudoTcpWire, DataPastTheGivenWindowClosesItWithoutWrapping) {
  establish();
  char buf[1000];
  // 500 bytes read back leave the window 500 short of the free space.
  ASSERT_TRUE(feed(segment(1, 1, 0, std::string(500, 'a'))));
  ASSERT_EQ(500, tcp.recv(buf, sizeof buf));
  // A peer ignoring that window fills the whole buffer.
  ASSERT_TRUE(feed(segment(501, 1, 0, std::string(64512, 'b'))));
  tick(50);
  ASSERT_FALSE(peer.written.empty());
  EXPECT_EQ(0u, peer.written.back().window);
  EXPECT_EQ(64512u + 501, peer.written.back().ack);
}

TEST_F(PseudoTcpWire, AckHalfTheSequenceSpaceAwayIsNeitherNewNorDuplicate) {
  establish();
  ASSERT_EQ(100, tcp.send(std::string(100, 'q').data(), 100));
  for (uint32_t ack : {1u + 0x80000000u, 1u + 0x7FFFFFFFu, 1u + 0x80000001u, 0u}) {
    EXPECT_TRUE(feed(segment(1, ack, 0))) << ack;
    EXPECT_EQ(100u, tcp.getSendBuffered()) << ack;
  }
  EXPECT_TRUE(feed(segment(1, 101, 0)));
  EXPECT_EQ(0u, tcp.getSendBuffered());
}

TEST_F(PseudoTcpWire, OutOfOrderSegmentsMergeAndAckAtOnce) {
  establish();
  char buf[100];
  ASSERT_TRUE(feed(segment(11, 1, 0, "klmnopqrst")));  // ahead of RCV.NXT 1
  ASSERT_EQ(1u, peer.written.size());                  // answered at once
  EXPECT_EQ(1u, peer.written[0].ack);
  EXPECT_EQ(0, peer.readable);
  ASSERT_TRUE(feed(segment(1, 1, 0, "abcdefghij")));
  ASSERT_EQ(2u, peer.written.size());  // the hole closed: immediate ack
  EXPECT_EQ(21u, peer.written[1].ack);
  EXPECT_EQ(1, peer.readable);
  ASSERT_EQ(20, tcp.recv(buf, sizeof buf));
  EXPECT_EQ("abcdefghijklmnopqrst", std::string(buf, 20));
  // An old duplicate is answered at once and adds nothing.
  ASSERT_TRUE(feed(segment(5, 1, 0, "efgh")));
  EXPECT_EQ(3u, peer.written.size());
  EXPECT_EQ(-1, tcp.recv(buf, sizeof buf));
}

// A peer repeating or overlapping out-of-order segments: what the list holds
// is the union of the ranges, never one entry per segment.
TEST(PseudoTcpRangesTest, OutOfOrderRangesStayDisjoint) {
  typedef std::vector<std::pair<uint32_t, uint32_t>> Segments;  // seq, length, all ahead of RCV.NXT 1
  struct Case {
    const char* name;
    Segments segments;
    size_t ranges;
    uint32_t buffered;  // once the hole [1, 101) is filled
  } cases[] = {
      {"one segment 100,000 times", Segments(100000, {101, 10}), 1, 110},
      {"inside a held range", {{101, 20}, {105, 5}, {101, 20}}, 1, 120},
      {"overlapping both ends", {{101, 10}, {121, 10}, {105, 20}}, 1, 130},
      {"touching ranges join", {{101, 10}, {111, 10}}, 1, 120},
      {"apart stay apart", {{101, 10}, {131, 10}, {161, 10}}, 3, 110},
      {"one spanning three", {{131, 10}, {101, 10}, {161, 10}, {100, 100}}, 1, 199},
  };
  for (const Case& c : cases) {
    uint32_t now = 1000;
    Connected e(now);
    for (const auto& sg : c.segments) ASSERT_TRUE(e.feed(segment(sg.first, 1, 0, std::string(sg.second, 'x'))));
    EXPECT_EQ(c.ranges, e.tcp.getRecvRangeCount()) << c.name;
    ASSERT_TRUE(e.feed(segment(1, 1, 0, std::string(100, 'x'))));
    EXPECT_EQ(c.ranges - 1, e.tcp.getRecvRangeCount()) << c.name;
    EXPECT_EQ(c.buffered, e.tcp.getRecvBuffered()) << c.name;
  }
}

// The receiver stops reading; its window closes and the sender probes it.
// Answered probes keep the link however long it lasts; once the receiver
// falls silent right after closing its window, the sender gives up after 15 s.
TEST(PseudoTcpPairTest, ZeroWindowProbing) {
  for (bool silent : {false, true}) {
    SimChannel channel(3);
    StreamPattern pattern(3, 100003);
    PseudoTcpPair pair(channel, pattern);
    pair.side(1).reading = false;
    pair.stream(0, 200000);
    uint32_t lastFromB = 0;
    bool cut = false;
    channel.setFilter([&](int from, const char* d, size_t) {
      if (from != 1) return false;
      if (cut) return true;
      cut = silent && d[14] == 0 && d[15] == 0;  // this zero-window ack still passes
      lastFromB = pair.nowMs();
      return false;
    });
    pair.engine(0).connect();
    pair.run([&] { return pair.side(0).closed != 0; }, 180 * 1000000ull);
    EXPECT_EQ(64512u, pair.engine(1).getRecvBuffered());
    if (!silent) {
      EXPECT_EQ(0, pair.side(0).closed) << "answered probes keep the link";
      continue;
    }
    ASSERT_EQ(1, pair.side(0).closed);
    EXPECT_EQ(10053u, pair.side(0).closeError);
    uint32_t silence = pair.nowMs() - lastFromB;
    EXPECT_GE(silence, 15000u);
    EXPECT_LT(silence, 17000u);
    EXPECT_EQ(0, pair.side(1).closed);
  }
}

struct TransferCase {
  const char* name;
  double loss;
  uint64_t delayMs;
  bool messy;  // duplication and reordering
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class PseudoTcpTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(PseudoTcpTransfer, FourMebibytesArriveByteExact) {
  const TransferCase& c = GetParam();
  SimChannel::Conditions cond;
  cond.loss = c.loss;
  cond.delayUs = c.delayMs * 1000;
  if (c.messy) {
    cond.duplicate = 0.05;
    cond.reorder = 0.1;
  }
  SimChannel channel(0x5eed + c.delayMs, cond);
  const uint64_t size = 4 << 20;
  StreamPattern pattern(c.delayMs, size + 7);
  PseudoTcpPair pair(channel, pattern);
  pair.stream(0, size);
  pair.stream(1, size / 4);  // data both ways: acks ride on data
  ASSERT_EQ(0, pair.engine(0).connect());
  bool done = pair.run([&] { return pair.delivered(0) && pair.delivered(1); }, 4ull * 3600 * 1000000);
  std::cout << c.name << ": " << channel.nowUs() / 1000 << " ms virtual, " << channel.stats().sent << " datagrams\n";
  EXPECT_TRUE(done);
  EXPECT_FALSE(pair.side(1).corrupt);
  EXPECT_FALSE(pair.side(0).corrupt);
  EXPECT_EQ(size, pair.side(1).received);
  EXPECT_EQ(size / 4, pair.side(0).received);
  EXPECT_EQ(0, pair.side(0).closed);
  EXPECT_EQ(0, pair.side(1).closed);
}

INSTANTIATE_TEST_SUITE_P(Table, PseudoTcpTransfer,
                         ::testing::Values(TransferCase{"loss0_delay1", 0, 1, false},
                                           TransferCase{"loss0_delay1_messy", 0, 1, true},
                                           TransferCase{"loss0_delay200", 0, 200, false},
                                           TransferCase{"loss0_delay200_messy", 0, 200, true},
                                           TransferCase{"loss1_delay1", 0.01, 1, false},
                                           TransferCase{"loss1_delay1_messy", 0.01, 1, true},
                                           TransferCase{"loss1_delay200", 0.01, 200, false},
                                           TransferCase{"loss1_delay200_messy", 0.01, 200, true},
                                           TransferCase{"loss10_delay1", 0.10, 1, false},
                                           TransferCase{"loss10_delay1_messy", 0.10, 1, true},
                                           TransferCase{"loss10_delay200", 0.10, 200, false},
                                           TransferCase{"loss10_delay200_messy", 0.10, 200, true}),
                         [](const ::testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

TEST(PseudoTcpPairTest, StreamAcrossTheSequenceAndClockWrapStaysByteExact) {
  SimChannel::Conditions cond;
  cond.loss = 0.02;
  cond.reorder = 0.05;
  SimChannel channel(9, cond);
  StreamPattern pattern(9, (1 << 20) + 3);
  // Both clocks wrap a tenth of a second in, well inside the transfer.
  PseudoTcpPair pair(channel, pattern, 0xFFFFFFFFu - 100);
  const uint32_t aStart = 0xFFFFFFFFu - 300000, bStart = 0xFFFFFFFFu - 5000;
  ASSERT_TRUE(pair.engine(0).setSequenceStart(aStart, bStart));
  ASSERT_TRUE(pair.engine(1).setSequenceStart(bStart, aStart));
  pair.stream(0, 2 << 20);
  pair.stream(1, 1 << 20);
  ASSERT_EQ(0, pair.engine(0).connect());
  EXPECT_FALSE(pair.engine(0).setSequenceStart(0, 0));
  ASSERT_TRUE(pair.run([&] { return pair.delivered(0) && pair.delivered(1); }, 3600ull * 1000000));
  EXPECT_GT(channel.nowUs() / 1000, 100u);
  EXPECT_EQ(0, pair.side(0).closed);
  EXPECT_EQ(0, pair.side(1).closed);
}

// One segment lost on a path whose round trip stayed at its least: the loss
// says nothing of a queue, so ssthresh keeps the flight (the path's
// bandwidth-delay product). Where the round trip has grown to four times its
// least, the flight is mostly queue and the loss halves it.
TEST(PseudoTcpPairTest, LossThresholdFollowsTheBandwidthDelayProduct) {
  struct Case {
    const char* name;
    uint64_t laterDelayUs;
    uint32_t ssthreshAtLeast, ssthreshAtMost;
  } cases[] = {
      {"round trip unchanged", 10000, 48000, 64512},
      {"round trip grown fourfold", 40000, 2 * kMss, 32256},
  };
  for (const Case& c : cases) {
    SimChannel::Conditions cond;
    cond.delayUs = 10000;
    SimChannel channel(11, cond);
    StreamPattern pattern(11, (1 << 20) + 3);
    PseudoTcpPair pair(channel, pattern);
    pair.stream(0, 24 << 20);
    const uint64_t changeAtUs = 1000000, dropAfterUs = 3000000;
    bool changed = false, dropped = false;
    channel.setFilter([&](int from, const char*, size_t length) {
      if (!changed && channel.nowUs() >= changeAtUs) {
        changed = true;
        cond.delayUs = c.laterDelayUs;
        channel.setConditions(cond);
      }
      if (from != 0 || dropped || length <= 24 || channel.nowUs() < dropAfterUs) return false;
      dropped = true;
      return true;
    });
    pair.engine(0).connect();
    ASSERT_TRUE(pair.run([&] { return dropped; }, 60ull * 1000000)) << c.name;
    ASSERT_EQ(64512u, pair.engine(0).getSsthresh()) << c.name << ": nothing lost before";
    ASSERT_TRUE(pair.run([&] { return pair.engine(0).getSsthresh() != 64512u; }, 70ull * 1000000)) << c.name;
    EXPECT_GE(pair.engine(0).getSsthresh(), c.ssthreshAtLeast) << c.name;
    EXPECT_LE(pair.engine(0).getSsthresh(), c.ssthreshAtMost) << c.name;
    ASSERT_TRUE(pair.run([&] { return pair.delivered(0); }, 600ull * 1000000)) << c.name;
    EXPECT_FALSE(pair.side(1).corrupt) << c.name;
  }
}

}  // namespace
