/*
 * Answers the node's server-side questions from memory, in two separate halves. The DC half
 * belongs to each object: allocateDC creates a source and starts the answering thread, addRelay
 * fills that source's relays, and addOCRequest queues requests that the thread later answers from
 * those relays. The web half is one process-wide set of tables, filled through the testing
 * functions and read by the lookups. Each half has its own mutex, and neither is recursive, so a
 * method that locks must not be called with the same lock held. Many answers also depend on the
 * type bits of the local node.
 */
#include "Private_NetServer/NetServerInterfaceDouble.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/SourceController/OCRequestList.h"
#include "platform/Clock.h"

namespace P2P {
namespace NetServer {

namespace {

// One lock guards every field here, and released is signalled when hold may have changed.
struct WebTables {
  std::mutex lock;
  std::condition_variable released;
  std::map<std::string, std::unique_ptr<P2P::Network::Source> > sources;
  std::map<uint32_t, std::pair<uint32_t, std::string> > ipInfo;
  std::vector<P2P::Network::Proto_Addr> rdc;
  std::vector<std::wstring> domainLimits;
  std::map<std::string, std::vector<P2P::Network::Proto_Addr> > sourceDCs;
  bool hold = false;
  // Counts fetches now blocked or about to pass the wait, while calls counts fetches since the
  // last clear.
  int waiting = 0;
  int calls = 0;
};

WebTables& tables() {
  static WebTables t;
  return t;
}

// Without a local node no role bit counts as set, so role-dependent methods take their refusing
// path.
bool hasBit(unsigned char bit) {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  return node != nullptr && (node->getType() & bit) != 0;
}
}  // namespace

// The least DC: per source the requesters the RDC side recorded, the relays
// registered and the pending other-clients requests.
struct NetServerInterfaceDouble::DCSide {
  struct Member {
    P2P::Network::Proto_Addr addr;
    uint8_t firewall;
  };
  struct Relay {
    P2P::Network::NodeSmartPt node;
    P2P::Network::Proto_Addr addr;
    uint8_t role;
  };
  struct Source {
    std::map<std::string, Member> members;
    std::map<std::string, Relay> relays;
    // Never destroyed before the stand-in: the answering thread uses it
    // outside the lock.
    P2P::Switch::OCRequestList requests;
    // Atomic because answerPending raises it without the lock; answered and reports change only
    // under the lock.
    std::atomic<unsigned> handOvers{0};
    unsigned answered = 0;
    unsigned reports = 0;
  };

  std::mutex lock;
  // The map holds pointers so that a Source keeps its address as entries are added. Entries are
  // not erased before destruction, which lets addOCRequest and answerPending use a Source after
  // unlocking.
  std::map<std::string, std::unique_ptr<Source> > sources;
  std::atomic<bool> stopping{false};
  // Thread group of the answering thread, or -1 when none is to be waited for.
  int group = -1;

  // Null when uuid is no source of this DC. Under lock.
  Source* find(const char* uuid) {
    if (uuid == nullptr) return nullptr;
    auto found = sources.find(uuid);
    return found != sources.end() ? found->second.get() : nullptr;
  }
};

namespace {
// Relay candidates and answered relays of one request at most.
const size_t kMaxChosen = 15;
// How often the answering thread looks at the lists; each list hands over
// at most once a second on its own.
const uint64_t kAnswerPollMs = 100;
}  // namespace

NetServerInterfaceDouble::NetServerInterfaceDouble() : dc_(new DCSide()) {}

// The thread must be joined first: it works on the same request lists outside the lock, and
// rejectAll must have them to itself.
NetServerInterfaceDouble::~NetServerInterfaceDouble() {
  stopAnswering();
  // Nobody answers what is still pending once the stand-in goes.
  for (auto& source : dc_->sources) source.second->requests.rejectAll();
}

// Leaves stopping set, so a later allocateDC starts no new thread until resumeAnswering. A second
// call finds group -1 and does not wait.
void NetServerInterfaceDouble::stopAnswering() {
  int group = -1;
  {
    std::lock_guard<std::mutex> guard(dc_->lock);
    dc_->stopping = true;
    group = dc_->group;
    dc_->group = -1;
  }
  // Waits with the lock released, because answerPending takes it; holding it here would deadlock
  // with a thread in mid-pass.
  if (group != -1) ACE_Thread_Manager::instance()->wait_grp(group);
}

// Starts nothing itself. The next accepted allocateDC finds stopping false and group -1, and
// spawns the thread.
void NetServerInterfaceDouble::resumeAnswering() {
  std::lock_guard<std::mutex> guard(dc_->lock);
  if (dc_->group == -1) dc_->stopping = false;
}

// Names the local node as the only DC and offers earlier requesters of the same source as relay
// candidates. The first requester therefore gets two empty relay lists, and the second is offered
// the first.
int NetServerInterfaceDouble::allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role,
                                         const char* tag, const P2P::Network::Proto_Addr& node, const char* mtnBy,
                                         uint32_t region, uint8_t firewall, uint8_t natType, uint8_t& answerRole,
                                         uint64_t& pieceIndex, uint64_t& indexBase, AddrList& dcs,
                                         AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC) {
  if (!hasBit(P2P::Network::NodeInformation::TYPE_RDC) || uuid == nullptr || *uuid == '\0') {
    ACE_ERROR((LM_ERROR, "not rdc,uuid:%C", uuid != nullptr ? uuid : ""));
    return -3006;
  }
  const std::string requester = nodeUUID != nullptr ? nodeUUID : "";
  // Role 2 is answered with 4 and role 1 with 3; any other value comes back unchanged.
  answerRole = role == 2 ? 4 : role == 1 ? 3 : role;
  pieceIndex = 0;
  indexBase = 0;
  dcs.assign(1, P2P::Network::NodeInformation::instance()->getLocalAddr());
  udpRelays.clear();
  tcpRelays.clear();
  otherRDC.clear();
  std::lock_guard<std::mutex> guard(dc_->lock);
  std::unique_ptr<DCSide::Source>& source = dc_->sources[uuid];
  if (!source) source.reset(new DCSide::Source());
  for (const auto& member : source->members) {
    // The limit covers both lists together: with 20 eligible members, 15 are returned, and map
    // order decides which by taking the lowest UUIDs.
    if (udpRelays.size() + tcpRelays.size() >= kMaxChosen) break;
    // A node asking again is already recorded and must not be offered itself.
    if (member.first == requester) continue;
    if (P2P::Network::NodeInformation::hasUDPFirewall(member.second.firewall))
      tcpRelays.push_back(member.second.addr);
    else
      udpRelays.push_back(member.second.addr);
  }
  // Recorded after the candidates are chosen. A repeated request overwrites the old address and
  // firewall value; a requester without a UUID is answered but not remembered.
  if (!requester.empty()) source->members[requester] = DCSide::Member{node, firewall};
  // A failed spawn returns -1, which leaves group as it was, so the next allocation tries again.
  // The thread is joinable because stopAnswering waits for it.
  if (dc_->group == -1 && !dc_->stopping)
    dc_->group = ACE_Thread_Manager::instance()->spawn(&NetServerInterfaceDouble::answerTask, this,
                                                       THR_NEW_LWP | THR_JOINABLE);
  return 0;
}

// A null uuid asks whether any source is held at all. Both values of activeOnly give the same
// answer. It takes the lock itself, so callers must not hold it.
bool NetServerInterfaceDouble::isDC(const char* uuid, bool activeOnly) {
  if (!hasBit(P2P::Network::NodeInformation::TYPE_RDC)) return false;
  std::lock_guard<std::mutex> guard(dc_->lock);
  return uuid == nullptr ? !dc_->sources.empty() : dc_->find(uuid) != nullptr;
}

// Returns 0 for a new relay, 1 when an entry with that UUID was replaced, -3005 when the source is
// not held here and -1 without a relay.
int NetServerInterfaceDouble::addRelay(const char* uuid, P2P::Network::NodeInformation* relay, uint8_t state,
                                       uint8_t dcoPriority, uint8_t weight, uint64_t reportValue) {
  if (!isDC(uuid, true)) return -3005;
  if (relay == nullptr) return -1;
  AddrList rs;
  getRSList(uuid, rs);
  const P2P::Network::Proto_Addr addr = relay->getRemoteAddr(rs);
  std::lock_guard<std::mutex> guard(dc_->lock);
  // Looked up again because isDC gave up the lock before the address was worked out.
  DCSide::Source* source = dc_->find(uuid);
  if (source == nullptr) return -3005;
  // Must be read before the assignment below, since indexing the map inserts the key.
  const bool known = source->relays.count(relay->getUUID()) != 0;
  source->relays[relay->getUUID()] = DCSide::Relay{P2P::Network::NodeSmartPt(relay), addr, state};
  return known ? 1 : 0;
}

// Accepts reports only from relays that addRelay has registered; others get -3008. A report
// updates the role and the counter, clears chosen, and leaves the other output arguments
// untouched.
int NetServerInterfaceDouble::relayReport(const char* uuid, const char* relayUUID,
                                          P2P::Network::TransportLayer* transport, ACE_INET_Addr* from,
                                          uint8_t state, uint8_t dcoPriority, uint8_t weight, uint64_t reportValue,
                                          P2P::Network::Proto_Addr& newDC, AddrList& addedDCs, AddrList& removedDCs,
                                          std::vector<uint8_t>& tcpStates, std::vector<uint64_t>& tcpValues,
                                          std::vector<P2P::Network::NodeInformation*>& tcpPeers,
                                          std::vector<std::string>& natUUIDs, std::vector<ACE_INET_Addr>& natAddrs,
                                          bool& chosen) {
  chosen = false;
  if (!isDC(uuid, true)) return -3005;
  std::lock_guard<std::mutex> guard(dc_->lock);
  DCSide::Source* source = dc_->find(uuid);
  // isDC accepts a null uuid as soon as one source exists, but find does not, so this check is
  // still needed.
  if (source == nullptr) return -3005;
  auto relay = source->relays.find(relayUUID != nullptr ? relayUUID : "");
  if (relay == source->relays.end()) return -3008;
  relay->second.role = state;
  ++source->reports;
  return 0;
}

// An unknown source or relay is ignored, so repeating the call does no harm.
void NetServerInterfaceDouble::relayExit(const char* uuid, const char* relayUUID) {
  std::lock_guard<std::mutex> guard(dc_->lock);
  DCSide::Source* source = dc_->find(uuid);
  if (source != nullptr && relayUUID != nullptr) source->relays.erase(relayUUID);
}

// Falls back to the local address when the network controller is absent, fails or returns an empty
// list. On a node that is no RDC, rs is left as the caller passed it.
void NetServerInterfaceDouble::getRSList(const char* uuid, AddrList& rs) {
  if (!hasBit(P2P::Network::NodeInformation::TYPE_RDC)) return;
  P2P::Network::NetworkController* network = P2P::Network::NetworkController::instance();
  if (network != nullptr && network->getRSByUUID(uuid, rs) == 0 && !rs.empty()) return;
  rs.assign(1, P2P::Network::NodeInformation::instance()->getLocalAddr());
}

int NetServerInterfaceDouble::getSourceRSAddr(const char* uuid, P2P::Network::Proto_Addr& out) {
  if (!isDC(uuid, false)) return -1;
  AddrList rs;
  getRSList(uuid, rs);
  if (rs.empty()) return -1;
  out = rs.front();
  return 0;
}

// Either queues the request for the answering thread or sends an error response at once; a
// successful call sends nothing itself.
void NetServerInterfaceDouble::addOCRequest(const char* uuid, P2P::Network::NodeInformation* peer,
                                            uint8_t peerState, uint8_t second, uint64_t peerValue,
                                            std::list<uint32_t>& excluded, bool relayRequest, uint32_t requestID,
                                            P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) {
  using P2P::Network::NetworkUtil;
  if (uuid == nullptr || *uuid == '\0') {
    NetworkUtil::sendResponseErrorCmd(requestID, 20, 3289, transport, from, nullptr, nullptr);
    return;
  }
  P2P::Switch::OCRequestList* requests = nullptr;
  if (isDC(uuid, true)) {
    std::lock_guard<std::mutex> guard(dc_->lock);
    DCSide::Source* source = dc_->find(uuid);
    // The pointer is used after the lock is released, which works because a Source lives as long
    // as dc_. This keeps addRequest and the sending of errors outside the lock.
    if (source != nullptr) requests = &source->requests;
  }
  if (requests == nullptr) {
    NetworkUtil::sendResponseErrorCmd(requestID, 20, 3217, transport, from, nullptr, nullptr);
    return;
  }
  const std::vector<uint32_t> known(excluded.begin(), excluded.end());
  // The 64-bit value is passed as its high and low halves: 0x0000000500000007 becomes 5 and 7.
  const int added = requests->addRequest(peer, peerState, second, static_cast<uint32_t>(peerValue >> 32),
                                         static_cast<uint32_t>(peerValue), known, relayRequest, requestID, transport,
                                         from != nullptr ? *from : ACE_INET_Addr());
  // A negative result carries the error code with its sign turned, so -7 is sent as 7.
  if (added < 0)
    NetworkUtil::sendResponseErrorCmd(requestID, 110, static_cast<unsigned int>(-added), transport, from, nullptr,
                                      nullptr);
}

ACE_THR_FUNC_RETURN NetServerInterfaceDouble::answerTask(void* arg) {
  NetServerInterfaceDouble* self = static_cast<NetServerInterfaceDouble*>(arg);
  // The flag is read once per turn, so stopAnswering may wait for a full sleep of 100 ms plus the
  // pass after it.
  while (!self->dc_->stopping) {
    zv::platform::sleepMs(kAnswerPollMs);
    self->answerPending();
  }
  return 0;
}

// Copies the source pointers under the lock, then works through them without it, so new
// allocations are not held up while responses go out.
void NetServerInterfaceDouble::answerPending() {
  std::vector<std::pair<std::string, DCSide::Source*> > sources;
  {
    std::lock_guard<std::mutex> guard(dc_->lock);
    for (auto& source : dc_->sources) sources.push_back(std::make_pair(source.first, source.second.get()));
  }
  for (auto& entry : sources) {
    P2P::Switch::OCRequestList::RequestMap taken;
    if (!entry.second->requests.takeRequests(taken)) continue;
    // Counted even when the map that was handed over is empty, so handOvers can grow while
    // answered stands still.
    ++entry.second->handOvers;
    if (taken.empty()) continue;
    AddrList rs;
    // Not through the table: a derived stand-in may be half destroyed while
    // this thread still runs.
    NetServerInterfaceDouble::getRSList(entry.first.c_str(), rs);
    for (auto& request : taken) {
      std::vector<P2P::Network::NodeSmartPt> nodes;
      std::vector<uint8_t> roles;
      {
        // The lock is taken anew for each request and covers only the copying. Nodes and roles are
        // filled in step, so equal indexes belong to one relay.
        std::lock_guard<std::mutex> guard(dc_->lock);
        for (const auto& relay : entry.second->relays) {
          if (nodes.size() >= kMaxChosen) break;
          // A requester that is itself a registered relay is left out of its own answer.
          if (relay.first == request.first) continue;
          nodes.push_back(relay.second.node);
          roles.push_back(relay.second.role);
        }
        // Raised before the response is sent, so a reader of the record may see the count slightly
        // ahead of the message.
        ++entry.second->answered;
      }
      P2P::Switch::OCRequest* r = request.second;
      P2P::Switch::OCRequestList::sendOCResponse(rs, nodes, roles, r->relay, r->requestId, r->transport, r->address);
    }
    // Only after the last send, because each response still uses the transport and address held by
    // its request.
    P2P::Switch::OCRequestList::releaseTaken(taken);
  }
}

// Takes a snapshot in which relays and relayRoles match by index. When the source is unknown, out
// is left unchanged.
bool NetServerInterfaceDouble::getDCRecord(const char* uuid, DCRecord& out) {
  std::lock_guard<std::mutex> guard(dc_->lock);
  DCSide::Source* source = dc_->find(uuid);
  if (source == nullptr) return false;
  out = DCRecord();
  for (const auto& member : source->members) out.nodes.push_back(member.first);
  for (const auto& relay : source->relays) {
    out.relays.push_back(relay.first);
    out.relayRoles.push_back(relay.second.role);
  }
  out.pending = source->requests.size();
  out.handOvers = source->handOvers;
  out.answered = source->answered;
  out.reports = source->reports;
  return true;
}

bool NetServerInterfaceDouble::isRS() { return hasBit(P2P::Network::NodeInformation::TYPE_RS); }

// The least RDC accepts every source.
bool NetServerInterfaceDouble::isRDC(const char* uuid) { return hasBit(P2P::Network::NodeInformation::TYPE_RDC); }

// A list set by a test comes first; without one, an RS that is also an RDC names itself, and any
// other node gets -1.
int NetServerInterfaceDouble::getRDC(const char* uuid, AddrList& rdc) {
  if (!isRS()) return -1;
  {
    WebTables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.rdc.empty()) {
      rdc = t.rdc;
      return 0;
    }
  }
  if (!hasBit(P2P::Network::NodeInformation::TYPE_RDC)) return -1;
  rdc.assign(1, P2P::Network::NodeInformation::instance()->getLocalAddr());
  return 0;
}

// Drops every entry equal to failed and returns at most the first two left: from A, B, C with B
// failed, dcs becomes A, C. The removal is lasting, so later calls start from the shorter list.
void NetServerInterfaceDouble::removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs) {
  if (!hasBit(P2P::Network::NodeInformation::TYPE_RDC)) return;
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<P2P::Network::Proto_Addr>& held = t.sourceDCs[uuid != nullptr ? uuid : ""];
  for (auto it = held.begin(); it != held.end();) it = (*it == failed) ? held.erase(it) : it + 1;
  dcs.assign(held.begin(), held.begin() + std::min<size_t>(held.size(), 2));
}

bool NetServerInterfaceDouble::isDomainAllowed(const std::wstring& domain) {
  if (domain == L"CDS") return true;
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  // No patterns means no restriction; once some are set, an empty domain is refused.
  if (t.domainLimits.empty()) return true;
  if (domain.empty()) return false;
  // A pattern matches anywhere in the domain, so "abc" admits "xabcy". Empty patterns are skipped
  // because they would be found in every domain.
  for (const std::wstring& pattern : t.domainLimits)
    if (!pattern.empty() && domain.find(pattern) != std::wstring::npos) return true;
  return false;
}

// A stored entry is served whatever the node's role. For an unknown address an RS answers with the
// defaults below, while other nodes get -1 and unchanged outputs.
int NetServerInterfaceDouble::getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) {
  const bool rs = isRS();
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.ipInfo.find(ip);
  if (found == t.ipInfo.end()) {
    if (!rs) return -1;
    region = 2000;
    mtnBy = "UNK";
    return 0;
  }
  region = found->second.first;
  mtnBy = found->second.second;
  return 0;
}

int NetServerInterfaceDouble::getSourceFromWeb(const char* uuid, const std::wstring& queryBase,
                                               const std::wstring& postURL, P2P::Network::Source& source) {
  WebTables& t = tables();
  std::unique_lock<std::mutex> guard(t.lock);
  ++t.calls;
  ++t.waiting;
  // Returns at once unless hold is set. While waiting it releases the lock, so tests can still
  // change the tables; after 30 seconds it goes on even if still held.
  t.released.wait_for(guard, std::chrono::seconds(30), [&t] { return !t.hold; });
  --t.waiting;
  // Looked up after the wait, so a source set or removed during the hold decides the result.
  auto found = t.sources.find(uuid != nullptr ? uuid : "");
  if (found == t.sources.end()) return -1;
  source = *found->second;
  return 0;
}

// Stores a copy, so the caller keeps its own object; a null source removes the entry, and later
// fetches of it return -1.
void testing::setWebSource(const char* uuid, const P2P::Network::Source* source) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  if (source == nullptr)
    t.sources.erase(uuid);
  else
    t.sources[uuid].reset(new P2P::Network::Source(*source));
}

void testing::holdWebFetches(bool hold) {
  WebTables& t = tables();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    t.hold = hold;
  }
  // Notifying is harmless when hold was just set, since waiting fetches test the flag again and
  // sleep on.
  t.released.notify_all();
}

int testing::webFetchesWaiting() {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.waiting;
}

int testing::webFetchCalls() {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.calls;
}

void testing::setIPInfo(uint32_t ip, uint32_t region, const char* mtnBy) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.ipInfo[ip] = std::make_pair(region, std::string(mtnBy != nullptr ? mtnBy : ""));
}

// An empty list brings back the role-based answer of getRDC.
void testing::setRDCList(const std::vector<P2P::Network::Proto_Addr>& rdc) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.rdc = rdc;
}

void testing::setDomainLimits(const std::vector<std::wstring>& patterns) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.domainLimits = patterns;
}

void testing::setSourceDCs(const char* uuid, const std::vector<P2P::Network::Proto_Addr>& dcs) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.sourceDCs[uuid != nullptr ? uuid : ""] = dcs;
}

std::vector<P2P::Network::Proto_Addr> testing::sourceDCs(const char* uuid) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  // Uses find so that asking about an unknown source does not create an entry, as indexing would.
  auto found = t.sourceDCs.find(uuid != nullptr ? uuid : "");
  return found != t.sourceDCs.end() ? found->second : std::vector<P2P::Network::Proto_Addr>();
}

// Also lets blocked fetches go; they then find no source and return -1. The waiting count is not
// reset, because each of those fetches still lowers it by one on waking.
void testing::clearWebTables() {
  WebTables& t = tables();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    t.sources.clear();
    t.ipInfo.clear();
    t.rdc.clear();
    t.domainLimits.clear();
    t.sourceDCs.clear();
    t.hold = false;
    t.calls = 0;
  }
  t.released.notify_all();
}

}  // namespace NetServer
}  // namespace P2P
