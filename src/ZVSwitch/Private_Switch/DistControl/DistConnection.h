#ifndef ZV_SWITCH_DISTCONNECTION_H
#define ZV_SWITCH_DISTCONNECTION_H

// The connection part of file and package source points: it opens command
// and data links to peers of the source, asks DCs, relay candidates and
// peers for other clients, checks candidates, answers other clients'
// requests and keeps the partner search going.
//
// Threads: the link relation, the command handlers and the links of the
// tries call in from their own threads; those calls only queue an event
// under the part's event mutex (attachPeer and handleOCRequest work at once
// through the registries and the request list, which lock themselves). The
// source point's task drains the queue and runs the periodic steps on its
// tick. No mutex of this part is held while sending or calling a registry.

#include <ace/INET_Addr.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/OCRequestList.h"

namespace P2P {
namespace Network {
class Command;
class TransportLayer;
}  // namespace Network

namespace Switch {

class FloodSourcePoint;

class DistConnection : public FloodSPConnectionBase, public P2P::Network::TransportLayerCallBack {
 public:
  // Limits of the connecting step.
  static constexpr int NEW_NODES_PER_TICK = 2;
  static constexpr int MAX_TRIES = 4;
  static constexpr uint64_t LINK_TIMEOUT_MS = 15000;
  // Periods of the other steps.
  static constexpr uint64_t ASK_PERIOD_MS = 10000;
  static constexpr uint64_t CHECK_PERIOD_MS = 30000;
  static constexpr uint64_t PARTNER_PERIOD_MS = 2000;
  // A peer is asked to try us while the source has fewer command links.
  static constexpr uint32_t PEER_TRY_LINKS = 10;
  // At most this many nodes go into one answer to other clients.
  static constexpr size_t OC_ANSWER_NODES = 15;
  static constexpr int ERR_NOT_CANDIDATE = -3216;
  static constexpr int ERR_CANNOT_SERVE = -3228;

  // Link types (P2PLink::LINKTYPE).
  static constexpr int LINK_AUTO = 0;
  static constexpr int LINK_TCP = 1;
  static constexpr int LINK_UDP = 2;
  static constexpr int LINK_PTCP = 3;

  // What a try is waiting for.
  enum TryStage { STAGE_CMD_LINK = 0, STAGE_DATA_LINKS, STAGE_ANSWER };

  // One connection under way, as tests and the dump see it.
  struct TryView {
    std::string nodeUuid;
    int stage;
    uint32_t cmdLink;
    std::vector<uint32_t> dataLinks;
    bool moreLinks;  // further data links for an attached peer
  };

  // sp owns this part and outlives it; not referenced.
  explicit DistConnection(FloodSourcePoint* sp);
  // Closes the links of tries still under way.
  ~DistConnection() override;

  // ---- FloodSPConnectionBase ----
  void onDataLinkLost(uint32_t cmdLink, uint32_t linkType, uint32_t count,
                      P2P::Network::NodeInformation* node) override;
  void onCmdLinkLost(const std::string& nodeUuid) override;
  void onPlayPositionChanged() override;
  bool acceptsOCRequest() override;
  int handleOCRequest(P2P::Network::NodeInformation* node, uint8_t role, uint8_t capability, uint64_t index,
                      const std::vector<uint32_t>& knownAddrs, uint32_t reqId, P2P::Network::TransportLayer* link,
                      const ACE_INET_Addr& from) override;
  int attachPeer(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks, const std::string& nodeUuid,
                 P2P::Network::NodeInformation* node, int version, int role) override;
  int addTCPActiveConnection(P2P::Network::NodeInformation* node, int role, uint64_t bufferIndex) override;
  int addDataLinks(uint32_t cmdLink, int linkKind, int count, P2P::Network::NodeInformation* node) override;
  int tryConnectNode(P2P::Network::NodeInformation* node, uint8_t role, uint64_t position) override;
  void addPeerTry(int kind, bool flag, P2P::Network::NodeInformation* node, uint32_t link) override;
  void removePeerTry(const std::string& nodeUuid) override;
  int getTryingCount() override;
  // The source point's task: events first, then the steps whose period passed.
  int tick() override;
  // Closes the tries' links and refuses pending requests; later calls do nothing.
  int stop() override;

  // ---- TransportLayerCallBack: the links of tries until they are bound ----
  int handle_data(ACE_Message_Block* data, P2P::Network::TransportLayer* from, ACE_INET_Addr* peer) override;
  const char* getInstanceName() override { return "DistConnection"; }
  int close(P2P::Network::TransportLayer* from) override { return 0; }
  // A link of a try changed state: looked at on the next tick.
  void onStateChange(P2P::Network::TransportLayer* from,
                     P2P::Network::TransportLayer::CONNECTIONSTATE state) override;
  int do_error(P2P::Network::TransportLayer* from, P2P::System::ErrorCode error) override { return 0; }

  // The data-link type beside a command link of cmdLinkType: TCP beside
  // TCP, else pseudo-TCP (a UDP link carries no data).
  static int dataLinkTypeFor(int cmdLinkType);
  // How many DCs are asked for other clients with knownNodes of the source known.
  static int dcFanOut(uint32_t knownNodes);

  // For tests and the dump: the tries in order, the play-position mark.
  std::vector<TryView> getTries();
  bool isPositionChanged();

 protected:
  // The outside steps, one place each, so tests watch them without a
  // network. Tick thread only, no part mutex held.
  // A new active link to peer of type (LINK_AUTO: by firewall and NAT),
  // with this part as its callback: its id, 0 when none could be made.
  virtual uint32_t openLink(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation& peer,
                            int type);
  // 1 normal, 0 not yet, -1 gone; type gets the link's type.
  virtual int linkState(uint32_t link, int& type);
  // The peer's id of link (0 when unknown).
  virtual uint32_t peerLinkId(uint32_t link);
  // This part stops being the link's callback and the link is closed.
  virtual void dropLink(uint32_t link);
  // Sends cmd (stays the caller's) on link with a new request id. >= 0 sent.
  virtual int sendOnLink(uint32_t link, P2P::Network::Command* cmd);
  // Addressed sending; cmd passes to the call. queue: always through the
  // controller's queue of commands waiting for their transport; otherwise
  // queued only behind a local UDP firewall.
  virtual int sendToNode(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node,
                         P2P::Network::Command* cmd, bool queue);
  virtual int sendToAddr(std::vector<P2P::Network::Proto_Addr>& rs, const P2P::Network::Proto_Addr& to,
                         P2P::Network::Command* cmd);
  // The data links bound to cmdLink (the link relation's); -1 when none are.
  virtual int boundDataLinks(uint32_t cmdLink, std::vector<uint32_t>& out);
  // Up to max DCs of the source: the current one first, then other DCs.
  virtual void getDCs(size_t max, std::vector<P2P::Network::Proto_Addr>& out);
  // The relay candidates the source point holds, over UDP and over TCP
  // only, taken from it: a candidate is asked once, and held again when its
  // answer says it has started serving the source.
  virtual void relayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp);

 private:
  DistConnection(const DistConnection&) = delete;
  DistConnection& operator=(const DistConnection&) = delete;

  enum EventKind {
    EV_DATA_LINK_LOST = 1,
    EV_CMD_LINK_LOST = 2,
    EV_PEER_TRY,
    EV_REMOVE_TRY,
    EV_TCP_AC,
    EV_MORE_LINKS,
    EV_CONNECT,
    EV_ATTACHED,
  };
  struct Event {
    int kind = 0;
    uint32_t cmdLink = 0;
    uint32_t linkType = 0;
    uint32_t count = 0;
    std::string nodeUuid;
    P2P::Network::NodeSmartPt node;
    uint8_t role = 255;
    std::vector<uint32_t> dataLinks;
  };
  struct Try {
    std::string nodeUuid;
    P2P::Network::NodeSmartPt node;
    uint8_t role = 255;
    bool moreLinks = false;  // data links for a command link already attached
    int stage = STAGE_CMD_LINK;
    uint64_t since = 0;  // start of the stage, monotonic ms
    uint32_t cmdLink = 0;
    int cmdType = 0;
    int forcedType = LINK_AUTO;  // of the command link
    int dataType = 0;
    int wanted = 1;  // data links
    std::vector<uint32_t> dataLinks;
  };

  void post(Event& ev);
  void takeEvents(std::deque<Event>& out);
  void handleEvent(Event& ev, std::vector<P2P::Network::Proto_Addr>& rs);
  void connectStep(std::vector<P2P::Network::Proto_Addr>& rs, uint64_t now);
  // Starts a try toward node; false when one runs already or none can be had.
  bool startTry(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node, uint8_t role,
                int type);
  // Opens t.wanted data links beside the attached command link of t.
  void startMoreLinks(std::vector<P2P::Network::Proto_Addr>& rs, Try& t);
  void advanceTries(std::vector<P2P::Network::Proto_Addr>& rs, uint64_t now);
  // Moves one try on; false when it is to be ended.
  bool advance(std::vector<P2P::Network::Proto_Addr>& rs, Try& t, uint64_t now);
  bool sendCreateAC(Try& t);
  // failed: the node is asked to try this node instead (rs may be empty then).
  void endTry(std::vector<P2P::Network::Proto_Addr>& rs, Try& t, bool closeLinks, bool failed);
  void endTriesOf(const std::string& nodeUuid);
  void askPeerTry(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node);
  int connectingCount();
  bool hasTry(const std::string& nodeUuid);
  void askForOC(std::vector<P2P::Network::Proto_Addr>& rs);
  // Answers the requests the list hands over (at most once a second).
  void answerOCRequests(std::vector<P2P::Network::Proto_Addr>& rs);
  void answerOne(std::vector<P2P::Network::Proto_Addr>& rs, OCRequest& req);
  void checkValid(std::vector<P2P::Network::Proto_Addr>& rs);
  void partnerStep();
  // A CmdGetOC request of this source point, operation op.
  P2P::Network::Command* makeGetOC(std::vector<P2P::Network::Proto_Addr>& rs, uint8_t op);
  uint8_t roleCode();
  uint64_t bufferIndex();
  uint32_t byteRate();
  uint32_t pieceStep();

  FloodSourcePoint* sp_;
  const std::string uuid_;

  // The data links a command link this node opened wants.
  struct Wanted {
    std::string nodeUuid;
    uint32_t count = 0;
  };

  // Events, the wanted data links and the position mark; a leaf.
  ACE_Thread_Mutex eventLock_;
  std::deque<Event> events_;
  std::unordered_map<uint32_t, Wanted> wanted_;
  bool positionChanged_;
  uint64_t positionTime_;
  bool stopped_;

  // Other clients' requests; locks itself.
  OCRequestList requests_;

  // Tick thread only (the tries also under tryLock_ for getTries and the count).
  ACE_Thread_Mutex tryLock_;
  std::list<Try> tries_;
  std::deque<Event> direct_;  // nodes to connect to before the registry's picks
  uint64_t lastAsk_;
  uint64_t lastCheck_;
  uint64_t lastPartner_;
};

}  // namespace Switch
}  // namespace P2P

#endif
