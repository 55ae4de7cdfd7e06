#include "Private_Switch/MNInterface/MiscInterfaceImp.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <cstdio>
#include <list>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Switch/Cmd/CmdAddNATOC.h"
#include "Private_Switch/Cmd/CmdAddTCPAC.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/Ground/ConsoleOutputLock.h"
#include "Private_Switch/Ground/NodeCompare.h"
#include "Private_Switch/Ground/OCCheck.h"
#include "Private_Switch/Ground/PortalStart.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "platform/Clock.h"

namespace P2P {
namespace Switch {

namespace {

uint32_t newRequestID() {
  P2P::Network::CommandManager* manager = P2P::Network::CommandManager::instance();
  return manager != nullptr ? manager->increase() : 0;
}

std::pair<uint32_t, uint16_t> keyOf(const ACE_INET_Addr& addr) {
  return std::make_pair(static_cast<uint32_t>(addr.get_ip_address()), static_cast<uint16_t>(addr.get_port_number()));
}

// More than the window since then, or then lies in the future.
bool windowPassed(const ACE_Time_Value& then, const ACE_Time_Value& now) {
  if (now < then) return true;
  ACE_Time_Value passed = now - then;
  return passed.msec() > static_cast<long>(MiscInterfaceImp::NAT_CMD_WINDOW_MS);
}

}  // namespace

int MiscInterfaceImp::checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t byteRate, uint8_t roleA,
                                   uint64_t indexA, uint8_t roleB, uint8_t capacityB, uint64_t indexB,
                                   P2P::Network::NodeInformation* nodeA, P2P::Network::NodeInformation* nodeB) {
  return OCCheck::checkOCValid(rs, byteRate, roleA, indexA, roleB, capacityB, indexB, nodeA, nodeB);
}

void MiscInterfaceImp::removePIFromSet(std::set<P2P::Network::IndexTandem>& set,
                                       const P2P::Network::IndexTandem& range, unsigned int step) {
  removeTandemFromSet(set, range, step);
}

uint8_t MiscInterfaceImp::compareNodeRole(bool flag, const char* uuidA, const char* uuidB, int roleA, int roleB) {
  return P2P::Switch::compareNodeRole(flag, uuidA, uuidB, roleA, roleB);
}

P2P::Network::CmdCodedBase* MiscInterfaceImp::createAddTCPACCmd(std::vector<P2P::Network::Proto_Addr>& addresses,
                                                                P2P::Network::NodeInformation* node, const char* id,
                                                                uint8_t role, uint64_t bufferIndex) {
  CmdAddTCPAC* cmd = new CmdAddTCPAC();
  cmd->setNode(addresses, node);
  cmd->setSourceUUID(id);
  cmd->setBufIndex(bufferIndex);
  cmd->setRS(role);
  cmd->setRequestID(newRequestID());
  return cmd;
}

void MiscInterfaceImp::dropExpired_i(const ACE_Time_Value& now) {
  for (auto it = natCmdTimes_.begin(); it != natCmdTimes_.end();) {
    if (windowPassed(it->second, now))
      it = natCmdTimes_.erase(it);
    else
      ++it;
  }
}

P2P::Network::CmdCodedBase* MiscInterfaceImp::createAddNATOCCmd(std::vector<P2P::Network::Proto_Addr>& rs,
                                                                const char* nodeUUID, const ACE_INET_Addr& first,
                                                                const ACE_INET_Addr& second) {
  {
    ACE_Guard<ACE_Thread_Mutex> guard(natLock_);
    const ACE_Time_Value now = zv::platform::wallClock();
    const AddrPair key(keyOf(second), keyOf(first));
    auto it = natCmdTimes_.find(key);
    if (it != natCmdTimes_.end() && !windowPassed(it->second, now)) return nullptr;
    // An entry past its window answers as an absent one, so dropping them
    // changes no answer and keeps the map from growing with every pair.
    dropExpired_i(now);
    natCmdTimes_[key] = now;
  }
  CmdAddNATOC* cmd = new CmdAddNATOC();
  cmd->setNodeUUID(nodeUUID);
  cmd->setInetAddr(first);
  cmd->setRSVec(60081, rs);
  cmd->setRequestID(newRequestID());
  return cmd;
}

size_t MiscInterfaceImp::natCmdMapSize() {
  ACE_Guard<ACE_Thread_Mutex> guard(natLock_);
  return natCmdTimes_.size();
}

P2P::Network::CmdCodedBase* MiscInterfaceImp::createGetIndexServerCmd(uint8_t count) {
  CmdGetIndexServer* cmd = new CmdGetIndexServer();
  cmd->setCount(count);
  cmd->setRequestID(newRequestID());
  return cmd;
}

void MiscInterfaceImp::setIndexBase(const char* id, uint64_t base) {
  Connector* connector = Connector::instance();
  PortalStart* starter = connector != nullptr ? connector->getPortalStart() : nullptr;
  if (starter != nullptr)
    starter->setIndexBase(id, base);
  else
    ACE_DEBUG((LM_DEBUG, "no portal startor"));
}

int MiscInterfaceImp::setSPDC(const char* id, const P2P::Network::Proto_Addr& dc) {
  if (id == nullptr || !SourcePointAccess::instance()->changeDC(id, dc)) return -3102;
  return 0;
}

int MiscInterfaceImp::addSPOtherDC(const char* id, std::vector<P2P::Network::Proto_Addr>& dcs) {
  if (id == nullptr || !SourcePointAccess::instance()->addOtherDC(id, dcs)) return -3102;
  return 0;
}

void MiscInterfaceImp::dumpSPContact(const char* id, std::string& text) {
  if (id == nullptr) return;
  SourcePointAccess* access = SourcePointAccess::instance();
  std::list<std::string> ids;
  if (std::string(id) == "N/A")
    access->getAllSPUUID(ids);
  else
    ids.push_back(id);
  for (const std::string& uuid : ids) access->dumpServerInfo(uuid.c_str(), text);
}

// The controller keeps no DCO priority table yet; a group not in that table
// reads 255.
uint8_t MiscInterfaceImp::getDCOPri(std::vector<P2P::Network::Proto_Addr>& rs) { return 255; }

void MiscInterfaceImp::dumpSourceStatus() {
  SourcePointAccess* access = SourcePointAccess::instance();
  std::list<std::string> ids;
  access->getAllSPUUID(ids);
  if (ids.empty()) {
    ACE_Guard<ACE_Thread_Mutex> guard(consoleOutputLock());
    std::fputs("no uuid\n", stdout);
    std::fflush(stdout);
    return;
  }
  access->printPartners(ids.front().c_str());
}

}  // namespace Switch
}  // namespace P2P
