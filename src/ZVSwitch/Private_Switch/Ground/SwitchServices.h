#ifndef ZV_SWITCH_SWITCHSERVICES_H
#define ZV_SWITCH_SWITCHSERVICES_H

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {
class Command;
class NodeInformation;
class Source;
class TransportLayer;
}  // namespace Network
namespace System {
class ThreadTask;
}  // namespace System

namespace Switch {

class FloodSourcePoint;

// What the registries, source points, commands and the distribution engine
// ask of the switch's centre. The centre (SwitchController) implements it;
// callers below it reach it through switchServices() so that they need not
// know the centre's class. Each operation keeps the contract the centre
// states for it (SwitchController.h).
class SwitchServices {
 public:
  virtual ~SwitchServices() = default;

  // ---- The source store.
  virtual int addSource(P2P::Network::Source* source) = 0;
  virtual void saveSource(P2P::Network::Source& source) = 0;
  virtual int findSourceInformation(const char* id, bool flag, P2P::Network::Source& out) = 0;
  virtual bool isSourceInLocal(const char* id) = 0;
  virtual int findSourceInformation(FloodSourcePoint* sp, const char* id, bool flag, P2P::Network::Source& out) = 0;
  virtual int findSourceInformation(FloodSourcePoint* sp, const char* id, bool flag, P2P::Network::Source& out,
                                    bool noWait) = 0;
  // Console 'L' and the distribution controller's reload.
  virtual void reloadConfig() = 0;
  virtual bool testSrttp() const = 0;

  // ---- The source-point pool. task stays the caller's.
  virtual int startSPTask(P2P::System::ThreadTask* task) = 0;
  virtual void stopSPTask(P2P::System::ThreadTask* task) = 0;

  // ---- Commands queued until their transport connects; cmd passes to the
  // centre when it is queued.
  virtual int addAsyncCmdInMap(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node,
                               P2P::Network::Command* cmd) = 0;
  virtual int addAsyncCmdInMap(std::vector<P2P::Network::Proto_Addr>& rs, const ACE_INET_Addr& addr, bool udp,
                               P2P::Network::Command* cmd) = 0;

  // ---- NAT pass-through, DCO priority, the root servers' view of this node.
  virtual void addNATPass(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid,
                          const ACE_INET_Addr& udp) = 0;
  virtual uint8_t getDCOPri(std::vector<P2P::Network::Proto_Addr>& rs) = 0;
  virtual void checkRemoteIPChange(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::TransportLayer* transport,
                                   const ACE_INET_Addr& reported, const char* mtnBy, uint32_t* region) = 0;

  // ---- Speed limits.
  virtual bool isUploadLimited(uint32_t second) = 0;
  virtual void addSentBytes(uint32_t second, uint32_t count) = 0;
};

// The switch's centre, made on first use (the same process-wide object as
// SwitchController::instance()); null only when it cannot be made.
SwitchServices* switchServices();

}  // namespace Switch
}  // namespace P2P

#endif
