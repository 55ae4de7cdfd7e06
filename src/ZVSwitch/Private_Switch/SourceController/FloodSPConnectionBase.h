#ifndef ZV_SWITCH_FLOODSPCONNECTIONBASE_H
#define ZV_SWITCH_FLOODSPCONNECTIONBASE_H

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace P2P {
namespace Network {
class NodeInformation;
class TransportLayer;
}  // namespace Network

namespace Switch {

// The connection part of a source point, as the link relation reaches it.
// The source point owns its parts. Both operations queue an event for the
// part's own task and return at once; any thread, several at once; the
// relation holds no lock while it calls in.
class FloodSPConnectionBase {
 public:
  virtual ~FloodSPConnectionBase() {}

  // A data link of cmdLink to node was lost; linkType is its LINKTYPE (3 when
  // a TCP data link ran beside a pseudo-TCP command link), count the number
  // lost. node is the caller's: the part takes a reference of its own to keep it.
  virtual void onDataLinkLost(uint32_t cmdLink, uint32_t linkType, uint32_t count,
                              P2P::Network::NodeInformation* node) = 0;
  // The command link to the node of nodeUuid was lost.
  virtual void onCmdLinkLost(const std::string& nodeUuid) = 0;
  // The play position changed: the part notes the time and its change mark.
  virtual void onPlayPositionChanged() {}

  // Other clients' requests (CmdGetOC operation 0 from a peer): whether the
  // part takes them now, and one request, which the part answers itself
  // (reqId, link and from are the request's, for the answer; link is the
  // caller's: a part that keeps the request takes a reference of its own).
  // 0 or a negative error code. A command thread.
  virtual bool acceptsOCRequest() { return false; }
  virtual int handleOCRequest(P2P::Network::NodeInformation* node, uint8_t role, uint8_t capability,
                              uint64_t index, const std::vector<uint32_t>& knownAddrs, uint32_t reqId,
                              P2P::Network::TransportLayer* link, const ACE_INET_Addr& from) {
    return -3228;
  }
  // A peer on command link cmdLink with its data links (ids as this node
  // knows them): registers it and takes it out of the node table's
  // candidates. node may be null. 0 or a negative error code.
  virtual int attachPeer(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks, const std::string& nodeUuid,
                         P2P::Network::NodeInformation* node, int version, int role) {
    return -1;
  }
  // A TCP active connection toward node (CmdAddTCPAC).
  virtual int addTCPActiveConnection(P2P::Network::NodeInformation* node, int role, uint64_t bufferIndex) {
    return -1;
  }
  // count more data links of kind linkKind beside command link cmdLink.
  virtual int addDataLinks(uint32_t cmdLink, int linkKind, int count, P2P::Network::NodeInformation* node) {
    return -1;
  }
  // Connects to node unless a command link to it exists: -3216 when it is
  // no valid candidate.
  virtual int tryConnectNode(P2P::Network::NodeInformation* node, uint8_t role, uint64_t position) {
    return -3216;
  }
  // Queues a try toward node (not this node) / the removal of a node's tries.
  virtual void addPeerTry(int kind, bool flag, P2P::Network::NodeInformation* node, uint32_t link) {}
  virtual void removePeerTry(const std::string& nodeUuid) {}
  // Connections being tried.
  virtual int getTryingCount() { return 0; }
  // One step of the source point's task; stop at the source point's stop.
  virtual int tick() { return 0; }
  virtual int stop() { return 0; }
};

}  // namespace Switch
}  // namespace P2P

#endif
