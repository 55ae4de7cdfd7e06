#ifndef ZV_SWITCH_FLOODLINKRELATION_H
#define ZV_SWITCH_FLOODLINKRELATION_H

// The switch's receiver of everything that arrives on the peer links of a
// source once its command link and data links are set up: which command link
// carries which data links, which source every bound link serves, the
// callback registered on each such link, and the dispatch of every data-link
// message to the right part of the right source point. It also tears a
// command link down with its data links and asks a peer to drop a link.
//
// Threads: handle_data and onStateChange run on the links' transport threads
// (reactor or message-loop threads), onMessage on message-manager threads,
// the binding, kicking and query operations on their callers' threads.
//
// Locks: one plain mutex guards the three tables and is taken for table work
// only. closeLink keeps it while the link registry (ConnLinkManager) removes
// its records, so the order is always this mutex, then a registry's lock,
// never the reverse. Source points, the link manager and the data-flow
// accounting are called without it, so parts may call back in.

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

class FloodLinkRelation : public P2P::Network::TransportLayerCallBack, public P2P::System::MessageHandler {
 public:
  // Messages to the relation's own handler; the parameter is a link id.
  static const unsigned int MSG_LINK_DOWN = 1;   // the link closed by itself
  static const unsigned int MSG_CLOSE_LINK = 2;  // this node closes the link

  // Refusals of bindCmdDataLink, under ErrorCode type 20.
  static const int ERR_NO_SOURCE_POINT = 3200;
  static const int ERR_SOURCE_POINT_STOPPING = 3228;
  static const int ERR_CMD_LINK = 3229;
  static const int ERR_DATA_LINK = 3230;

  typedef std::unordered_map<uint32_t, std::vector<uint32_t>*> CmdDataLinkMap;

  FloodLinkRelation();
  // Frees every data-link vector and empties the tables.
  ~FloodLinkRelation() override;
  static FloodLinkRelation* instance();

  // Registers the message handler part with the message manager (its handle
  // carries the deferred closings). 0, or -1 without a message manager.
  virtual int init();
  // Unregisters it; waits for a message thread still inside onMessage. 0.
  virtual int fini();

  // ---- TransportLayerCallBack part ----

  // One data-link message: the layer must be a peer link bound here, its
  // source point running (state 3) and the block a node-codec package whose
  // first node names the message. "SD" and "MD" go to the data-download part,
  // "DR", "PP" and "LI" to the upload part (their result is the answer);
  // "UU" is taken only from a peer address of this machine (0). Anything else
  // is dropped silently with -1. peer is not read.
  int handle_data(ACE_Message_Block* block, P2P::Network::TransportLayer* layer, ACE_INET_Addr* peer) override;
  // The base's: to the command manager.
  int handle_command(P2P::Network::Command* command, P2P::Network::TransportLayer* layer,
                     ACE_INET_Addr* peer) override;
  // "theFloodLinkRelation".
  const char* getInstanceName() override;
  // 0.
  int close(P2P::Network::TransportLayer* layer) override;
  // A peer link entering the closed state posts MSG_LINK_DOWN with its id;
  // everything else is ignored. Runs under the link's callback lock: posts only.
  void onStateChange(P2P::Network::TransportLayer* layer,
                     P2P::Network::TransportLayer::CONNECTIONSTATE state) override;
  // 0.
  int do_error(P2P::Network::TransportLayer* layer, P2P::System::ErrorCode error) override;

  // ---- MessageHandler part ----

  // MSG_LINK_DOWN: closeLink(id, true); MSG_CLOSE_LINK: closeLink(id, false).
  void onMessage(P2P::System::Message* msg) override;

  // ---- Bindings ----

  // Binds dataLinks under cmdLink for source srcUuid and becomes the callback
  // of each. 0 bound; -1 refused with the thread's last error set to
  // {20, 3200} no source point, {20, 3228} source point stopping or stopped,
  // {20, 3229} command link missing or closed, {20, 3230} a data link missing
  // or closed. A refusal asks the link manager to close the command link and
  // the given data links, except when a data link fails for a command link
  // that has data links bound already: then nothing is closed. flag is not used.
  int bindCmdDataLink(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks, const char* srcUuid, bool flag);
  // While one lives on a thread, the closes that bindCmdDataLink's refusals
  // on that thread ask for wait until it ends: a handler answers the refusal
  // over the command link before the link goes. Lives on the caller's stack.
  class DeferredClose {
   public:
    DeferredClose();
    ~DeferredClose();

   private:
    DeferredClose(const DeferredClose&) = delete;
    DeferredClose& operator=(const DeferredClose&) = delete;
    std::vector<uint32_t> links_;
    DeferredClose* outer_;
    friend class FloodLinkRelation;
  };
  // The source a bound link serves: 0, or -1 when the link is not bound.
  int getSourceByLink(uint32_t link, std::string& uuid);
  // The command link of a data link: 0, or -1 when not bound.
  int getCmdLink(uint32_t dataLink, uint32_t& cmdLink);
  // Appends the data links of cmdLink: 0, or -1 when it is unknown.
  int getDataLink(uint32_t cmdLink, std::vector<uint32_t>& dataLinks);
  // For each of cmdLinks that has data links and no entry in out yet, binds a
  // new copy of its data-link vector into out; the caller owns and frees
  // them. srcUuid is not used for the lookup.
  void getCmdDataLinkMap(const char* srcUuid, const std::vector<uint32_t>& cmdLinks, CmdDataLinkMap& out);

  // Drops a command link, or asks its peer to: true when the link was closed
  // or its closing was posted (a link this node opened, peerAsked false: it
  // closes on a message-manager thread); false when the peer was sent a
  // CmdKickLink of kind 3 (a link the peer opened, closeNow false) and the
  // link stays open until the peer closes it.
  bool kickCmdLink(uint32_t link, bool closeNow, bool peerAsked);
  // Kicks every command link bound to srcUuid (kickCmdLink(link, false, true)).
  void removeSP(const char* srcUuid);

  // Where a local peer's "UU" uuid list goes. The data removal's
  // DistController::eraseSeedViaValidSeed is not built yet: until then the
  // default logs the list and does nothing. Tests put a recorder in; null
  // restores the default. Set while no message arrives.
  typedef void (*EraseSeedHook)(std::vector<std::string>& uuids);
  static void setEraseSeedHook(EraseSeedHook hook);

 private:
  FloodLinkRelation(const FloodLinkRelation&) = delete;
  FloodLinkRelation& operator=(const FloodLinkRelation&) = delete;

  // Tears link down: out of the tables and the link registry, then (without
  // the lock) the source point's parts are told, the link manager closes the
  // links unless alreadyDown (the link went down by itself), and the
  // data-flow accounting forgets them. An unbound link: nothing.
  void closeLink(uint32_t link, bool alreadyDown);
  // Asks the link manager to close cmdLink, then each of dataLinks.
  void closeBindLink(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks);
  void post(unsigned int type, uint32_t link);

  std::unordered_map<uint32_t, std::vector<uint32_t>*> cmdLinks_;  // owned vectors
  std::unordered_map<uint32_t, uint32_t> dataLinks_;                // data link -> command link
  std::unordered_map<uint32_t, std::string> linkSources_;           // link -> source uuid
  ACE_Thread_Mutex lock_;
  bool registered_;
};

typedef P2P::System::P2P_Singleton<FloodLinkRelation, ACE_Recursive_Thread_Mutex> FloodLinkRelationSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
