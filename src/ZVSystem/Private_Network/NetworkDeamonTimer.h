#ifndef ZV_NETWORK_NETWORKDEAMONTIMER_H
#define ZV_NETWORK_NETWORKDEAMONTIMER_H

// The network controller's housekeeping clock. Once a second, on the system
// timer thread, it retries the TCP and UDP listeners that did not open at
// start, closes short-lived transports past their life time, and reloads the
// RS list while it is empty. Internal to this library.
//
// Ownership: the controller makes and starts it at the end of its start,
// stops it first thing at its stop and deletes it with itself.
//
// Threads: start and stop run on the controller's thread; the steps on the
// system timer thread, one tick at a time, calling into the controller
// (which guards its own state). stop waits for a tick under way, so nothing
// of the timer runs once stop has returned.

#include <ace/Event_Handler.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>

namespace P2P {
namespace Network {

class NetworkController;

class NetworkDeamonTimer : public ACE_Event_Handler {
 public:
  static constexpr int ATTEMPTS_PER_TICK = 6;
  // A retry moves the port candidate on by a random step below this.
  static constexpr int PORT_STEP = 200;
  static constexpr int PORT_MODULO = 65535;
  static constexpr unsigned int REPORT_MS = 300000;
  static constexpr unsigned int LIFETIME_CHECK_MS = 1000;

  // Serves controller (not owned; it outlives the timer). Not scheduled yet.
  explicit NetworkDeamonTimer(NetworkController* controller);
  // Stops it first when still scheduled.
  ~NetworkDeamonTimer() override;

  NetworkDeamonTimer(const NetworkDeamonTimer&) = delete;
  NetworkDeamonTimer& operator=(const NetworkDeamonTimer&) = delete;

  // Takes the node's local TCP and UDP ports as the port candidates and its
  // RS role, and schedules a tick every second on the system timer, the
  // first at once. 0, or -1 when the timer could not be scheduled.
  int start();
  // Cancels the schedule and waits for a tick under way. Not from a tick.
  void stop();

  // One tick: retryListeners, reportReactors, checkLifeTime, reloadRS. 0
  // (the timer stays scheduled).
  int handle_timeout(const ACE_Time_Value& current_time, const void* act = 0) override;

  // Nothing with a fixed port. Otherwise, while the controller has no TCP
  // listener, up to ATTEMPTS_PER_TICK attempts, stopping at the first
  // success: the candidate moves on by a random step below PORT_STEP and the
  // port is the candidate modulo PORT_MODULO; an avoided port (and port 0,
  // which would listen on a port nobody is told of) is no attempt, any other
  // goes to startListener. The same for UDP with startUDPListener. The
  // random steps come from rand_r seeded with the current milliseconds.
  void retryListeners();
  // The same with the steps drawn from seed.
  void retryListeners(unsigned int seed);
  // Every 300 s: the controller's dumpReactorInformation at LM_INFO.
  void reportReactors();
  // More than a second after the last check: the controller's
  // checkConnectionLifeTime.
  void checkLifeTime();
  // Not on an RS node; only while the controller is in service, its RS list
  // is empty and the reload interval has passed: the stored SERVER text,
  // else the default RS text, parsed into the RS list ("No config RS" when
  // both are empty). The interval becomes 3 times what the step took.
  void reloadRS();

  int getTCPPortCandidate() const { return m_tcpPort; }
  int getUDPPortCandidate() const { return m_udpPort; }

 private:
  // One listener's attempts: *candidate moves on; start(port) answers 1 on success.
  void retryOne(int* candidate, unsigned int* seed, bool tcp);

  NetworkController* m_controller;
  int m_tcpPort;
  int m_udpPort;
  long m_timerID;
  ACE_Time_Value m_reportTime;
  ACE_Time_Value m_lifeTimeCheckTime;
  ACE_Time_Value m_rsReloadTime;
  uint32_t m_rsReloadInterval;
  bool m_isRS;
  // Held through a tick; stop takes it to wait for a tick under way.
  ACE_Thread_Mutex m_tickLock;
  bool m_stopped;
};

}  // namespace Network
}  // namespace P2P

#endif
