#ifndef ZV_NETSERVER_LIGHTDC_H
#define ZV_NETSERVER_LIGHTDC_H

// The per-source coordinator (DC) as far as it is built: it starts and stops,
// coordinates no source, and answers what a node that is no DC of a source
// answers. Owned by ServNetworkController, which creates it on every node.
// Start and stop run on the core's start-up and shut-down thread; the others
// on any command thread.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {
class NodeInformation;
class TransportLayer;
}  // namespace Network
}  // namespace P2P

namespace P2P {
namespace NetServer {

class LightDC {
 public:
  typedef std::vector<P2P::Network::Proto_Addr> AddrList;

  LightDC();
  ~LightDC();

  // 0 when the role started, -1 when not.
  int init();
  void stop();

  // Makes this node the DC of the source (kind 1 CDS or portal node, 2 other
  // node, 3 stand-by taking over). 0; nothing is kept yet.
  int registerDC(uint8_t kind, const char* uuid, AddrList& rs, AddrList& rdc, const P2P::Network::Proto_Addr& sourceRS,
                 uint32_t byteRate);
  // uuid may be null. False: no source is coordinated here.
  bool isDC(const char* uuid, bool activeOnly);
  // -1: this DC does not serve the source.
  int getSourceRSAddr(const char* uuid, P2P::Network::Proto_Addr& out);
  // rs stays as it is.
  void getRSList(const char* uuid, AddrList& rs);
  // -3005: no source to join. The relay stays the caller's.
  int addRelay(const char* uuid, P2P::Network::NodeInformation* relay, uint8_t state, uint8_t dcoPriority,
               uint8_t weight, uint64_t reportValue);
  // -3005: no source to report to; the outputs stay as they are.
  int relayReport(const char* uuid, const char* relayUUID, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* from, uint8_t state, uint8_t dcoPriority, uint8_t weight, uint64_t reportValue,
                  P2P::Network::Proto_Addr& newDC, AddrList& addedDCs, AddrList& removedDCs,
                  std::vector<uint8_t>& tcpStates, std::vector<uint64_t>& tcpValues,
                  std::vector<P2P::Network::NodeInformation*>& tcpPeers, std::vector<std::string>& natUUIDs,
                  std::vector<ACE_INET_Addr>& natAddrs, bool& chosen);
  // Nothing is queued; the peer stays the caller's.
  void addOCRequest(const char* uuid, P2P::Network::NodeInformation* peer, uint8_t peerState, uint8_t second,
                    uint64_t peerValue, std::list<uint32_t>& excluded, bool relayRequest, uint32_t requestID,
                    P2P::Network::TransportLayer* transport, ACE_INET_Addr* from);
  // Nothing: no relay is known.
  void relayExit(const char* uuid, const char* relayUUID);
  void resetReportTimers();

 private:
  LightDC(const LightDC&) = delete;
  LightDC& operator=(const LightDC&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
