#ifndef ZV_NETWORK_RSRDCMANAGER_H
#define ZV_NETWORK_RSRDCMANAGER_H

#include <ace/INET_Addr.h>
#include <ace/Thread_Mutex.h>

#include <list>
#include <set>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

// The root servers (RS) the node was configured with and the domain servers
// (RDC) it learned at run time, with the servers of each kind that stopped
// answering, so callers may ask for every server or only for those that
// answer. Owned by the network controller; the switch and media layers reach
// it through NetworkController::getRsRdcManager.
//
// Threads: every operation takes the object's lock for its whole run; called
// from message-loop, reactor and timer threads.
class RsRdcManager {
 public:
  // Transport type of a TCP connection (the other kinds match by UDP address).
  static const int TL_TYPE_TCP = 2;

  // Empty lists and sets.
  RsRdcManager();
  ~RsRdcManager();

  // Replaces the RS list by list; the RS timeout set stays as it is.
  virtual void setRS(std::vector<Proto_Addr>& list);
  // append: every address of list not yet in the RDC list is added at its end,
  // in list order; otherwise list replaces the RDC list.
  virtual void setRDC(std::vector<Proto_Addr>& list, bool append);

  // The server at server (reached over a transport of type tlType) stopped
  // answering: the first RDC entry that matches goes into the RDC timeout
  // set; only when no RDC entry matches, the first matching RS entry goes
  // into the RS timeout set. An entry matches by its TCP address for type
  // TL_TYPE_TCP, by its UDP address otherwise. No match: nothing.
  // (The transport forms resolve the type and, without an address, the
  // transport's remote address, then call these.)
  virtual void saveTimeoutPeer(int tlType, const ACE_INET_Addr& server);
  // The server answers again: the first matching entry of the RDC timeout set
  // is removed; only when none matches, the first of the RS timeout set.
  virtual void saveResponsedPeer(int tlType, const ACE_INET_Addr& server);

  // all: out becomes a copy of the RDC list. Otherwise the RDC entries not in
  // the RDC timeout set are appended to out (which is not cleared first).
  virtual void getAllRDC(bool all, std::vector<Proto_Addr>& out);
  // The same for the RS list and the RS timeout set.
  virtual void getAllRS(bool all, std::vector<Proto_Addr>& out);

  // Empties both lists and both timeout sets.
  virtual void clear();
  // Empties the RS list and the RS timeout set.
  virtual void clearRS();
  // Entries of the RS list.
  virtual int getRSSize();

 private:
  ACE_Thread_Mutex lock_;
  std::list<Proto_Addr> rdcList_;
  std::list<Proto_Addr> rsList_;
  std::set<Proto_Addr> rsTimeouts_;
  std::set<Proto_Addr> rdcTimeouts_;

  RsRdcManager(const RsRdcManager&) = delete;
  RsRdcManager& operator=(const RsRdcManager&) = delete;
};

}  // namespace Network
}  // namespace P2P

#endif
