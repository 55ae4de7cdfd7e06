#ifndef ZV_NETSERVER_LIGHTDC_H
#define ZV_NETSERVER_LIGHTDC_H

// The per-source coordinator (DC) as far as it is built: it starts and stops,
// coordinates no source, and answers what a node that is no DC of a source
// answers. Owned by ServNetworkController, which creates it on every node.
// Start and stop run on the core's start-up and shut-down thread; the others
// on any command thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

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
