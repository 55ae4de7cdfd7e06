#ifndef ZV_TESTS_SERVERROLES_H
#define ZV_TESTS_SERVERROLES_H

// The server roles' interfaces handed to the switch's connector as the
// server side's exchange does, from the stand-ins; the web fetch and the
// address lookup answer from the stand-in's tables (setWebSource,
// setIPInfo). One per process: the connector keeps the first it is given.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_NetServer/PortalServerInterfaceDouble.h"
#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SourceController/Connector.h"

namespace zvtest {

// The stand-in, counting what the switch registers with the root-server role.
class CountingNetServer : public P2P::NetServer::NetServerInterfaceDouble {
 public:
  int saveSource(P2P::Network::Source& source) override {
    saved.push_back(source.getUUID());
    return 0;
  }
  std::vector<std::string> saved;
};

// Hands the three to the connector; the test's references go with them.
// Net: the NetServerInterface double (a CountingNetServer or one derived).
template <class Net = CountingNetServer>
inline Net* giveServerRoles() {
  Net* net = new Net();
  P2P::NetServer::PortalServerInterfaceDouble* portal = new P2P::NetServer::PortalServerInterfaceDouble();
  P2P::NetServer::SeedServerInterfaceDouble* seed = new P2P::NetServer::SeedServerInterfaceDouble();
  PortalInterface* portalOut = nullptr;
  SeedInterface* seedOut = nullptr;
  MiscInterface* miscOut = nullptr;
  EXPECT_EQ(P2P::Switch::Connector::instance()->setServerInterface(net, portal, seed, portalOut, seedOut, miscOut),
            0);
  net->release();
  portal->release();
  seed->release();
  return net;
}

// A complete live channel: a URL and a bit rate above 8192.
inline P2P::Network::Source liveSource(const char* uuid, const wchar_t* url = L"http://127.0.37.9/live",
                                       unsigned int bitRate = 96000) {
  P2P::Network::Source source;
  source.setUUID(uuid);
  source.setURL(url);
  source.setBitRate(bitRate);
  source.setOK();
  return source;
}

}  // namespace zvtest

#endif
