#ifndef ZV_NETWORK_DIRECTTESTING_H
#define ZV_NETWORK_DIRECTTESTING_H

// The direct test of one RS list: a thread of its own that asks a root
// server of the list for this node's outside address, over UDP first and,
// when UDP gets no answer, over TCP, and so decides the UDP firewall value
// of the list in the local NodeInformation (answered over UDP: 0; only over
// TCP: 1). It also learns the outside address and the NAT 0/1 rule from the
// answer.
//
// Ownership: made, started and deleted by its FirewallManager, which stops
// it (stop) before deleting it. The RS list is a copy taken at construction.
//
// Threads: svc runs on the one thread activate starts; stop, isDone and
// isRunning on any other thread. running and done are atomics shared with
// the prober's tick.

#include <ace/INET_Addr.h>
#include <ace/Task.h>

#include <atomic>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class TransportLayer;

class DirectTesting : public ACE_Task_Base {
 public:
  // How long one probe waits for its answer.
  static constexpr unsigned short PROBE_WAIT_SECONDS = 20;
  // Pause between passes, and while the list is empty.
  static constexpr unsigned PAUSE_MS = 1000;

  explicit DirectTesting(const std::vector<Proto_Addr>& rsList);
  ~DirectTesting() override;

  DirectTesting(const DirectTesting&) = delete;
  DirectTesting& operator=(const DirectTesting&) = delete;

  // Starts the one thread. 0, or -1 when it cannot be started.
  int start();
  // Clears running and joins the thread: it ends at its next look at
  // running (within about a second, a probe wait or a TCP connect under
  // way included). Idempotent.
  void stop();

  bool isDone() const { return done.load(); }
  bool isRunning() const { return running.load(); }

  // The passes until done or stopped. 0.
  int svc() override;

  // One probe through transport to addr: an IP-ping request without flags
  // and test id 0, waited for up to PROBE_WAIT_SECONDS or until running is
  // cleared. Answered by a CmdIPPing: learns the outside address from it
  // and answers 1; else -1. The transport stays the caller's.
  int probe(TransportLayer* transport, ACE_INET_Addr& addr);

 private:
  // Sleeps PAUSE_MS on the clock seam.
  void pause();

  std::vector<Proto_Addr> rsList;
  std::atomic<bool> running;
  std::atomic<bool> done;
  // Set once a TCP probe was answered; kept across passes.
  bool tcpAnswered;
  bool started;
};

}  // namespace Network
}  // namespace P2P

#endif
