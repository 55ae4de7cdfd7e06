// Server contact of a source point: root servers, RDCs and DCs.
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

using P2P::Network::Proto_Addr;

int FloodSourcePoint::getRDCEx(bool forced) { return -1; }
int FloodSourcePoint::getDC(bool forced) { return -1; }
int FloodSourcePoint::getRelay() { return -1; }
int FloodSourcePoint::addRelayToDC() { return -1; }
int FloodSourcePoint::reportToDC() { return -1; }
void FloodSourcePoint::recontactDC() {}
int FloodSourcePoint::changeDC(const Proto_Addr& addr) { return -1; }
int FloodSourcePoint::dropDC(const Proto_Addr& addr) { return -1; }
int FloodSourcePoint::removeDC(const Proto_Addr& addr) { return -1; }
int FloodSourcePoint::trackDC(const Proto_Addr& addr) { return -1; }
int FloodSourcePoint::adoptDC(const Proto_Addr& addr, bool failed) { return -1; }
void FloodSourcePoint::addOtherDC(const std::vector<Proto_Addr>& list) {}
int FloodSourcePoint::getRandomOtherDC(Proto_Addr& out) { return -1; }
int FloodSourcePoint::getDCAddr(Proto_Addr& out) { return -1; }
void FloodSourcePoint::setDCInfo(uint64_t index) {}
void FloodSourcePoint::setRelayCandidates(const std::vector<ACE_INET_Addr>& udp, const std::vector<ACE_INET_Addr>& tcp) {}
void FloodSourcePoint::addRelayCandidate(const ACE_INET_Addr& udp, const ACE_INET_Addr& tcp) {}
void FloodSourcePoint::takeRelayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp) {}
void FloodSourcePoint::wrapLinkInfo(ACE_Message_Block& out, uint32_t flags) {}
void FloodSourcePoint::getFirewallTestingNode(std::vector<Proto_Addr>& rsList,
                                              std::list<P2P::Network::NodeInformation>& nodes) {}
void FloodSourcePoint::dumpServerInfo(std::string& text) {}
bool FloodSourcePoint::isDesignated() { return false; }
void FloodSourcePoint::setDesignated(const Proto_Addr& dc, bool flag) {}

}  // namespace Switch
}  // namespace P2P
