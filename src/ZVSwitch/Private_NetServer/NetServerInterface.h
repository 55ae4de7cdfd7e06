#ifndef ZV_NETSERVER_NETSERVERINTERFACE_H
#define ZV_NETSERVER_NETSERVERINTERFACE_H

#include <ace/INET_Addr.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"
#include "Private_Network/Source.h"
#include "Private_Network/TransportLayer.h"

// The server roles' services to the switch (27 slots, the four of Reference
// first). The server side's connector creates it with one reference, holds it
// and releases it at its destruction; it hands it to the switch through
// _setServerInterface, where the switch's connector adds a reference of its
// own and releases that at its destruction. Called from the switch's threads
// (reactor, timer, message loops); takes no lock of its own.
class ZVSWITCH_EXPORT NetServerInterface : public P2P::Network::Reference {
 public:
  typedef std::vector<P2P::Network::Proto_Addr> AddrList;

  // 0 when the RS gave the source's RDC list, else -1.
  virtual int getRDC(const char* uuid, AddrList& rdc) = 0;
  // The RDC's choice of a DC for a requester; without the RDC role -3006.
  // pieceIndex and indexBase are whole 64-bit values (high half << 32 | low).
  virtual int allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role, const char* tag,
                         const P2P::Network::Proto_Addr& node, const char* mtnBy, uint32_t region,
                         uint8_t firewall, uint8_t natType, uint8_t& answerRole, uint64_t& pieceIndex,
                         uint64_t& indexBase, AddrList& dcs, AddrList& udpRelays, AddrList& tcpRelays,
                         AddrList& otherRDC) = 0;
  virtual int createDC(const char* uuid, AddrList& rs, AddrList& rdc, const P2P::Network::Proto_Addr& sourceRS,
                       uint32_t byteRate) = 0;
  virtual void removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs) = 0;
  // Without the DC role -3005.
  virtual int addRelay(const char* uuid, P2P::Network::NodeInformation* relay, uint8_t state, uint8_t dcoPriority,
                       uint8_t weight, uint64_t reportValue) = 0;
  // Without the DC role -3005. Each node of tcpPeers comes with one
  // reference, which the caller releases.
  virtual int relayReport(const char* uuid, const char* relayUUID, P2P::Network::TransportLayer* transport,
                          ACE_INET_Addr* from, uint8_t state, uint8_t dcoPriority, uint8_t weight,
                          uint64_t reportValue, P2P::Network::Proto_Addr& newDC, AddrList& addedDCs,
                          AddrList& removedDCs, std::vector<uint8_t>& tcpStates, std::vector<uint64_t>& tcpValues,
                          std::vector<P2P::Network::NodeInformation*>& tcpPeers, std::vector<std::string>& natUUIDs,
                          std::vector<ACE_INET_Addr>& natAddrs, bool& chosen) = 0;
  // The source's RS address; -1 when this DC does not serve the source.
  virtual int getSourceRSAddr(const char* uuid, P2P::Network::Proto_Addr& out) = 0;
  virtual void getRSList(const char* uuid, AddrList& rs) = 0;
  // A new command owned by the caller.
  virtual P2P::Network::CmdCodedBase* createTestInfoCmd(int kind, const char* text) = 0;
  virtual void addOCRequest(const char* uuid, P2P::Network::NodeInformation* peer, uint8_t peerState,
                            uint8_t second, uint64_t peerValue, std::list<uint32_t>& excluded, bool relayRequest,
                            uint32_t requestID, P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) = 0;
  virtual void relayExit(const char* uuid, const char* relayUUID) = 0;
  virtual bool isRS() = 0;
  virtual bool isDomainAllowed(const std::wstring& domain) = 0;
  // uuid may be null.
  virtual bool isRDC(const char* uuid) = 0;
  virtual bool isDC(const char* uuid, bool activeOnly) = 0;
  virtual bool isDCO(const char* uuid, bool flag) = 0;
  virtual int reloadConfig() = 0;
  // ip in host order; region and mtnBy are in/out.
  virtual int getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) = 0;
  virtual int setSourceToWeb(const std::wstring& url, P2P::Network::Source& source) = 0;
  virtual int getSourceFromWeb(const char* uuid, const std::wstring& queryBase, const std::wstring& postURL,
                               P2P::Network::Source& source) = 0;
  virtual int saveSource(P2P::Network::Source& source) = 0;
  virtual void resetReportTimers() = 0;
  virtual int startSeed(AddrList& rs, const char* uuid, uint8_t startType,
                        const P2P::Network::Proto_Addr& seedNode) = 0;
};

#endif
