#ifndef ZV_SWITCH_MISCINTERFACE_H
#define ZV_SWITCH_MISCINTERFACE_H

#include <ace/INET_Addr.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/IndexTandem.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"
#include "Private_Network/Cmd/CmdCodedBase.h"

// The switch's helpers that the server roles use. Created, held and handed
// out as PortalInterface. Commands returned are owned by the caller, who
// sends or releases them.
class ZVSWITCH_EXPORT MiscInterface : public P2P::Network::Reference {
 public:
  virtual int checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t byteRate, uint8_t roleA,
                           uint64_t indexA, uint8_t roleB, uint8_t capacityB, uint64_t indexB,
                           P2P::Network::NodeInformation* nodeA, P2P::Network::NodeInformation* nodeB) = 0;
  virtual void removePIFromSet(std::set<P2P::Network::IndexTandem>& set, const P2P::Network::IndexTandem& range,
                               unsigned int step) = 0;
  virtual uint8_t compareNodeRole(bool flag, const char* uuidA, const char* uuidB, int roleA, int roleB) = 0;
  virtual P2P::Network::CmdCodedBase* createAddTCPACCmd(std::vector<P2P::Network::Proto_Addr>& addresses,
                                                         P2P::Network::NodeInformation* node, const char* id,
                                                         uint8_t role, uint64_t bufferIndex) = 0;
  virtual P2P::Network::CmdCodedBase* createAddNATOCCmd(std::vector<P2P::Network::Proto_Addr>& rs,
                                                         const char* nodeUUID, const ACE_INET_Addr& first,
                                                         const ACE_INET_Addr& second) = 0;
  virtual P2P::Network::CmdCodedBase* createGetIndexServerCmd(uint8_t count) = 0;
  virtual void setIndexBase(const char* id, uint64_t base) = 0;
  virtual int setSPDC(const char* id, const P2P::Network::Proto_Addr& dc) = 0;
  virtual int addSPOtherDC(const char* id, std::vector<P2P::Network::Proto_Addr>& dcs) = 0;
  virtual void dumpSPContact(const char* id, std::string& text) = 0;
  virtual uint8_t getDCOPri(std::vector<P2P::Network::Proto_Addr>& rs) = 0;
  virtual void dumpSourceStatus() = 0;
};

#endif
