#ifndef ZV_NETSERVER_LIGHTLINKTASK_H
#define ZV_NETSERVER_LIGHTLINKTASK_H

// The coordinator's task that opens and watches its links to the
// coordinators of other copies of the same source, and confirms each new
// link once. A member of the coordinator; runs in the role pool.
//
// Threads: run on a role-pool thread; start, stop and the add operations on
// the coordinator's command, message and pool threads (never stop from
// inside run). The lists and the set are guarded by lock; links are created
// outside it.

#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_System/ThreadPool.h"

namespace P2P {
namespace Network {
class P2PLink;
}
}  // namespace P2P

namespace P2P {
namespace NetServer {

class LightLinkTask : public P2P::System::ThreadTask {
 public:
  // The coordinator's side of the task: called from run, without the task's lock.
  class Owner {
   public:
    virtual ~Owner() {}
    // The link with this id closed: drop it from the linked-DC table.
    virtual void dropLinkedDC(unsigned int linkID) = 0;
    // The source the coordinator serves now.
    virtual std::string getSourceUUID() = 0;
  };

  // A pass does work at most this often.
  static const uint64_t RUN_INTERVAL_MS = 2000;

  // owner (may be null: nothing is told) must outlive the task.
  explicit LightLinkTask(Owner* owner);
  // Releases the references the entries still hold.
  ~LightLinkTask() override;

  // Keeps rs; 1 when the task still holds entries (taken as running),
  // else the role pool's startTask result.
  int start(const std::vector<P2P::Network::Proto_Addr>& rs);
  // Takes the task out of the role pool (waiting for a running pass), then
  // forgets every entry, releasing its reference. Links are not closed.
  void stop();
  // Opens a pseudo-TCP link to address's UDP address through the RS list.
  // 0; -1 (logged) when the address is known or no link could be made.
  int addActiveLink(const P2P::Network::Proto_Addr& address);
  // Registers a connected link the other coordinator opened; a reference is
  // added. 0; -1 (logged) when the address is known, link is null or the
  // link is not connected.
  int addPassiveLink(P2P::Network::P2PLink* link, const P2P::Network::Proto_Addr& address);

  // One pass: 1 when the last pass that did work is RUN_INTERVAL_MS or less
  // ago; else removes closed links (telling the owner), confirms newly
  // connected active links, and answers 0.
  int run() override;
  std::wstring getTaskName() override { return L"LightLinkTask"; }

 private:
  struct Entry {
    P2P::Network::P2PLink* link;  // one reference
    P2P::Network::Proto_Addr address;
    uint8_t state;
  };

  LightLinkTask(const LightLinkTask&) = delete;
  LightLinkTask& operator=(const LightLinkTask&) = delete;

  int addLink(std::list<Entry>& to, const P2P::Network::Proto_Addr& address, P2P::Network::P2PLink* given);
  // Under lock: the closed links of list removed (to closed, with the
  // entry's reference); with connected, the newly connected noted with a
  // reference each.
  void watch(std::list<Entry>& list, std::vector<P2P::Network::P2PLink*>& closed,
             std::vector<P2P::Network::P2PLink*>* connected);
  // Without lock: releases each closed link and tells the owner its id.
  void dropClosed(std::vector<P2P::Network::P2PLink*>& closed);
  void confirm(P2P::Network::P2PLink* link);

  Owner* owner;
  std::list<Entry> activeLinks;
  std::list<Entry> passiveLinks;
  std::set<P2P::Network::Proto_Addr> linkedAddrs;
  uint64_t lastRun;  // ms on the clock seam; 0 before the first pass
  ACE_Thread_Mutex lock;
  std::vector<P2P::Network::Proto_Addr> rsList;
};

}  // namespace NetServer
}  // namespace P2P

#endif
