// This node's DCO priority per root-server group: how willing it is to
// stand by as a source's DC (lower is better, 255 no candidate).

#include <ace/Guard_T.h>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace P2P {
namespace Switch {

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

const unsigned int kComputeMs = 2000;
const uint8_t kNoCandidate = 255;

}  // namespace

uint8_t SwitchController::dcoFormula(uint64_t elapsedSeconds, bool tcpFirewall, uint32_t speed) {
  // The whole time counts: a node that has run for days ranks as well as
  // one that has run for 90 minutes.
  const uint64_t minutes = elapsedSeconds / 60;
  const uint64_t halfHours = minutes / 30 < 3 ? minutes / 30 : 3;
  const unsigned a = static_cast<unsigned>(3 - halfHours);
  const unsigned t = tcpFirewall ? 1u : 0u;
  const unsigned s = speed / 51200u < 7u ? speed / 51200u : 7u;
  return static_cast<uint8_t>(8u * (2u * a + t) + 7u - s);
}

bool SwitchController::isDCOCandidate(std::vector<Proto_Addr>& rs) {
  NodeInformation* self = NodeInformation::instance();
  if (self == nullptr || self->hasUDPFirewall(rs)) return false;
  const unsigned char nat = self->getNATType(rs);
  if (nat != 0 && nat != 2) return false;
  if ((self->getType() & (NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC)) != 0) return false;
  Connector* connector = Connector::instance();
  NetServerInterface* nsi = connector != nullptr ? connector->getNetServerInterface() : nullptr;
  if (nsi == nullptr) return false;
  return !nsi->isRS() && !nsi->isRDC(nullptr) && !nsi->isDC(nullptr, false) && !nsi->isDCO(nullptr, false);
}

uint8_t SwitchController::getDCOPri(std::vector<Proto_Addr>& rs, uint32_t speed) {
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  uint64_t elapsed = 0;
  if (startTime_ != ACE_Time_Value::zero && !(now < startTime_))
    elapsed = static_cast<uint64_t>((now - startTime_).sec());
  NodeInformation* self = NodeInformation::instance();
  const bool tcpFirewall = self != nullptr && self->hasTCPFirewall(rs);
  return dcoFormula(elapsed, tcpFirewall, speed);
}

void SwitchController::computeDCOPri(std::vector<Proto_Addr>& rs) {
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  const std::string key = P2P::Network::rsVecToKey(rs);
  {
    // One stamp per group: with a single stamp the first group of a tick
    // renewed it and every other group was never computed.
    Guard guard(stampLock_);
    std::map<std::string, ACE_Time_Value>::iterator found = dcoStamps_.find(key);
    if (found != dcoStamps_.end() && !P2P::System::isTimeElapsedAt(now, found->second, kComputeMs)) return;
    dcoStamps_[key] = now;
  }
  uint8_t value = kNoCandidate;
  if (isDCOCandidate(rs)) {
    DataFlowManager* flow = DataFlowManager::instance();
    value = getDCOPri(rs, flow != nullptr ? flow->getNodeMaxStatSpeed() : 0);
  }
  saveDCOPri(rs, value);
}

uint8_t SwitchController::getDCOPri(std::vector<Proto_Addr>& rs) {
  if (!isDCOCandidate(rs)) return kNoCandidate;
  return findDCOPri(rs);
}

void SwitchController::saveDCOPri(std::vector<Proto_Addr>& rs, uint8_t value) {
  const std::string key = P2P::Network::rsVecToKey(rs);
  Guard guard(dcoLock_);
  dcoPriority_[key] = value;
}

uint8_t SwitchController::findDCOPri(std::vector<Proto_Addr>& rs) {
  const std::string key = P2P::Network::rsVecToKey(rs);
  Guard guard(dcoLock_);
  std::map<std::string, uint8_t>::const_iterator found = dcoPriority_.find(key);
  return found != dcoPriority_.end() ? found->second : kNoCandidate;
}

}  // namespace Switch
}  // namespace P2P
