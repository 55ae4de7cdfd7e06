#ifndef ZV_NETSERVER_LIGHTRS_H
#define ZV_NETSERVER_LIGHTRS_H

// The root role (RS) as far as it is built: it starts and stops, and answers
// what a node without the role answers. Owned by ServNetworkController, which
// creates it on nodes with type bit 0x01. Start and stop run on the core's
// start-up and shut-down thread; the answers on any command thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace NetServer {

class LightRS {
 public:
  typedef std::vector<P2P::Network::Proto_Addr> AddrList;

  LightRS();
  ~LightRS();

  // True when the role started.
  bool init();
  void stop();

  // -1: no RDC list for the source.
  int getRDC(const char* uuid, AddrList& rdc);
  bool isDomainAllowed(const std::wstring& domain);
  // -1: no IP range lookup.
  int getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy);
  // -1: no seed index servers registered.
  int getIndexServers(uint8_t wanted, AddrList& cds, AddrList& sis);

  // Reconfiguration, each 0 or more on success: the MAC table, then (only
  // after it) the web settings and the IP range database.
  int reloadMac();
  int reloadWebSetting();
  int reloadIPInfo();

 private:
  LightRS(const LightRS&) = delete;
  LightRS& operator=(const LightRS&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
