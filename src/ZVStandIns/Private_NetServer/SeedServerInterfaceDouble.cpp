#include "Private_NetServer/SeedServerInterfaceDouble.h"

#include <set>

#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace NetServer {

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {
bool hasType(unsigned bit) {
  NodeInformation* node = NodeInformation::instance();
  return node != nullptr && (node->getType() & bit) != 0;
}
}  // namespace

bool SeedServerInterfaceDouble::isSeedServer() { return hasType(NodeInformation::TYPE_SIS); }

int SeedServerInterfaceDouble::getIndexServers(uint8_t, std::vector<Proto_Addr>& cds, std::vector<Proto_Addr>& sis) {
  cds.clear();
  sis.clear();
  if (!hasType(NodeInformation::TYPE_RS)) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  cds = cds_;
  sis = sis_;
  return cds.empty() && sis.empty() ? -1 : 0;
}

void SeedServerInterfaceDouble::setIndexServers(std::vector<Proto_Addr>& cds, std::vector<Proto_Addr>& sis) {
  std::lock_guard<std::mutex> guard(lock_);
  cds_ = cds;
  sis_ = sis;
}

void SeedServerInterfaceDouble::seedExit(const Proto_Addr& node) {
  std::lock_guard<std::mutex> guard(lock_);
  ++exits_[node];
}

void SeedServerInterfaceDouble::seedReport(std::list<std::string>& uuids, uint8_t firewall, uint8_t natType,
                                           uint8_t op, const Proto_Addr& node) {
  Report report{op, firewall, natType, std::vector<std::string>(uuids.begin(), uuids.end())};
  std::lock_guard<std::mutex> guard(lock_);
  reports_[node].push_back(report);
}

std::vector<SeedServerInterfaceDouble::Report> SeedServerInterfaceDouble::getReports(const Proto_Addr& node) {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<Proto_Addr, std::vector<Report> >::const_iterator it = reports_.find(node);
  return it != reports_.end() ? it->second : std::vector<Report>();
}

int SeedServerInterfaceDouble::getExitCount(const Proto_Addr& node) {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<Proto_Addr, int>::const_iterator it = exits_.find(node);
  return it != exits_.end() ? it->second : 0;
}

std::vector<Proto_Addr> SeedServerInterfaceDouble::getReporters() {
  std::set<Proto_Addr> all;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& entry : reports_) all.insert(entry.first);
  for (const auto& entry : exits_) all.insert(entry.first);
  return std::vector<Proto_Addr>(all.begin(), all.end());
}

}  // namespace NetServer
}  // namespace P2P
