/*
 * Turns stored answers about CDS servers into a state number per server and operation, and uses
 * that state to decide when a server may leave a source's route. checkAlive collects its requests
 * under the lock, sends them with the lock released and takes it again to note the send times.
 * saveCheckResult brings in the answers and completes removals that removeSrcCDS had to park.
 * Results, send times and parked removals share the key made by cdsKey, while routes and pass
 * times go by uuid alone.
 */
#include "Private_Switch/DistControl/DistAliveCheck.h"

#include <ace/Guard_T.h>

#include <atomic>
#include <cstdio>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Cmd/CmdCheckDRAlive.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"

namespace P2P {
namespace Switch {

using P2P::Network::Proto_Addr;
using P2P::System::isTimeElapsedAt;

namespace {

const unsigned int kPassMs = 1000;
const unsigned int kNoAnswerMs = 20000;
const unsigned int kRecheckMs = 30000;
const unsigned int kSteadyRecheckMs = 60000;
const unsigned int kFailedSendMs = 10000;

std::atomic<DistAliveCheck::Sender> g_sender{nullptr};

int networkSend(std::vector<Proto_Addr>& rs, CmdCheckDRAlive* cmd, const Proto_Addr& cds) {
  P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
  if (self != nullptr && self->hasUDPFirewall(rs)) {
    // Behind a UDP firewall the request waits for a TCP connection; the
    // queue takes the reference.
    SwitchServices* controller = switchServices();
    // Neither the queue nor the smart pointer takes the command on this path, so its reference has
    // to be dropped here.
    if (controller == nullptr) {
      cmd->release();
      return -1;
    }
    return controller->addAsyncCmdInMap(rs, cds.getTCPAddr(), false, cmd);
  }
  P2P::Network::CmdSmartPt held(cmd);
  return P2P::Network::NetworkUtil::sendRequestCmd(rs, held, cds, 0, 0, 0, nullptr);
}

// Compares capabilities as free or not free: 3 and 200 agree, 0 and 3 do not.
bool bothZeroOrBothSet(uint8_t a, uint8_t b) { return (a == 0) == (b == 0); }

}  // namespace

// The leading 1 makes stateOf answer 1 before it looks at the other slots, so the two 255 values
// are not read there as free capability.
const DistAliveCheck::Result DistAliveCheck::UNKNOWN = {{1, 255, 255, 0, 0}};

DistAliveCheck::DistAliveCheck() {}

DistAliveCheck* DistAliveCheck::instance() { return DistAliveCheckSingleton::getInstance(); }

void DistAliveCheck::setSenderForTesting(Sender sender) { g_sender.store(sender); }

std::string DistAliveCheck::cdsKey(const std::string& uuid, const Proto_Addr& cds) {
  char tail[48];
  // Even three ten-digit numbers with their underscores need 33 characters, so the 48 bytes cannot
  // cut a key short.
  std::snprintf(tail, sizeof tail, "_%u_%u_%u", cds.getIntIP(), static_cast<unsigned>(cds.getUDPPort()),
                static_cast<unsigned>(cds.getTCPPort()));
  return uuid + tail;
}

// The caller holds lock_. Take the result {0, 5, 0, 0, 0}: operation 0 finds slots 3 and 2 empty
// and gives 2, operation 1 finds slot 1 set and gives 3, and any other operation needs both
// capabilities and gives 2.
int DistAliveCheck::stateOf(const std::string& key, uint32_t op) const {
  std::map<std::string, Result>::const_iterator it = current_.find(key);
  if (it == current_.end()) return 0;
  const Result& r = it->second;
  if (r[0] != 0) return 1;
  if (op == 0) return r[3] != 0 ? 4 : (r[2] != 0 ? 3 : 2);
  if (op == 1) return r[4] != 0 ? 4 : (r[1] != 0 ? 3 : 2);
  if (r[3] != 0 || r[4] != 0) return 4;
  if (r[2] == 0) return 2;
  return r[1] != 0 ? 3 : 2;
}

bool DistAliveCheck::resultsAgree(const std::string& key) const {
  std::map<std::string, Result>::const_iterator cur = current_.find(key);
  std::map<std::string, Result>::const_iterator prev = previous_.find(key);
  // Until two results have been saved there is nothing to compare, and checkAlive then keeps to
  // the shorter interval.
  if (cur == current_.end() || prev == previous_.end()) return false;
  const Result& a = cur->second;
  const Result& b = prev->second;
  return a[0] == b[0] && a[3] == b[3] && a[4] == b[4] && bothZeroOrBothSet(a[1], b[1]) &&
         bothZeroOrBothSet(a[2], b[2]);
}

// Only the route is touched. Results and send times stay, so getCDSState still answers for a
// server that has left.
void DistAliveCheck::leaveRoute(const std::string& uuid, const Proto_Addr& cds) {
  std::map<std::string, std::list<Proto_Addr> >::iterator route = routes_.find(uuid);
  if (route == routes_.end()) return;
  route->second.remove(cds);
  if (route->second.empty()) routes_.erase(route);
}

void DistAliveCheck::addSrcCDS(const char* uuid, const Proto_Addr& cds, bool fresh) {
  if (uuid == nullptr) return;
  const std::string id(uuid);
  const std::string key = cdsKey(id, cds);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::list<Proto_Addr>& route = routes_[id];
  bool known = false;
  for (const Proto_Addr& a : route) known = known || a == cds;
  if (!known) route.push_back(cds);
  if (fresh) {
    std::map<std::string, Result>::iterator it = current_.find(key);
    if (it == current_.end())
      current_[key] = UNKNOWN;
    else
      it->second[0] = 1;
  }
  // Adding cancels a removal still pending; otherwise the next good answer would take the server
  // off the route again.
  parked_.erase(key);
}

void DistAliveCheck::removeSrcCDS(const char* uuid, const Proto_Addr& cds, uint32_t op) {
  if (uuid == nullptr) return;
  const std::string id(uuid);
  const std::string key = cdsKey(id, cds);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (routes_.count(id) == 0) return;
  if (stateOf(key, op) < 3) {
    // Not yet known able: it stays on the route until an answer says so.
    parked_[key] = op;
    return;
  }
  parked_.erase(key);
  leaveRoute(id, cds);
}

int DistAliveCheck::getCDSState(const char* uuid, const Proto_Addr& cds, uint32_t op) {
  if (uuid == nullptr) return 0;
  const std::string key = cdsKey(uuid, cds);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return stateOf(key, op);
}

void DistAliveCheck::saveCheckResult(const char* uuid, const Proto_Addr& cds, const Result& result) {
  if (uuid == nullptr) return;
  const std::string id(uuid);
  const std::string key = cdsKey(id, cds);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::map<std::string, Result>::iterator it = current_.find(key);
  if (it == current_.end()) {
    current_[key] = result;
  } else {
    // The old result moves aside before it is overwritten, since resultsAgree needs the last two.
    previous_[key] = it->second;
    it->second = result;
  }
  std::map<std::string, uint32_t>::iterator parked = parked_.find(key);
  // Judged after the new result is stored. For a server parked for operation 0, the answer {0, 0,
  // 4, 0, 0} gives state 3, so the delayed removal happens now.
  if (parked != parked_.end() && stateOf(key, parked->second) > 2) {
    parked_.erase(parked);
    leaveRoute(id, cds);
  }
}

void DistAliveCheck::checkAlive(const char* uuid) {
  if (uuid == nullptr) return;
  const std::string id(uuid);
  struct Ask {
    Proto_Addr cds;
    std::string key;
    bool hadSendTime;
    ACE_Time_Value previousSend;
    CmdCheckDRAlive* cmd;
  };
  std::vector<Ask> asks;
  std::vector<Proto_Addr> rs;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
    std::map<std::string, ACE_Time_Value>::iterator pass = lastPasses_.find(id);
    if (pass != lastPasses_.end() && !isTimeElapsedAt(now, pass->second, kPassMs)) return;
    // Noted before the route lookup, so a source without a route is held to the same pace as
    // others.
    lastPasses_[id] = now;
    std::map<std::string, std::list<Proto_Addr> >::const_iterator route = routes_.find(id);
    if (route == routes_.end()) return;
    P2P::Network::NetworkController* network = P2P::Network::NetworkController::instance();
    if (network != nullptr) network->getRSByUUID(uuid, rs);
    for (const Proto_Addr& cds : route->second) {
      const std::string key = cdsKey(id, cds);
      std::map<std::string, ACE_Time_Value>::const_iterator sent = sendTimes_.find(key);
      const bool hadSendTime = sent != sendTimes_.end();
      if (hadSendTime) {
        // Twenty seconds without an answer count as an error only while no result exists; an older
        // result is not overwritten here.
        if (isTimeElapsedAt(now, sent->second, kNoAnswerMs) && current_.count(key) == 0) current_[key] = UNKNOWN;
        // A server whose last two results agree is asked again 60 s after the last send, any other
        // after 30 s.
        const unsigned int interval = resultsAgree(key) ? kSteadyRecheckMs : kRecheckMs;
        if (!isTimeElapsedAt(now, sent->second, interval)) continue;
      }
      CmdCheckDRAlive* cmd = new CmdCheckDRAlive();
      cmd->setSourceUUID(uuid);
      cmd->setCDSAddr(cds);
      cmd->setOP(0);
      // The zero time is a filler for a first request; the check after sending looks at
      // hadSendTime before it uses previousSend.
      asks.push_back(Ask{cds, key, hadSendTime, hadSendTime ? sent->second : ACE_Time_Value::zero, cmd});
    }
  }
  if (asks.empty()) return;
  // Sent without the mutex: a send may open a transport and wait for it.
  Sender sender = g_sender.load();
  // Shares its index with asks, so failed[i] belongs to asks[i] when the lock is taken again
  // below.
  std::vector<bool> failed(asks.size(), false);
  for (size_t i = 0; i < asks.size(); ++i)
    failed[i] = (sender != nullptr ? sender(rs, asks[i].cmd, asks[i].cds) : networkSend(rs, asks[i].cmd, asks[i].cds)) < 0;

  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  for (size_t i = 0; i < asks.size(); ++i) {
    const Ask& ask = asks[i];
    // An answer may have arrived while the lock was free, so the table is looked up again and a
    // stored result is left alone.
    if (ask.hadSendTime && failed[i] && isTimeElapsedAt(now, ask.previousSend, kFailedSendMs) &&
        current_.count(ask.key) == 0)
      current_[ask.key] = UNKNOWN;
    // Noted for failed sends too, so an unreachable server waits out the recheck interval instead
    // of being tried at each pass.
    sendTimes_[ask.key] = now;
  }
}

void DistAliveCheck::removeSrc(const char* uuid) {
  if (uuid == nullptr) return;
  const std::string id(uuid);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::map<std::string, std::list<Proto_Addr> >::const_iterator route = routes_.find(id);
  if (route == routes_.end()) return;
  for (const Proto_Addr& cds : route->second) {
    const std::string key = cdsKey(id, cds);
    current_.erase(key);
    previous_.erase(key);
    // With the send time gone, the next pass that runs asks the server without waiting for a
    // recheck interval.
    sendTimes_.erase(key);
    parked_.erase(key);
  }
}

bool DistAliveCheck::getResultForTesting(const char* uuid, const Proto_Addr& cds, Result& out) {
  if (uuid == nullptr) return false;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  auto found = current_.find(cdsKey(uuid, cds));
  if (found == current_.end()) return false;
  out = found->second;
  return true;
}

// Returns a copy, so the caller can walk it without the lock while the route changes.
std::vector<Proto_Addr> DistAliveCheck::getRoute(const char* uuid) {
  std::vector<Proto_Addr> out;
  if (uuid == nullptr) return out;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::map<std::string, std::list<Proto_Addr> >::const_iterator route = routes_.find(uuid);
  if (route != routes_.end()) out.assign(route->second.begin(), route->second.end());
  return out;
}

}  // namespace Switch
}  // namespace P2P
