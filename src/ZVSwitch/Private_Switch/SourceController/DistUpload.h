#ifndef ZV_SWITCH_DISTUPLOAD_H
#define ZV_SWITCH_DISTUPLOAD_H

#include <ace/Message_Block.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Private_Switch/SourceController/FloodSPUploadBase.h"

namespace P2P {
namespace Network {
class P2PLink;
}  // namespace Network

namespace Switch {

class DistFileBuffer;
class FloodSourcePoint;

// The upload part of a file or package source point: serves the pieces
// peers ask for with "DR" and pushes what this node holds ("PP" every
// PUSH_PI_MS, "LI" every 10 s) on the first data link of every command link.
//
// A data link's queued requests are served when they arrive (on the
// thread that delivered the "DR") and at every tick, as long as the link's
// send queue stays below its mark: MAX_LINK_BYTES of pieces in flight, so
// a slow peer holds at most that much of ours in memory per link. One
// thread at a time serves a link; a thread that finds it served leaves the
// new requests to the one serving, which looks again before it lets go.
//
// Threads: onDataLinkMessage runs on the links' reactor threads; tick runs
// on the source point's task (one worker at a time); both read and send;
// stopInfoPush, onCmdLinkRemoved,
// onPeerRoleChanged and pushMetaData come from command and message
// threads. One plain mutex guards the queues and the per-link push state;
// it is never held while a piece is read, a link sends or a registry is
// called.
class DistUpload : public FloodSPUploadBase {
 public:
  // Indexes waiting on one data link (at least a downloader's largest
  // window); a "DR" beyond them is cut.
  static constexpr size_t MAX_QUEUED = 16384;
  // Bytes of pieces a data link's send queue may hold before serving
  // pauses; the mark in queued messages is this over one piece's message.
  // Below the transports' own queue bound (1 MiB), which would refuse more.
  static constexpr uint32_t MAX_LINK_BYTES = 768u << 10;
  // The mark never falls below this many messages (large steps).
  static constexpr unsigned int MIN_LINK_QUEUE = 32;
  // Indexes one CmdFailedIndex reports.
  static constexpr size_t MAX_FAILED_PER_REPORT = 255;
  // A swarm's whole download may take a second or two: what a peer holds
  // must reach the others well within that, or they all ask the seed.
  static constexpr uint64_t PUSH_PI_MS = 100;
  static constexpr uint64_t PUSH_LINK_INFO_MS = 10000;
  // Ranges a role-6 seed's link information carries (the block holds 100).
  static constexpr uint32_t LINK_INFO_RANGES = 100;

  // sp and buffer are not owned and outlive the part (the source point
  // owns both); buffer may be null (nothing is served).
  DistUpload(FloodSourcePoint* sp, DistFileBuffer* buffer);
  ~DistUpload() override;

  // 'D' queues the "DR" indexes on link; 'P' and 'L' store the peer's
  // pushed blocks for the link's command link. -1 for a malformed message,
  // a link bound to no command link, an unknown kind, or a "DR" of which
  // indexes had to be dropped (the queue is full).
  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override;
  void onCmdLinkRemoved(uint32_t link) override;
  void onPeerRoleChanged() override;
  void stopInfoPush(uint32_t link) override;
  // One "MD" per stored part of the named items, on the first data link of
  // link (on link itself when it has none). The parts sent; -1 without a
  // stream or link. answer is not carried by the message.
  int pushMetaData(uint32_t link, const std::vector<std::string>& names, bool answer) override;
  ACE_Time_Value getLastUploadTime() override;
  // Serves the queues, then pushes. Nothing after stop.
  int tick() override;
  // Drops the queues; later ticks do nothing.
  int stop() override;

  // A source whose piece step cannot travel in one data frame with its
  // "SD" around it: no peer could be served over a TCP data link. Logs the
  // step under where. The builder and start thread.
  static bool stepFitsDataFrame(uint32_t step, const std::string& uuid, const char* where);

  // The send-queue mark of a data link, in messages, for this source's step.
  unsigned int linkQueueMark() const;

  // For tests: the indexes queued on a data link; the peer-role mark;
  // whether a command link's pushes were stopped.
  size_t getQueuedCount(uint32_t dataLink);
  bool isInfoPushStopped(uint32_t cmdLink);
  bool isPeerRoleChanged();

 private:
  DistUpload(const DistUpload&) = delete;
  DistUpload& operator=(const DistUpload&) = delete;

  struct Request {
    uint64_t index;
    uint32_t sequence;
  };
  struct LinkQueue {
    uint32_t cmdLink = 0;
    std::deque<Request> requests;
    // A thread serves the link; again: requests came meanwhile.
    bool serving = false;
    bool again = false;
    // The last send was refused by the transport.
    bool sendFailing = false;
  };

  int onDataRequest(uint32_t link, NodeIterator first, NodeIterator last);
  // The command link a message of link belongs to: its own when link is a
  // command link; 0 when link is bound to none.
  uint32_t cmdLinkOf(uint32_t link);
  void serve();
  // Serves one data link's queue unless another thread does.
  void serveQueue(uint32_t id, uint32_t second);
  void serveLink(P2P::Network::P2PLink* link, uint32_t second);
  // One CmdFailedIndex on cmdLink naming the data link by the peer's id.
  void reportFailed(uint32_t cmdLink, uint32_t peerDataLink, std::vector<uint64_t>& indexes);
  // Hands the peer's pushed set on cmd to the index download as that
  // node's offer. No lock held.
  void offerPeerPI(uint32_t cmd);
  // The lowest index whose holders the link registry must keep.
  uint64_t lowestWanted();
  void push();
  // name's message around body on the link; false when it did not go out.
  bool sendBlock(uint32_t link, const char* name, const ACE_Message_Block& body);

  FloodSourcePoint* const sp_;
  DistFileBuffer* const buffer_;
  const std::string uuid_;

  ACE_Thread_Mutex lock_;
  bool stopped_;
  bool peerRoleChanged_;
  ACE_Time_Value lastUpload_;
  std::unordered_map<uint32_t, LinkQueue> queues_;  // by data link
  std::set<uint32_t> infoStopped_;                  // command links
  std::map<uint32_t, uint64_t> lastLinkInfo_;       // command link -> monotonic ms
  std::map<uint32_t, uint64_t> lastPushPI_;         // command link -> monotonic ms
  std::map<uint32_t, std::string> offerNodes_;      // command link -> node whose offer it made
};

}  // namespace Switch
}  // namespace P2P

#endif
