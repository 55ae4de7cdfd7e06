#ifndef ZV_SWITCH_MISCINTERFACEIMP_H
#define ZV_SWITCH_MISCINTERFACEIMP_H

#include <ace/INET_Addr.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <map>
#include <utility>

#include "Private_Switch/Ground/MiscInterface.h"

namespace P2P {
namespace Switch {

// The switch's helpers for the server roles. The connector creates it (one
// reference), holds it and releases it. Called from the server roles'
// threads; only the NAT-command map is state, under its own mutex.
class MiscInterfaceImp : public MiscInterface {
 public:
  // A pair asked for again within this window gets no second command.
  static const uint32_t NAT_CMD_WINDOW_MS = 60000;

  // SwitchController::checkOCValid.
  int checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t byteRate, uint8_t roleA, uint64_t indexA,
                   uint8_t roleB, uint8_t capacityB, uint64_t indexB, P2P::Network::NodeInformation* nodeA,
                   P2P::Network::NodeInformation* nodeB) override;
  // removeTandemFromSet with the step.
  void removePIFromSet(std::set<P2P::Network::IndexTandem>& set, const P2P::Network::IndexTandem& range,
                       unsigned int step) override;
  // The free compareNodeRole.
  uint8_t compareNodeRole(bool flag, const char* uuidA, const char* uuidB, int roleA, int roleB) override;
  // New commands with a fresh request id; the caller owns them.
  P2P::Network::CmdCodedBase* createAddTCPACCmd(std::vector<P2P::Network::Proto_Addr>& addresses,
                                                 P2P::Network::NodeInformation* node, const char* id, uint8_t role,
                                                 uint64_t bufferIndex) override;
  // Null when a command for (second, first) was built within the window;
  // a time stamp in the future counts as the window passed. Entries whose
  // window has passed are dropped whenever one is stored.
  P2P::Network::CmdCodedBase* createAddNATOCCmd(std::vector<P2P::Network::Proto_Addr>& rs, const char* nodeUUID,
                                                 const ACE_INET_Addr& first, const ACE_INET_Addr& second) override;
  P2P::Network::CmdCodedBase* createGetIndexServerCmd(uint8_t count) override;
  // To the media layer's portal starter; logged when there is none.
  void setIndexBase(const char* id, uint64_t base) override;
  // -3102 without a source point, else 0.
  int setSPDC(const char* id, const P2P::Network::Proto_Addr& dc) override;
  int addSPOtherDC(const char* id, std::vector<P2P::Network::Proto_Addr>& dcs) override;
  // "N/A": every source point's contacts.
  void dumpSPContact(const char* id, std::string& text) override;
  // The controller's DCO priority of the group; 255 while it keeps none.
  uint8_t getDCOPri(std::vector<P2P::Network::Proto_Addr>& rs) override;
  // The partners of the first source point, or "no uuid" on the console.
  void dumpSourceStatus() override;

  // Pairs in the NAT-command map.
  size_t natCmdMapSize();

 private:
  // (ip, port) of the second address, then of the first.
  typedef std::pair<std::pair<uint32_t, uint16_t>, std::pair<uint32_t, uint16_t> > AddrPair;

  // REQUIRES: natLock_ held.
  void dropExpired_i(const ACE_Time_Value& now);

  std::map<AddrPair, ACE_Time_Value> natCmdTimes_;
  ACE_Thread_Mutex natLock_;
};

}  // namespace Switch
}  // namespace P2P

#endif
