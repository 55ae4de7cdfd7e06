#include "Private_Switch/DistControl/DistController.h"

#include <ace/Log_Msg.h>

#include <atomic>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/Configuration.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<int> g_iniResult{0};
std::atomic<bool> g_lastFlag{false};
std::atomic<int> g_iniCalls{0};
std::atomic<int> g_finiCalls{0};

std::atomic<unsigned int> g_maxConnNode{300};

int readFlag(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name,
             const char* missing) {
  u_int value = 0;
  if (heap->get_integer_value(key, name, value) != 0) {
    ACE_ERROR((LM_DEBUG, "%C", missing));
    return 0;
  }
  return static_cast<int>(value);
}

// A CDS or SIS node is one for the RSs it knows: it must know some, and
// towards them it counts as open (no firewall, NAT type 2).
int addServerBit(unsigned char bit, const char* noRS) {
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  std::vector<P2P::Network::Proto_Addr> rs;
  if (net != nullptr) net->getRsRdcManager()->getAllRS(true, rs);
  if (rs.empty() || node == nullptr) {
    ACE_ERROR((LM_ERROR, "%C", noRS));
    return -1;
  }
  node->addTypeMask(bit);
  node->setFirewallValue(rs, 0);
  node->setNATType(rs, 2);
  return 0;
}
}  // namespace

void testing::setDistIniResult(int result) { g_iniResult = result; }
bool testing::lastDistIniFlag() { return g_lastFlag.load(); }
int testing::distIniCalls() { return g_iniCalls.load(); }
int testing::distFiniCalls() { return g_finiCalls.load(); }

DistController::DistController() : distSeed_(nullptr) {}

unsigned int DistController::getMaxConnNode() const { return g_maxConnNode.load(); }

DistController* DistController::instance() { return DistControllerSingleton::getInstance(); }

int DistController::ini(bool flag) {
  g_lastFlag = flag;
  ++g_iniCalls;
  return g_iniResult.load();
}

int DistController::fini() {
  ++g_finiCalls;
  finiDigests();
  return 0;
}

int DistController::initParameter() {
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key dist;
  if (heap == nullptr || heap->open_section(heap->root_section(), "Dist", 1, dist) != 0) {
    ACE_ERROR((LM_ERROR, "[ DistController::initParameter]Can't open Dist section \n"));
    return 0;
  }
  u_int maxConn = 0;
  if (heap->get_integer_value(dist, "MAXCONNNODE", maxConn) != 0 || maxConn == 0) maxConn = 300;
  g_maxConnNode.store(maxConn < 50 ? 50 : maxConn);
  if (readFlag(heap, dist, "ISCDS", "ISCDS does not exist\n") != 0)
    return addServerBit(P2P::Network::NodeInformation::TYPE_CDS, "[DistController::initParameter]No RS for CDS");
  if (readFlag(heap, dist, "ISSIS", "ISSIS does not exist\n") != 0)
    return addServerBit(P2P::Network::NodeInformation::TYPE_SIS, "[DistController::initParameter]No RS for SIS");
  return 0;
}

}  // namespace Switch
}  // namespace P2P
