#ifndef ZV_NETSERVER_NETSERVERINTERFACEIMPL_H
#define ZV_NETSERVER_NETSERVERINTERFACEIMPL_H

// The server roles' services to the switch: every operation looks up the role
// in ServNetworkController and forwards to it, or answers what a node without
// that role answers. Holds no state. Created by ServerConnector with one
// reference; the switch adds its own. Runs on the switch's threads and takes
// no lock; the roles lock their own state.

#include "Private_NetServer/NetServerInterface.h"

namespace P2P {
namespace NetServer {

class NetServerInterfaceImpl : public NetServerInterface {
 public:
  NetServerInterfaceImpl();
  ~NetServerInterfaceImpl() override;

  int getRDC(const char* uuid, AddrList& rdc) override;
  int allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role, const char* tag,
                 const P2P::Network::Proto_Addr& node, const char* mtnBy, uint32_t region, uint8_t firewall,
                 uint8_t natType, uint8_t& answerRole, uint64_t& pieceIndex, uint64_t& indexBase, AddrList& dcs,
                 AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC) override;
  // Kind 1 on a CDS or portal node, 2 on any other.
  int createDC(const char* uuid, AddrList& rs, AddrList& rdc, const P2P::Network::Proto_Addr& sourceRS,
               uint32_t byteRate) override;
  void removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs) override;
  int addRelay(const char* uuid, P2P::Network::NodeInformation* relay, uint8_t state, uint8_t dcoPriority,
               uint8_t weight, uint64_t reportValue) override;
  int relayReport(const char* uuid, const char* relayUUID, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* from, uint8_t state, uint8_t dcoPriority, uint8_t weight, uint64_t reportValue,
                  P2P::Network::Proto_Addr& newDC, AddrList& addedDCs, AddrList& removedDCs,
                  std::vector<uint8_t>& tcpStates, std::vector<uint64_t>& tcpValues,
                  std::vector<P2P::Network::NodeInformation*>& tcpPeers, std::vector<std::string>& natUUIDs,
                  std::vector<ACE_INET_Addr>& natAddrs, bool& chosen) override;
  int getSourceRSAddr(const char* uuid, P2P::Network::Proto_Addr& out) override;
  void getRSList(const char* uuid, AddrList& rs) override;
  P2P::Network::CmdCodedBase* createTestInfoCmd(int kind, const char* text) override;
  void addOCRequest(const char* uuid, P2P::Network::NodeInformation* peer, uint8_t peerState, uint8_t second,
                    uint64_t peerValue, std::list<uint32_t>& excluded, bool relayRequest, uint32_t requestID,
                    P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) override;
  void relayExit(const char* uuid, const char* relayUUID) override;
  bool isRS() override;
  bool isDomainAllowed(const std::wstring& domain) override;
  // A null uuid asks only whether the node plays the RDC role.
  bool isRDC(const char* uuid) override;
  bool isDC(const char* uuid, bool activeOnly) override;
  bool isDCO(const char* uuid, bool flag) override;
  // The RS's and the RDC's reconfiguration with their console lines; the
  // RDC's negative portal MAC result, else 0.
  int reloadConfig() override;
  int getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) override;
  // Posts the source's maintainer and region as a changed-source record.
  int setSourceToWeb(const std::wstring& url, P2P::Network::Source& source) override;
  // Fetches the source's record; an incomplete one is completed from the
  // RS's IP ranges (by the source URL's host, looked up by name: never call
  // it from a reactor or message-loop thread) and posted back to postURL.
  int getSourceFromWeb(const char* uuid, const std::wstring& queryBase, const std::wstring& postURL,
                       P2P::Network::Source& source) override;
  // On the source's RDC, a source-save request to every known RS. 0.
  int saveSource(P2P::Network::Source& source) override;
  void resetReportTimers() override;
  int startSeed(AddrList& rs, const char* uuid, uint8_t startType, const P2P::Network::Proto_Addr& seedNode) override;

 private:
  NetServerInterfaceImpl(const NetServerInterfaceImpl&) = delete;
  NetServerInterfaceImpl& operator=(const NetServerInterfaceImpl&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
