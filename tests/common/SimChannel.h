#ifndef ZV_TESTS_SIMCHANNEL_H
#define ZV_TESTS_SIMCHANNEL_H

// A datagram path between two endpoints (0 and 1) in virtual time: seeded
// loss, one-way delay, duplication and reordering, and a filter a test uses
// to cut one direction. Nothing sleeps; the caller moves time by delivering
// the next datagram or advancing to a chosen moment. Header-only, so the
// benchmarks use it too. NOT thread safe: one thread drives it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <vector>

namespace zvtest {

class SimChannel {
 public:
  struct Conditions {
    double loss = 0;           // chance a datagram is dropped
    uint64_t delayUs = 1000;   // one-way delay
    double duplicate = 0;      // chance a second copy follows
    double reorder = 0;        // chance a datagram is held back...
    uint64_t reorderUs = 0;    // ...by up to this much more (0: one more delay)
  };
  struct Stats {
    uint64_t sent = 0, dropped = 0, filtered = 0, duplicated = 0, delivered = 0;
  };
  // Gets each datagram that reaches an endpoint; it may send from inside.
  typedef std::function<void(const char* data, size_t length)> Receiver;
  // Answers true to drop a datagram sent by from.
  typedef std::function<bool(int from, const char* data, size_t length)> Filter;

  static constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();

  explicit SimChannel(uint64_t seed) : m_random(seed) {}
  SimChannel(uint64_t seed, const Conditions& conditions) : m_random(seed), m_conditions(conditions) {}

  void setConditions(const Conditions& conditions) { m_conditions = conditions; }
  void setReceiver(int side, Receiver receiver) { m_receivers[side] = std::move(receiver); }
  void setFilter(Filter filter) { m_filter = std::move(filter); }

  uint64_t nowUs() const { return m_now; }
  const Stats& stats() const { return m_stats; }
  size_t pending() const { return m_queue.size(); }

  // Puts a datagram from endpoint from on its way to the other one.
  void send(int from, const char* data, size_t length) {
    ++m_stats.sent;
    if (m_filter && m_filter(from, data, length)) {
      ++m_stats.filtered;
      return;
    }
    if (chance(m_conditions.loss)) {
      ++m_stats.dropped;
      return;
    }
    schedule(from, data, length);
    if (chance(m_conditions.duplicate)) {
      ++m_stats.duplicated;
      schedule(from, data, length);
    }
  }

  // When the next datagram arrives; NEVER when none is under way.
  uint64_t nextDeliveryUs() const { return m_queue.empty() ? NEVER : m_queue.top().at; }

  // Moves time to the next arrival and delivers that one datagram.
  void deliverNext() {
    if (m_queue.empty()) return;
    Datagram d = m_queue.top();
    m_queue.pop();
    if (d.at > m_now) m_now = d.at;
    ++m_stats.delivered;
    const Receiver& receiver = m_receivers[1 - d.from];
    if (receiver) receiver(d.bytes.data(), d.bytes.size());
  }

  // Delivers everything due by t, then sets the time to t (never backward).
  void runUntil(uint64_t t) {
    while (nextDeliveryUs() <= t) deliverNext();
    if (t > m_now) m_now = t;
  }

 private:
  struct Datagram {
    uint64_t at;
    uint64_t order;  // keeps arrivals at the same moment in sending order
    int from;
    std::vector<char> bytes;
  };
  struct Later {
    bool operator()(const Datagram& a, const Datagram& b) const {
      return a.at != b.at ? a.at > b.at : a.order > b.order;
    }
  };

  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < p; }

  void schedule(int from, const char* data, size_t length) {
    uint64_t delay = m_conditions.delayUs;
    if (chance(m_conditions.reorder)) {
      uint64_t spread = m_conditions.reorderUs != 0 ? m_conditions.reorderUs : std::max<uint64_t>(1, delay);
      delay += std::uniform_int_distribution<uint64_t>(1, spread)(m_random);
    }
    m_queue.push(Datagram{m_now + delay, m_order++, from, std::vector<char>(data, data + length)});
  }

  std::mt19937_64 m_random;
  Conditions m_conditions;
  Filter m_filter;
  Receiver m_receivers[2];
  std::priority_queue<Datagram, std::vector<Datagram>, Later> m_queue;
  uint64_t m_now = 0;
  uint64_t m_order = 0;
  Stats m_stats;
};

}  // namespace zvtest

#endif
