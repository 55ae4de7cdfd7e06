#ifndef ZV_SWITCH_DISTALIVECHECK_H
#define ZV_SWITCH_DISTALIVECHECK_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

class CmdCheckDRAlive;

// Which CDS servers on a source's route are alive and able to serve it, for
// the multi-server upload and download tasks. It keeps each source's route,
// asks every CDS on it with CmdCheckDRAlive (operation 0) when the tasks run
// a check pass, and turns the stored answers into a state per CDS and
// operation:
//   0 never asked, 1 asked and waiting, 2 no free capability for the
//   operation, 3 free capability, 4 the CDS has or fetches the source.
// It does nothing by itself: the tasks drive it.
//
// Threads: the task threads (passes, route changes, state queries) and the
// network threads running the answer handlers (saveCheckResult). One mutex
// guards the six tables; it is never held while a request is sent, so a
// send that opens a transport stalls no state query or answer handler.
class DistAliveCheck {
 public:
  // {waiting, free seeding capability, free relaying capability, the relay
  // downloads the source, the seed holds it whole}.
  typedef std::array<uint8_t, 5> Result;
  // Written before any answer, and for an error or time-out of a request.
  static const Result UNKNOWN;

  DistAliveCheck();
  static DistAliveCheck* instance();

  // "%s_%u_%u_%u": uuid, the CDS's ip as a number, its UDP and TCP port.
  static std::string cdsKey(const std::string& uuid, const P2P::Network::Proto_Addr& cds);

  // Adds cds to the source's route (making the route); with fresh its
  // result becomes waiting. It leaves the parked removals.
  void addSrcCDS(const char* uuid, const P2P::Network::Proto_Addr& cds, bool fresh);
  // A CDS whose state for op is below 3 is parked (it stays on the route
  // until an answer shows it able); otherwise it leaves the route, and the
  // route goes when empty. Nothing for a source without a route.
  void removeSrcCDS(const char* uuid, const P2P::Network::Proto_Addr& cds, uint32_t op);
  int getCDSState(const char* uuid, const P2P::Network::Proto_Addr& cds, uint32_t op);
  // An answer, or UNKNOWN for an error; the previous result is kept beside
  // it. A parked CDS now able for its parked operation leaves the route.
  void saveCheckResult(const char* uuid, const P2P::Network::Proto_Addr& cds, const Result& result);
  // One check pass for the source, at most one a second.
  void checkAlive(const char* uuid);
  // Forgets every result, send time and parked removal of the source's
  // route; the route and the time of the last pass stay.
  void removeSrc(const char* uuid);

  // Tests: the route of uuid in order (empty without one).
  std::vector<P2P::Network::Proto_Addr> getRoute(const char* uuid);
  // Tests: the CDS's last result for the source; false when none is stored.
  bool getResultForTesting(const char* uuid, const P2P::Network::Proto_Addr& cds, Result& out);

  // Sends cmd (one reference, which passes to the call) to cds for the
  // source's root-server list rs: negative when the send failed.
  typedef int (*Sender)(std::vector<P2P::Network::Proto_Addr>& rs, CmdCheckDRAlive* cmd,
                        const P2P::Network::Proto_Addr& cds);
  // Test seam: null restores the network send.
  static void setSenderForTesting(Sender sender);

 private:
  DistAliveCheck(const DistAliveCheck&) = delete;
  DistAliveCheck& operator=(const DistAliveCheck&) = delete;

  // Callers hold lock_.
  int stateOf(const std::string& key, uint32_t op) const;
  void leaveRoute(const std::string& uuid, const P2P::Network::Proto_Addr& cds);
  bool resultsAgree(const std::string& key) const;

  ACE_Thread_Mutex lock_;
  std::map<std::string, std::list<P2P::Network::Proto_Addr> > routes_;
  std::map<std::string, Result> current_;
  std::map<std::string, Result> previous_;
  std::map<std::string, ACE_Time_Value> sendTimes_;
  std::map<std::string, ACE_Time_Value> lastPasses_;
  std::map<std::string, uint32_t> parked_;
};

typedef P2P::System::P2P_Singleton<DistAliveCheck, ACE_Recursive_Thread_Mutex> DistAliveCheckSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
