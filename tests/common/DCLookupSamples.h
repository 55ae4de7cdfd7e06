#ifndef ZV_TESTS_DCLOOKUPSAMPLES_H
#define ZV_TESTS_DCLOOKUPSAMPLES_H

// What the tests of the DC and relay lookup share: the source, its root
// servers, addresses and nodes of the 127.0.51.x block, a fixture with the
// core and the switch's commands up, and the error code of an answer. Header
// only.

#include <gtest/gtest.h>

#include <ace/INET_Addr.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"
#include "common/SentCommands.h"

namespace zvtest {
namespace dc {

typedef std::vector<P2P::Network::Proto_Addr> AddrList;

const char kSource[] = "0123456789abcdef0123456789abcdef01234567";

inline P2P::Network::Proto_Addr addrOf(const std::string& text) {
  P2P::Network::Proto_Addr a;
  a.setAddr(text.c_str());
  return a;
}

inline ACE_INET_Addr inet(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

// The source's root servers.
inline AddrList rs() { return {addrOf("127.0.51.2:8200:8201")}; }

// A node of uuid with a local address and, unless null, its outside address
// for rs().
inline P2P::Network::NodeSmartPt nodeOf(const std::string& uuid, const char* outside) {
  P2P::Network::NodeSmartPt holder;
  holder.setNode(new P2P::Network::NodeInformation(), false);
  holder.node()->setUUID(uuid.c_str());
  holder.node()->setLocalAddr(addrOf("127.0.51.30:7000:7001"));
  if (outside != nullptr) {
    P2P::Network::Proto_Addr a = addrOf(outside);
    holder.node()->setRemoteAddr(rs(), a);
  }
  return holder;
}

// The core and the switch's commands up; this node's own address is none of
// the peers', so the registries store them.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    P2P::Network::NodeInformation::instance()->setLocalAddr(addrOf("127.0.51.1:8000:8001"));
  }
  void TearDown() override {
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
};

// The code of the one answer sent, checking its type; 0 for an answer that
// is no error, ~0 when not exactly one was sent.
inline unsigned errorOf(SentCommands& sent, unsigned short type = 20) {
  if (sent.size() != 1) return ~0u;
  auto* err = sent.as<P2P::Network::CmdResponseError>(0);
  if (err == nullptr) return 0;
  EXPECT_EQ(err->getErrorType(), type);
  return err->getErrorCode();
}

}  // namespace dc
}  // namespace zvtest

#endif
