#include "InterfacePeer.h"

#include <set>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Switch/Ground/MediaCallNetworkInterface.h"
#include "Private_Switch/Ground/MiscInterface.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/Ground/PortalInterface.h"
#include "Private_Switch/Ground/SeedInterface.h"

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

class PeerNetServer : public NetServerInterface {
 public:
  explicit PeerNetServer(std::vector<std::string>* log) : log_(log) {}
  int getRDC(const char*, AddrList&) override { return hit("getRDC", 4); }
  int allocateDC(const char*, const char*, uint8_t, uint8_t, const char*, const Proto_Addr&, const char*, uint32_t,
                 uint8_t, uint8_t, uint8_t&, uint64_t&, uint64_t&, AddrList&, AddrList&, AddrList&,
                 AddrList&) override {
    return hit("allocateDC", 5);
  }
  int createDC(const char*, AddrList&, AddrList&, const Proto_Addr&, uint32_t) override { return hit("createDC", 6); }
  void removeDC(const char*, const Proto_Addr&, AddrList&) override { hit("removeDC", 7); }
  int addRelay(const char*, NodeInformation*, uint8_t, uint8_t, uint8_t, uint64_t) override {
    return hit("addRelay", 8);
  }
  int relayReport(const char*, const char*, P2P::Network::TransportLayer*, ACE_INET_Addr*, uint8_t, uint8_t, uint8_t,
                  uint64_t, Proto_Addr&, AddrList&, AddrList&, std::vector<uint8_t>&, std::vector<uint64_t>&,
                  std::vector<NodeInformation*>&, std::vector<std::string>&, std::vector<ACE_INET_Addr>&,
                  bool&) override {
    return hit("relayReport", 9);
  }
  int getSourceRSAddr(const char*, Proto_Addr&) override { return hit("getSourceRSAddr", 10); }
  void getRSList(const char*, AddrList&) override { hit("getRSList", 11); }
  P2P::Network::CmdCodedBase* createTestInfoCmd(int, const char*) override {
    hit("createTestInfoCmd", 12);
    return nullptr;
  }
  void addOCRequest(const char*, NodeInformation*, uint8_t, uint8_t, uint64_t, std::list<uint32_t>&, bool, uint32_t,
                    P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    hit("addOCRequest", 13);
  }
  void relayExit(const char*, const char*) override { hit("relayExit", 14); }
  bool isRS() override {
    hit("isRS", 15);
    return false;
  }
  bool isDomainAllowed(const std::wstring&) override { return hit("isDomainAllowed", 16) != 0; }
  bool isRDC(const char*) override { return hit("isRDC", 17) != 0; }
  bool isDC(const char*, bool) override { return hit("isDC", 18) != 0; }
  bool isDCO(const char*, bool) override { return hit("isDCO", 19) != 0; }
  int reloadConfig() override { return hit("reloadConfig", 20); }
  int getIPInfo(uint32_t, uint32_t&, std::string&) override { return hit("getIPInfo", 21); }
  int setSourceToWeb(const std::wstring&, P2P::Network::Source&) override { return hit("setSourceToWeb", 22); }
  int getSourceFromWeb(const char*, const std::wstring&, const std::wstring&, P2P::Network::Source&) override {
    return hit("getSourceFromWeb", 23);
  }
  int saveSource(P2P::Network::Source&) override { return hit("saveSource", 24); }
  void resetReportTimers() override { hit("resetReportTimers", 25); }
  int startSeed(AddrList&, const char*, uint8_t, const Proto_Addr&) override { return hit("startSeed", 26); }

 private:
  int hit(const char* name, int slot) {
    log_->push_back(name);
    return slot;
  }
  std::vector<std::string>* log_;
};

class PeerMedia : public NetworkCallMediaInterface {
 public:
  explicit PeerMedia(std::vector<std::string>* log) : log_(log) {}
  int getMetaData(const std::wstring&, const std::wstring&, std::vector<MetaData>&, P2P::Network::Source&, bool,
                  bool) override {
    return hit("getMetaData", 4);
  }
  int saveMetaData(void*, const std::wstring&, P2P::Network::Source&, std::vector<MetaData>&, bool) override {
    return hit("saveMetaData", 5);
  }
  int clearClientQueue(const char*) override { return hit("clearClientQueue", 6); }
  int getASFIndexMap(const std::wstring&, const std::wstring&, const std::wstring&, const char*,
                     const std::wstring&) override {
    return hit("getASFIndexMap", 7);
  }
  int getSrcBitRateByRawmeta(int, ACE_Message_Block*) override { return hit("getSrcBitRateByRawmeta", 8); }

 private:
  int hit(const char* name, int slot) {
    log_->push_back(name);
    return slot;
  }
  std::vector<std::string>* log_;
};

std::string commandResult(P2P::Network::CmdCodedBase* cmd) {
  if (cmd == nullptr) return "null";
  cmd->release();
  return "command";
}

}  // namespace

NetServerInterface* peerCreateNetServer(std::vector<std::string>* log) { return new PeerNetServer(log); }

NetworkCallMediaInterface* peerCreateMedia(std::vector<std::string>* log) { return new PeerMedia(log); }

void peerCallSwitch(PortalInterface* portal, SeedInterface* seed, MiscInterface* misc,
                    MediaCallNetworkInterface* media, std::vector<std::string>& results) {
  const char* id = "0123456789012345678901234567890123456789";
  const char* node = "6f1c2d3e-4a5b-6c7d-8e9f-0a1b2c3d4e5f";
  auto add = [&results](const char* name, const std::string& value) { results.push_back(std::string(name) + "=" + value); };
  add("getSPRoleState", std::to_string(portal->getSPRoleState(id)));

  add("hasSourcePoint", std::to_string(seed->hasSourcePoint(id)));
  add("getIntegratedSrcSize", std::to_string(seed->getIntegratedSrcSize()));
  add("startSeed", std::to_string(seed->startSeed(id)));

  std::vector<Proto_Addr> rs(1);
  rs[0].setAddr("127.0.0.9:6666:6666");
  add("checkOCValid", std::to_string(misc->checkOCValid(rs, 5000, 4, 1000000, 1, 1, 500000, nullptr, nullptr)));
  std::set<P2P::Network::IndexTandem> set = {P2P::Network::IndexTandem(1, 1 + 4 * 2048)};
  misc->removePIFromSet(set, P2P::Network::IndexTandem(1 + 2 * 2048, 1 + 2 * 2048), 2048);
  add("removePIFromSet", std::to_string(set.size()));
  add("compareNodeRole", std::to_string(misc->compareNodeRole(false, "a", "b", 1, 1)));
  NodeInformation sender;
  sender.setUUID(node);
  add("createAddTCPACCmd", commandResult(misc->createAddTCPACCmd(rs, &sender, id, 4, 1)));
  ACE_INET_Addr first, second;
  first.set(static_cast<u_short>(7000), "127.0.0.20", 1, AF_INET);
  second.set(static_cast<u_short>(7001), "127.0.0.21", 1, AF_INET);
  add("createAddNATOCCmd", commandResult(misc->createAddNATOCCmd(rs, node, first, second)));
  add("createGetIndexServerCmd", commandResult(misc->createGetIndexServerCmd(128)));
  misc->setIndexBase(id, 5);
  add("setIndexBase", "done");
  Proto_Addr dc;
  add("setSPDC", std::to_string(misc->setSPDC(id, dc)));
  add("addSPOtherDC", std::to_string(misc->addSPOtherDC(id, rs)));
  std::string text = "contacts:";
  misc->dumpSPContact("N/A", text);
  add("dumpSPContact", text);
  add("getDCOPri", std::to_string(misc->getDCOPri(rs)));
  misc->dumpSourceStatus();
  add("dumpSourceStatus", "done");

  add("setPlayPosition", std::to_string(media->setPlayPosition(id, 0)));
}
