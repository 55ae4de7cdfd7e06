#ifndef ZV_NETWORK_FIREWALLMANAGERHANDLER_H
#define ZV_NETWORK_FIREWALLMANAGERHANDLER_H

// The process's firewall and NAT probing: one FirewallManager per RS list,
// driven by a 0.1-second timer on the system timer thread.
//
// Ownership: the handler owns its probers; they stay in the map after fini
// and are deleted with the handler. A prober replaced by remoteIPChanged is
// shut down and kept aside until then, since command handlers may still
// hold the pointer getFirewallManager gave them.
//
// Threads: handle_timeout runs on the system timer thread; ini and fini on
// the network controller's thread; getFirewallManager on any thread. The
// lock guards the map and is taken before a prober's own lock, never after.

#include <ace/Event_Handler.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Network {

class FirewallManager;

class FirewallManagerHandler : public ACE_Event_Handler {
 public:
  // The timer's interval.
  static constexpr long TICK_USEC = 100000;

  // Takes the system timer first, so that it outlives this singleton.
  FirewallManagerHandler();
  // Cancels a timer still scheduled and deletes every prober.
  ~FirewallManagerHandler() override;

  FirewallManagerHandler(const FirewallManagerHandler&) = delete;
  FirewallManagerHandler& operator=(const FirewallManagerHandler&) = delete;

  // The singleton; null only when it cannot be made.
  static FirewallManagerHandler* instance();

  // Schedules the timer (first expiry now, every 0.1 s) unless it is. 1, or
  // -1 when the system timer refuses it.
  int ini();
  // Stops the ticks (waiting for one under way), shuts every prober down,
  // then cancels the timer. The probers stay.
  void fini();

  // For every RS list of the network controller: its prober (made when
  // missing) ticks; then every other prober in the map ticks. 0.
  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;

  // The prober of rsList: null for an empty list. While the local node has
  // no outside address saved for the list, an existing one starts its
  // direct test (when startDirect) and is set back to step 0. A missing one
  // is made (FirewallManager::ini(startDirect)) when create, else null.
  // Owned by the handler.
  FirewallManager* getFirewallManager(const std::vector<Proto_Addr>& rsList, bool startDirect, bool create = true);

  // The node's outside ip for rsList changed (switch layer; any thread but a
  // reactor thread of the ping connector): a busy prober stays as it is; an
  // idle one is shut down and replaced by a new one (ini(false)). Nothing
  // for an empty list.
  void remoteIPChanged(const std::vector<Proto_Addr>& rsList);

  long getTimerId() const { return timerId; }

 private:
  std::map<std::string, FirewallManager*> probers;
  // Replaced probers, shut down, deleted with the handler.
  std::list<FirewallManager*> retired;
  long timerId;
  ACE_Recursive_Thread_Mutex lock;
  // Set by fini: a tick that comes after it does nothing, so no prober
  // sends through a connector the controller is closing.
  std::atomic<bool> stopped;
  // Held by a tick while it runs; fini takes it once to wait for that tick.
  ACE_Thread_Mutex tickLock;
};

typedef P2P::System::P2P_Singleton<FirewallManagerHandler, ACE_Recursive_Thread_Mutex>
    FirewallManagerHandlerSingleton;

}  // namespace Network
}  // namespace P2P

#endif
