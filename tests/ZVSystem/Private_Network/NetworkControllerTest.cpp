/*
 * Checks a network controller from reading its settings through start, reactor booking, transport
 * choice and RS lookup to its stop. Settings are written with NodeDir and read by the controller
 * through the process-wide Configuration; the tests then look at the controller, the files and the
 * NodeInformation singleton. That singleton outlives a controller, so tests that depend on its
 * state call resetLocalNode before they start one. Service steps and TCP connections are replaced
 * by plain functions that record into globals, which a test has to reset before it uses them. Case
 * tables carry a `what` text that is printed when a row fails.
 */
#include <ace/Event_Handler.h>
#include <ace/Reactor.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/RemoteDetail.h"
#include "Private_Network/TransportLayer.h"
#include "Private_System/Configuration.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"
#include "platform/DescriptorLimit.h"
#include "platform/Utf.h"
#include "common/LogCapture.h"
#include "common/StubTransport.h"

using P2P::Network::NetworkController;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using P2P::Network::RemoteDetail;
using P2P::System::Configuration;
using P2P::System::ErrorCode;

using zvtest::dword;
using zvtest::NodeDir;
using zvtest::section;
using zvtest::text;

namespace {

// The local node back to what a fresh process has.
void resetLocalNode() {
  // One instance serves the whole process, so a type, bind flag, address or UUID left by one test
  // would be seen by the next. Outside addresses and firewall values filed per RS list have no
  // call here; a test that relies on them files its own.
  NodeInformation* node = NodeInformation::instance();
  node->setType(0);
  node->setBindLocalIP(false);
  node->setBindRemoteIP(false);
  node->setLocalAddr(Proto_Addr());
  node->setUUID("");
}

// Joins the addresses with single blanks and keeps their order, so comparing the text checks order
// as well as content. An empty list gives an empty text.
std::string texts(const std::vector<Proto_Addr>& list) {
  std::string out;
  for (const Proto_Addr& a : list) {
    if (!out.empty()) out += ' ';
    out += a.getAddrStr();
  }
  return out;
}

// setAddr answers 0 when it could read the text. A text it cannot read is reported but still adds
// an entry, because EXPECT does not leave the loop, so the result has as many entries as the list.
std::vector<Proto_Addr> addrs(std::initializer_list<const char*> list) {
  std::vector<Proto_Addr> out;
  for (const char* t : list) {
    Proto_Addr a;
    EXPECT_EQ(a.setAddr(t), 0) << t;
    out.push_back(a);
  }
  return out;
}

// The servers the controller holds as configured, as one text. It is empty when nothing was
// loaded, which is what the refused rows of the RSList test expect.
std::string configuredRS(NetworkController& ctl) {
  std::vector<Proto_Addr> rs;
  ctl.getRsRdcManager()->getAllRS(true, rs);
  return texts(rs);
}

std::string ipText(unsigned ip) {
  Proto_Addr a;
  a.setIP(ip);
  std::string s = a.getAddrStr();
  return s.substr(0, s.find(':'));
}

using zvtest::waitFor;

// Opens the protected steps and fields to the tests.
class TestController : public NetworkController {
 public:
  using NetworkController::bookReactor;
  using NetworkController::loadServerPara;
  // Counts the threads run under the controller's own thread manager. The tests expect 0 before
  // any reactor is opened and again after the stop.
  size_t threads() { return threadManager_.count_threads(); }
  ACE_Reactor* pool(int slot) { return reactorPool_[slot]; }
  unsigned short count(int slot) { return handlerCounts_[slot]; }
  // Raises only the flag and runs no stop, so that the booking step can be called in a state where
  // bookInReactor would already have turned the handler away.
  void setShuttingDown() { shuttingDown_ = true; }
  // Calls the protected booking step with the controller's own pool and counters. It takes
  // reactorLock_ first, as those arrays are shared, and skips the shutdown check that
  // bookInReactor makes before any lock. The answer is 1 for a booked handler and 0 for a refused
  // one.
  int bookDirectly(ACE_Event_Handler* handler) {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(reactorLock_);
    return bookReactor(handler, reactorPool_, handlerCounts_, bookedHandlers_, "InReactor") != nullptr ? 1 : 0;
  }
};

// A socket handler as the transports book it: the booked reactor becomes its own.
struct FakeHandler : ACE_Event_Handler {
  // bookInReactor only answers the reactor; the handler's own pointer is set here. After a refusal
  // the handler keeps the state it had, so the same one can be booked again later, as the 1441st
  // is in the capacity test.
  ACE_Reactor* book(NetworkController& ctl) {
    ACE_Reactor* r = ctl.bookInReactor(this);
    if (r != nullptr) reactor(r);
    return r;
  }
};

}  // namespace

// ---- Parameters ----

TEST(NetworkControllerParameters, RolesFirewallAndNat) {
  struct Case {
    const char* what;
    std::string network;
    std::string portal;
    // Expected for a FIXEDPORT other than 0 and for the two server roles ISROOT and ISROOTDOMAIN,
    // which imply it without the key. The portal rows show that this role does not.
    bool fixedPort;
    unsigned char type;
    // The UDP value sits in the high four bits and the TCP value in the low four. In the rows 0
    // and 1 are kept, while 2 and 7 become 15, which is also what a missing key counts as.
    // TCPFIREWALL 7 with UDPFIREWALL 1 therefore gives 0x1F, and no keys at all give 0xFF.
    int firewall;
    // The rows keep 0 and 6 and turn 7 and 9 into 255, the same value that a missing key or one
    // stored as text gives. A role or a REMOTEIP sets 0 even over a configured NAT of 3.
    int nat;
  } cases[] = {
      {"nothing configured", "", "", false, 0, 0xFF, 255},
      {"FIXEDPORT", dword("FIXEDPORT", 1), "", true, 0, 0xFF, 255},
      {"FIXEDPORT 0 is no fixed port", dword("FIXEDPORT", 0), "", false, 0, 0xFF, 255},
      // A server role is open whatever the firewall keys say. (These rows once pinned 0xFF/255: the keys'
      // defaults, read after the role, used to overwrite its open facts.)
      {"ISROOT alone", dword("ISROOT", 1), "", true, NodeInformation::TYPE_RS, 0x00, 0},
      {"ISROOT with open firewall keys",
       dword("ISROOT", 1) + dword("TCPFIREWALL", 0) + dword("UDPFIREWALL", 0) + dword("NAT", 0), "", true,
       NodeInformation::TYPE_RS, 0x00, 0},
      {"ISROOT over closed firewall keys",
       dword("ISROOT", 1) + dword("TCPFIREWALL", 1) + dword("UDPFIREWALL", 15) + dword("NAT", 3), "", true,
       NodeInformation::TYPE_RS, 0x00, 0},
      {"ISROOTDOMAIN", dword("ISROOTDOMAIN", 2), "", true, NodeInformation::TYPE_RDC, 0x00, 0},
      {"TCPFIREWALL 7 becomes 15", dword("TCPFIREWALL", 7) + dword("UDPFIREWALL", 1), "", false, 0, 0x1F, 255},
      {"UDPFIREWALL 2 becomes 15", dword("TCPFIREWALL", 1) + dword("UDPFIREWALL", 2), "", false, 0, 0xF1, 255},
      {"firewall 0 kept", dword("TCPFIREWALL", 0) + dword("UDPFIREWALL", 15), "", false, 0, 0xF0, 255},
      {"NAT 9 becomes 255", dword("NAT", 9), "", false, 0, 0xFF, 255},
      {"NAT 6 stays", dword("NAT", 6), "", false, 0, 0xFF, 6},
      {"NAT 0 stays", dword("NAT", 0), "", false, 0, 0xFF, 0},
      {"NAT 7 becomes 255", dword("NAT", 7), "", false, 0, 0xFF, 255},
      {"NAT as text is missing", text("NAT", "3"), "", false, 0, 0xFF, 255},
      {"REMOTEIP opens the node", text("REMOTEIP", "127.0.0.9") + dword("NAT", 3), "", false, 0, 0x00, 0},
      {"an unreadable REMOTEIP opens it too", text("REMOTEIP", "nowhere"), "", false, 0, 0x00, 0},
      {"ISPORTAL", dword("ISPORTAL", 1), "", false, NodeInformation::TYPE_PORTAL, 0x00, 0},
      {"TOTALPORTAL", "", dword("TOTALPORTAL", 1), false, NodeInformation::TYPE_PORTAL, 0x00, 0},
  };
  for (const Case& c : cases) {
    // Run for every row: the type lives in the shared node, and a TYPE_RS from an ISROOT row could
    // otherwise still be there when a later row expects 0.
    resetLocalNode();
    NodeDir node(section("Network") + c.network + section("Portal") + c.portal);
    NetworkController ctl;
    Proto_Addr local;
    RemoteDetail detail;
    EXPECT_EQ(ctl.initParameter(local, detail), 1) << c.what;
    EXPECT_EQ(ctl.isFixedPort(), c.fixedPort) << c.what;
    EXPECT_EQ(NodeInformation::instance()->getType(), c.type) << c.what;
    EXPECT_EQ(detail.firewall, c.firewall) << c.what;
    EXPECT_EQ(detail.natType, c.nat) << c.what;
  }
}

TEST(NetworkControllerParameters, PortsAddressesAndTags) {
  struct Case {
    const char* what;
    std::string network;
    int tcpPort;
    int udpPort;
    const char* localArgIp;   // ip of the local address argument afterwards
    const char* nodeLocalIp;  // the local node's ip afterwards
    bool bindLocal;
    bool bindRemote;
    const char* mtnBy;
    unsigned region;
    // Null means the row does not look at the log. The logged "keeping 0" agrees with an expected
    // port of 80, because 0 counts as not set and becomes 80 in the end, as the row with both
    // ports 0 shows.
    const char* logged = nullptr;
  } cases[] = {
      {"nothing configured", "", 80, 80, "0.0.0.0", "0.0.0.0", false, false, "UNK", 2000},
      // A value that does not fit 16 bits keeps the default rather than becoming another port.
      {"TCPPORT 70000 keeps 80", dword("TCPPORT", 70000) + dword("UDPPORT", 5001), 80, 5001, "0.0.0.0", "0.0.0.0",
       false, false, "UNK", 2000, "[NetworkController::initParameter]TCPPORT 70000 is not a port, keeping 0\n"},
      {"UDPPORT 65536 keeps 80", dword("UDPPORT", 65536), 80, 80, "0.0.0.0", "0.0.0.0", false, false, "UNK", 2000,
       "[NetworkController::initParameter]UDPPORT 65536 is not a port, keeping 0\n"},
      {"65535 is a port", dword("TCPPORT", 65535) + dword("UDPPORT", 65535), 65535, 65535, "0.0.0.0", "0.0.0.0",
       false, false, "UNK", 2000},
      {"ports", dword("TCPPORT", 5000) + dword("UDPPORT", 5001), 5000, 5001, "0.0.0.0", "0.0.0.0", false, false,
       "UNK", 2000},
      {"port 0 means 80", dword("TCPPORT", 0) + dword("UDPPORT", 0), 80, 80, "0.0.0.0", "0.0.0.0", false, false,
       "UNK", 2000},
      {"LOCALIP", text("LOCALIP", "127.0.0.5"), 80, 80, "127.0.0.5", "127.0.0.5", true, false, "UNK", 2000},
      {"LOCALIP that does not parse", text("LOCALIP", "127.0.0.500"), 80, 80, "0.0.0.0", "0.0.0.0", false, false,
       "UNK", 2000},
      {"REMOTEIP moves the argument only", text("REMOTEIP", "127.0.0.9"), 80, 80, "127.0.0.9", "0.0.0.0", false,
       true, "UNK", 2000},
      {"LOCALIP and REMOTEIP", text("LOCALIP", "127.0.0.5") + text("REMOTEIP", "127.0.0.9"), 80, 80, "127.0.0.9",
       "127.0.0.5", true, true, "UNK", 2000},
      {"tags", text("MTNBY", "CNC") + dword("REGIONCODE", 86), 80, 80, "0.0.0.0", "0.0.0.0", false, false, "CNC",
       86},
      {"empty MTNBY is ignored, REGIONCODE 0 is kept", text("MTNBY", "") + dword("REGIONCODE", 0), 80, 80,
       "0.0.0.0", "0.0.0.0", false, false, "UNK", 0},
  };
  for (const Case& c : cases) {
    resetLocalNode();
    NodeDir node(section("Network") + c.network);
    NetworkController ctl;
    Proto_Addr local;
    RemoteDetail detail;
    // Set up before initParameter so that it catches what that call logs, and new for each row so
    // that a line from an earlier row cannot satisfy a later one.
    zvtest::LogCapture log;
    ASSERT_EQ(ctl.initParameter(local, detail), 1) << c.what;
    if (c.logged != nullptr) {
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << ": " << log.text();
    }
    NodeInformation* me = NodeInformation::instance();
    EXPECT_EQ(me->getTCPPort(), c.tcpPort) << c.what;
    EXPECT_EQ(me->getUDPPort(), c.udpPort) << c.what;
    EXPECT_EQ(local.getTCPPort(), c.tcpPort) << c.what;
    EXPECT_EQ(local.getUDPPort(), c.udpPort) << c.what;
    EXPECT_EQ(ipText(local.getIntIP()), c.localArgIp) << c.what;
    EXPECT_EQ(ipText(me->getLocalIntIP()), c.nodeLocalIp) << c.what;
    EXPECT_EQ(me->isBindLocalIP(), c.bindLocal) << c.what;
    EXPECT_EQ(me->isBindRemoteIP(), c.bindRemote) << c.what;
    EXPECT_EQ(detail.mtnBy, c.mtnBy) << c.what;
    EXPECT_EQ(detail.region, c.region) << c.what;
  }
}

TEST(NetworkControllerParameters, Proxy) {
  struct Case {
    const char* what;
    std::string network;
    // Address, TCP port and UDP port. PROXYPORT moves only the middle number; the last stays at
    // the 80 that an address without ports gets. The oversized value 0x10050 would be 80 if cut to
    // 16 bits, so the expected 8080 proves that it is dropped and not cut.
    const char* proxy;
    const char* user;
    const char* password;
  } cases[] = {
      {"no proxy", "", "0.0.0.0:0:0", "", ""},
      {"PROXYPORT missing gives 8080", text("PROXYIP", "127.0.0.7"), "127.0.0.7:8080:80", "", ""},
      {"PROXYPORT 0 stays 0", text("PROXYIP", "127.0.0.7") + dword("PROXYPORT", 0), "127.0.0.7:0:80", "", ""},
      {"PROXYPORT over 65535 keeps 8080", text("PROXYIP", "127.0.0.7") + dword("PROXYPORT", 0x10050),
       "127.0.0.7:8080:80", "", ""},
      {"credentials", text("PROXYIP", "127.0.0.7") + dword("PROXYPORT", 3128) + text("PROXYUSER", "u") +
                          text("PROXYPASSWORD", "p"),
       "127.0.0.7:3128:80", "u", "p"},
      {"empty PROXYUSER leaves the password unread",
       text("PROXYIP", "127.0.0.7") + text("PROXYUSER", "") + text("PROXYPASSWORD", "p"), "127.0.0.7:8080:80", "",
       ""},
      {"PROXYIP that does not parse skips the rest",
       text("PROXYIP", "127.0.0.7:1") + text("PROXYUSER", "u"), "0.0.0.0:0:0", "", ""},
  };
  for (const Case& c : cases) {
    resetLocalNode();
    NodeDir node(section("Network") + c.network);
    NetworkController ctl;
    Proto_Addr local;
    RemoteDetail detail;
    ASSERT_EQ(ctl.initParameter(local, detail), 1) << c.what;
    Proto_Addr proxy;
    // Filled beforehand so that the rows without credentials fail if getProxyInfo leaves the
    // strings untouched.
    std::string user = "x", password = "x";
    ctl.getProxyInfo(proxy, user, password);
    EXPECT_STREQ(proxy.getAddrStr(), c.proxy) << c.what;
    EXPECT_EQ(user, c.user) << c.what;
    EXPECT_EQ(password, c.password) << c.what;
  }
}

TEST(NetworkControllerParameters, RSList) {
  // Two public servers, separated by a semicolon. The number matters: a single configured server
  // that is one of several defaults is refused, while the same server is accepted when it is the
  // only default.
  const std::string kDefaults = "1.2.3.4:6666:6666;5.6.7.8:6666:6666";
  struct Case {
    const char* what;
    std::string network;
    std::string defaultRS;
    // 0 means the list came from SERVER or from the default text, 1 that an RS node without SERVER
    // listed itself, and -1 that no list was taken. A SERVER text that yields no address gives -1
    // and does not fall back to the defaults.
    int loaded;  // loadServerPara's answer
    const char* rs;
  } cases[] = {
      {"SERVER", text("SERVER", "127.0.0.2:6000:6001;127.0.0.3:6000:6001"), kDefaults, 0,
       "127.0.0.2:6000:6001 127.0.0.3:6000:6001"},
      {"bare host gets ports 80", text("SERVER", "127.0.0.2"), "", 0, "127.0.0.2:80:80"},
      {"no SERVER: the default text", "", kDefaults, 0, "1.2.3.4:6666:6666 5.6.7.8:6666:6666"},
      {"nothing at all", "", "", -1, ""},
      {"SERVER that yields nothing", text("SERVER", "0.0.0.0:1:1"), kDefaults, -1, ""},
      {"an RS node without SERVER lists itself", dword("ISROOT", 1) + text("LOCALIP", "127.0.0.4") +
                                                     dword("TCPPORT", 7000) + dword("UDPPORT", 7001),
       kDefaults, 1, "127.0.0.4:7000:7001"},
      {"one of several default RS alone is refused", text("SERVER", "5.6.7.8:6666:6666"), kDefaults, -1, ""},
      {"one public RS that is no default is taken", text("SERVER", "9.9.9.9:6666:6666"), kDefaults, 0,
       "9.9.9.9:6666:6666"},
      {"one private RS is taken even when it is a default", text("SERVER", "192.168.1.5:6666:6666"),
       "192.168.1.5:6666:6666;5.6.7.8:6666:6666", 0, "192.168.1.5:6666:6666"},
      {"one public default RS alone is taken when it is the only default", text("SERVER", "5.6.7.8:6666:6666"),
       "5.6.7.8:6666:6666", 0, "5.6.7.8:6666:6666"},
  };
  for (const Case& c : cases) {
    resetLocalNode();
    NodeDir node(section("Network") + c.network);
    TestController ctl;
    // Has to come before initParameter, which loads the server list and turns to this text when
    // SERVER is missing.
    ctl.setDefaultRS(c.defaultRS.c_str());
    Proto_Addr local;
    RemoteDetail detail;
    // 1 is expected in the rows whose load answers -1 too: a node without a server list still gets
    // its parameters.
    ASSERT_EQ(ctl.initParameter(local, detail), 1) << c.what;
    EXPECT_EQ(configuredRS(ctl), c.rs) << c.what;

    // The answer of the load itself, on a second controller over the same settings.
    TestController again;
    again.setDefaultRS(c.defaultRS.c_str());
    ACE_Configuration_Heap* heap = Configuration::instance()->getConfigHeap();
    ACE_Configuration_Section_Key network;
    // The third argument creates the section if it is missing, so opening does not depend on what
    // the row has configured.
    ASSERT_EQ(heap->open_section(heap->root_section(), "Network", true, network), 0);
    EXPECT_EQ(again.loadServerPara(heap, network), c.loaded) << c.what;
  }
}

TEST(NetworkControllerParameters, SectionsCannotBeOpenedWithoutConfiguration) {
  P2P::System::ZVSystem::init();
  // Takes the settings away after the system has been set up, so there is no root section to open.
  // Each of the three entry points below must answer -1 then instead of going on with defaults.
  Configuration::instance()->delConfigHeap();
  NetworkController ctl;
  Proto_Addr local;
  RemoteDetail detail;
  EXPECT_EQ(ctl.initParameter(local, detail), -1);
  EXPECT_EQ(ctl.initNodeInformation(local, detail), -1);
  EXPECT_EQ(ctl.ini(nullptr), -1);
  // A stop after a failed start is allowed and still answers 1.
  EXPECT_EQ(ctl.fini(), 1);
}

// ---- Node identity ----

TEST(NetworkControllerNodeInformation, UuidIsCreatedOnFirstStartAndReusedOnTheSecond) {
  resetLocalNode();
  NodeDir node(section("Network") + text("LOCALIP", "127.0.0.21"));
  std::string first;
  {
    NetworkController ctl;
    ASSERT_EQ(ctl.ini(nullptr), 1);
    first = NodeInformation::instance()->getUUID();
    EXPECT_EQ(ctl.fini(), 1);
  }
  // The text form has 32 hexadecimal digits and 4 hyphens, grouped 8-4-4-4-12. Index 14 below is
  // 8+1+4+1, the first digit of the third group, where the version stands.
  ASSERT_EQ(first.size(), 36u);
  // Random (version 4). This pinned '1', ACE's time-based uuid, which nodes
  // started together in one namespace could draw alike.
  EXPECT_EQ(first[14], '4');
  // The id has to be in the file itself, since memory is lost with the process and the next start
  // finds the id only there.
  EXPECT_NE(zvtest::readFile(node.configIni()).find("\"NODEUUID\"=\"" + first + "\""), std::string::npos);

  // The next start of the node reads the settings again.
  node.load();
  // The shared node would otherwise still hold the first id, and the comparison below could pass
  // without the file having been read.
  NodeInformation::instance()->setUUID("");
  NetworkController second;
  ASSERT_EQ(second.ini(nullptr), 1);
  EXPECT_EQ(NodeInformation::instance()->getUUID(), first);
  EXPECT_EQ(second.fini(), 1);
}

// Writing the new id back keeps every section of the operator's file and its mode.
TEST(NetworkControllerNodeInformation, NewIdIsWrittenIntoTheWholeFileKeepingItsMode) {
  resetLocalNode();
  // Sections and keys that the new id has nothing to do with. They are here to be lost if the
  // write put out only its own section.
  const std::string others = section("Dist") + dword("CDSMEMORYMB", 64) + section("Portal") + dword("TOTALPORTAL", 0) +
                             section("Log") + text("LogPath", "/var/log/node");
  NodeDir node(section("Network") + text("SERVER", "127.0.0.1:80:80") + others);
  ASSERT_EQ(::chmod(node.configIni().c_str(), 0644), 0);
  NetworkController ctl;
  Proto_Addr local;
  RemoteDetail detail;
  ASSERT_EQ(ctl.initNodeInformation(local, detail), 1);
  // Read from the disk after the call, so the checks see what was written and not what the
  // configuration holds in memory.
  const std::string after = zvtest::readFile(node.configIni());
  EXPECT_NE(after.find("\"NODEUUID\"=\"" + NodeInformation::instance()->getUUID() + "\""), std::string::npos) << after;
  // A dword is written as eight hexadecimal digits, so 64 appears as 00000040. The line ends in
  // the texts make sure that nothing was added behind a value.
  for (const char* line : {"[Dist]\n", "\"CDSMEMORYMB\"=dword:00000040\n", "[Portal]\n", "[Log]\n",
                           "\"LogPath\"=\"/var/log/node\"\n", "\"SERVER\"=\"127.0.0.1:80:80\"\n"})
    EXPECT_NE(after.find(line), std::string::npos) << line << after;
  struct stat st;
  ASSERT_EQ(::stat(node.configIni().c_str(), &st), 0);
  // The mask keeps the permission bits together with set-user-id, set-group-id and sticky, and
  // drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(NetworkControllerNodeInformation, OnlyAStoredIdOf36CharactersIsKept) {
  // 36 characters long. The rows with 35 and 37 are made from it by cutting the first character
  // and by adding one at the end, so in those rows the length alone makes the difference.
  const std::string kept = "0f7c2a52-1111-11ee-8000-0123456789ab";
  struct Case {
    const char* what;
    std::string ini;
    // Where the id is expected to stand afterwards. With ISCDS set that is NAME in AgentAdapt
    // instead of NODEUUID in Network, for reading and for writing back.
    const char* section;
    const char* key;
    std::string stored;  // empty: a new id is expected
  } cases[] = {
      {"36 characters", section("Network") + text("NODEUUID", kept), "Network", "NODEUUID", kept},
      {"35 characters", section("Network") + text("NODEUUID", kept.substr(1)), "Network", "NODEUUID", ""},
      {"37 characters", section("Network") + text("NODEUUID", kept + "0"), "Network", "NODEUUID", ""},
      {"none", section("Network"), "Network", "NODEUUID", ""},
      {"a CDS gets a new AgentAdapt NAME", section("Dist") + dword("ISCDS", 1) + section("AgentAdapt"), "AgentAdapt",
       "NAME", ""},
      {"a CDS reads AgentAdapt NAME", section("Dist") + dword("ISCDS", 1) + section("AgentAdapt") + text("NAME", kept),
       "AgentAdapt", "NAME", kept},
  };
  for (const Case& c : cases) {
    resetLocalNode();
    NodeDir node(c.ini);
    // Kept for the rows with a usable id: the start must then leave the file exactly as it was.
    const std::string before = zvtest::readFile(node.configIni());
    NetworkController ctl;
    Proto_Addr local;
    RemoteDetail detail;
    ASSERT_EQ(ctl.initNodeInformation(local, detail), 1) << c.what;
    const std::string uuid = NodeInformation::instance()->getUUID();
    // None of the rows configures LOCALIP, so the call has to find an address by itself, and the
    // argument and the shared node must end with the same one.
    EXPECT_NE(local.getIntIP(), 0u) << c.what;
    EXPECT_EQ(NodeInformation::instance()->getLocalIntIP(), local.getIntIP()) << c.what;
    if (!c.stored.empty()) {
      EXPECT_EQ(uuid, c.stored) << c.what;
      EXPECT_EQ(zvtest::readFile(node.configIni()), before) << c.what;
      // With a stored id nothing is written back, so the checks of the written value do not apply
      // to the row.
      continue;
    }
    EXPECT_EQ(uuid.size(), 36u) << c.what;
    EXPECT_NE(uuid, kept) << c.what;
    // Written back to "config.ini" under the key it was read from.
    node.load();
    ACE_Configuration_Heap* ini = Configuration::instance()->getConfigHeap();
    ACE_Configuration_Section_Key key;
    ACE_TString value;
    // Opened without creating: if the id had been written to another section, a missing one would
    // fail here instead of being made on the spot.
    ASSERT_EQ(ini->open_section(ini->root_section(), c.section, false, key), 0) << c.what;
    ASSERT_EQ(ini->get_string_value(key, c.key, value), 0) << c.what;
    EXPECT_EQ(std::string(value.c_str()), uuid) << c.what;
  }
}

// ---- Remote details ----

TEST(NetworkControllerRemoteDetail, WrittenToPreferencesAtStopAndReadAtTheNextStart) {
  resetLocalNode();
  NodeDir node(section("Network") + text("LOCALIP", "127.0.0.22") + text("SERVER", "127.0.0.2:6666:6666") +
               dword("TCPFIREWALL", 0) + dword("UDPFIREWALL", 1) + dword("NAT", 3) + text("MTNBY", "CNC") +
               dword("REGIONCODE", 86));
  const std::vector<Proto_Addr> rs = addrs({"127.0.0.2:6666:6666"});
  const std::string expected = std::to_string(0x7F000016u) + "-16,3,CNC,86";
  {
    NetworkController ctl;
    ASSERT_EQ(ctl.ini(nullptr), 1);
    EXPECT_TRUE(ctl.isInService());
    // The configured findings are filed for the RS list under the node's address.
    NodeInformation* me = NodeInformation::instance();
    EXPECT_STREQ(me->getRemoteAddr(rs).getAddrStr(), "127.0.0.22:80:80");
    EXPECT_EQ(me->getFirewallValue(rs), 0x10);
    EXPECT_EQ(me->getRemoteDetailStr(), expected);
    // Nothing is written while the controller runs; the text reaches the preferences file with the
    // stop, which is checked below.
    EXPECT_EQ(zvtest::readFile(node.preferences()).find("REMOTEDETAIL"), std::string::npos);
    EXPECT_EQ(ctl.fini(), 1);
    EXPECT_FALSE(ctl.isInService());
    // The flag stays up after the stop has finished, so a stopped controller reports both that it
    // is out of service and that it is shutting down.
    EXPECT_TRUE(ctl.isShuttingDown());
  }
  EXPECT_NE(zvtest::readFile(node.preferences()).find("\"REMOTEDETAIL\"=\"" + expected + "\""), std::string::npos);

  // A later start reads the text back: a detail the probing found last time
  // comes back even though the configuration no longer names it.
  zvtest::writeFile(node.configIni(), section("Network") + text("LOCALIP", "127.0.0.22"));
  zvtest::writeFile(node.preferences(),
                    section("Network") + text("REMOTEDETAIL", std::to_string(0x7F000017u) + "-17,2,TEL,7"));
  // Both files were changed on the disk behind the configuration's back, so they have to be loaded
  // again before the next controller starts.
  node.load();
  NetworkController next;
  ASSERT_EQ(next.ini(nullptr), 1);
  // Searched for and not compared as a whole, because the shared node was not reset and the text
  // may also hold the detail of the first start.
  EXPECT_NE(NodeInformation::instance()->getRemoteDetailStr().find(std::to_string(0x7F000017u) + "-17,2,TEL,7"),
            std::string::npos);
  EXPECT_EQ(next.fini(), 1);
}

// ---- Start and stop order ----

namespace {

// The hooks are plain function pointers without a place for data of their own, so their calls and
// answers go through these globals. Each row clears the list and sets the answers again before it
// starts a controller.
std::vector<std::string> g_calls;
int g_result[NetworkController::STEP_COUNT];
// Indexed by the step number, so the order must match ServiceStep. It is also the order in which
// the steps are started.
const char* const kStepNames[] = {"commandManager", "commandFactory", "linkManager", "tcpListener",
                                  "udpListener",    "tcpConnector",   "daemonTimer", "firewall"};

// One function per step: the number is a template argument because the hook's own arguments do not
// say which step is called. An argument other than 0 is added to the text, so the listeners appear
// as "start tcpListener -1" while the other steps show their name alone.
template <int Step>
int startStep(NetworkController& ctl, int arg) {
  g_calls.push_back(std::string("start ") + kStepNames[Step] + (arg != 0 ? " " + std::to_string(arg) : ""));
  // A failing step also leaves a system error behind, as a refused connect would. The TCP
  // connector row checks that the controller picks it up.
  if (g_result[Step] == -1) errno = ECONNREFUSED;
  return g_result[Step];
}

template <int Step>
void stopStep(NetworkController& ctl) {
  g_calls.push_back(std::string("stop ") + kStepNames[Step]);
}

// Builds the start and stop functions for one step and hands them over as a pair, so the recorded
// name and the replaced step cannot come apart.
template <int Step>
void plug(NetworkController& ctl) {
  NetworkController::ServiceHooks hooks = {&startStep<Step>, &stopStep<Step>};
  ctl.setServiceHooks(static_cast<NetworkController::ServiceStep>(Step), hooks);
}

// Written out because the step is a template argument and cannot be a loop variable. A new step
// needs a line here and a name in kStepNames; without the line the controller would not use the
// recording functions for it.
void plugAll(NetworkController& ctl) {
  plug<0>(ctl);
  plug<1>(ctl);
  plug<2>(ctl);
  plug<3>(ctl);
  plug<4>(ctl);
  plug<5>(ctl);
  plug<6>(ctl);
  plug<7>(ctl);
}

}  // namespace

TEST(NetworkControllerStart, StepsRunInOrderAndFailuresFollowTheirRule) {
  // The -1 behind both listeners is the argument that the controller passes on the first start.
  const std::vector<std::string> kAll = {
      "start commandManager", "start commandFactory", "start linkManager", "start tcpListener -1",
      "start udpListener -1", "start tcpConnector",   "start daemonTimer", "start firewall"};
  // Not simply the start order reversed: the timer goes first and the UDP listener last, and the
  // TCP listener's stop hook is not expected at all. The same list holds for each row, including
  // those whose start ended early.
  const std::vector<std::string> kStops = {"stop daemonTimer",    "stop firewall",      "stop tcpConnector",
                                           "stop linkManager",    "stop commandFactory", "stop commandManager",
                                           "stop udpListener"};
  struct Case {
    const char* what;
    int failing;  // step that answers -1, or -1 for none
    bool fixedPort;
    int result;
    // Counts the failing step too. A TCP listener failure with a fixed port gives 4, three steps
    // that succeeded and the listener itself.
    size_t started;  // how many of kAll ran
  } cases[] = {
      {"all steps succeed", -1, false, 1, 8},
      {"command manager failure is ignored", NetworkController::STEP_COMMAND_MANAGER, false, 1, 8},
      {"command factory failure stops the start", NetworkController::STEP_COMMAND_FACTORY, false, -1, 2},
      {"link manager failure stops the start", NetworkController::STEP_LINK_MANAGER, false, -1, 3},
      {"TCP listener failure is retried later", NetworkController::STEP_TCP_LISTENER, false, 1, 8},
      {"TCP listener failure with a fixed port", NetworkController::STEP_TCP_LISTENER, true, -1, 4},
      {"UDP listener failure is retried later", NetworkController::STEP_UDP_LISTENER, false, 1, 8},
      {"UDP listener failure with a fixed port", NetworkController::STEP_UDP_LISTENER, true, -1, 5},
      {"TCP connector failure stops the start", NetworkController::STEP_TCP_CONNECTOR, false, -1, 6},
      {"daemon timer failure is ignored", NetworkController::STEP_DAEMON_TIMER, false, 1, 8},
  };
  for (const Case& c : cases) {
    resetLocalNode();
    NodeDir node(section("Network") + text("LOCALIP", "127.0.0.23") + dword("FIXEDPORT", c.fixedPort ? 1 : 0));
    // The answers are global, so the -1 of the previous row has to be taken back before the
    // failing step of this one is set.
    for (int& r : g_result) r = 1;
    if (c.failing >= 0) g_result[c.failing] = -1;
    g_calls.clear();
    // Cleared so that the check in the connector row cannot be met by an error from an earlier
    // row.
    ErrorCode::setLastErrorCode(0, 0);

    TestController ctl;
    // Before ini, which calls the steps; afterwards the start functions would come too late.
    plugAll(ctl);
    EXPECT_EQ(ctl.ini(nullptr), c.result) << c.what;
    EXPECT_EQ(ctl.isInService(), c.result == 1) << c.what;
    EXPECT_EQ(g_calls, std::vector<std::string>(kAll.begin(), kAll.begin() + c.started)) << c.what;
    // The reactors start after the link manager: the main pool reactor's threads and the connector's.
    const unsigned perReactor = NetworkController::THREADS_PER_REACTOR;
    // More than three steps means that the link manager succeeded. Its own failure gives 3 and no
    // threads. A TCP listener failure with a fixed port gives 4, and by then the threads are
    // already running and are left for the stop to end.
    EXPECT_EQ(ctl.threads(), c.started > 3 ? perReactor + 1 : 0u) << c.what;
    if (c.failing == NetworkController::STEP_TCP_CONNECTOR) {
      EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_ACE);
      // The ECONNREFUSED that the failing step put into errno comes back as this number, together
      // with the type for system errors.
      EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10061);
    }

    // Stopping copes with whatever the start left.
    g_calls.clear();
    EXPECT_EQ(ctl.fini(), 1) << c.what;
    // The stop calls all of these hooks without regard to how far the start came, so a stop
    // function must cope with a step that never ran.
    EXPECT_EQ(g_calls, kStops) << c.what;
    EXPECT_EQ(ctl.threads(), 0u) << c.what;
    EXPECT_EQ(ctl.fini(), 1) << c.what;  // a second stop finds the reactors closed
  }
}

TEST(NetworkControllerStart, CommandsReadTheLatestRSWhileStarted) {
  resetLocalNode();
  NodeDir node(section("Network") + text("LOCALIP", "127.0.0.25"));
  P2P::Network::CmdCodedBase cmd;
  std::vector<Proto_Addr> rs;
  // No controller has started in this test yet, so the command has no server list to read and
  // leaves the vector empty.
  cmd.getRSVec(60081, 0, rs);
  EXPECT_TRUE(rs.empty());

  NetworkController ctl;
  ASSERT_EQ(ctl.ini("127.0.0.3:6666:6667"), 1);
  cmd.getRSVec(60081, 0, rs);
  EXPECT_EQ(texts(rs), "127.0.0.3:6666:6667");
  std::vector<Proto_Addr> learned = addrs({"127.0.0.5:1:2"});
  // Moves the latest list to the learned server. The command must see it at once, which shows that
  // it asks the controller on each call and keeps no list from the start.
  ctl.saveConnDomainRS("peer", "dom", learned);
  rs.clear();
  cmd.getRSVec(60081, 0, rs);
  EXPECT_EQ(texts(rs), "127.0.0.5:1:2");

  EXPECT_EQ(ctl.fini(), 1);
  rs.clear();
  // The stop has to cut the commands off from this controller. The command object is declared
  // before the controller and outlives it.
  cmd.getRSVec(60081, 0, rs);
  EXPECT_TRUE(rs.empty());
}

TEST(NetworkControllerStart, NullKeepsTheDefaultRSSetEarlier) {
  resetLocalNode();
  NodeDir node(section("Network") + text("LOCALIP", "127.0.0.24"));
  NetworkController ctl;
  ctl.setDefaultRS("127.0.0.3:6666:6667");
  // Null is no request to clear: the text set before stays, and the same holds for the null passed
  // to ini below.
  ctl.setDefaultRS(nullptr);
  ASSERT_EQ(ctl.ini(nullptr), 1);
  EXPECT_EQ(configuredRS(ctl), "127.0.0.3:6666:6667");
  EXPECT_EQ(ctl.fini(), 1);

  resetLocalNode();
  NetworkController given;
  given.setDefaultRS("127.0.0.3:6666:6667");
  ASSERT_EQ(given.ini("127.0.0.4:1:2"), 1);
  EXPECT_EQ(configuredRS(given), "127.0.0.4:1:2");
  EXPECT_EQ(given.fini(), 1);
}

// ---- Reactors ----

TEST(NetworkControllerReactors, BookingFillsReactorsInOrderUpTo1440Handlers) {
  TestController ctl;
  std::vector<std::unique_ptr<FakeHandler> > handlers;
  // One more than the pool holds: 24 reactors with 60 places each make 1440, and the last handler
  // is the one to be refused.
  for (int i = 0; i < 1441; ++i) handlers.emplace_back(new FakeHandler);
  const unsigned perReactor = NetworkController::THREADS_PER_REACTOR;

  for (int i = 0; i < 1440; ++i) {
    ACE_Reactor* r = handlers[i]->book(ctl);
    ASSERT_NE(r, nullptr) << i;
    // Slots are filled one after the other: handlers 0 to 59 share slot 0, and handler 60 is the
    // first in slot 1.
    ASSERT_EQ(r, ctl.pool(i / 60)) << i;
    if (i == 59) {
      EXPECT_EQ(ctl.threads(), perReactor);
    }
    if (i == 60) {
      EXPECT_EQ(ctl.threads(), 2 * perReactor);  // the 61st opens slot 1 with its own threads
    }
  }
  // Reactors get their threads when their first place is booked, so the full number is reached
  // only now.
  EXPECT_EQ(ctl.threads(), 24u * perReactor);
  for (int slot = 0; slot < 24; ++slot) EXPECT_EQ(ctl.count(slot), 60) << slot;

  // Cleared so that the code checked after the refusal must come from the refusal itself.
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(handlers[1440]->book(ctl), nullptr);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_NETWORK);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 25);

  // A booked handler is counted once and keeps its reactor.
  EXPECT_EQ(ctl.bookInReactor(handlers[70].get()), ctl.pool(1));
  // Handler 70 belongs to slot 1, as 70 / 60 is 1. Booking it again must not raise the count, or
  // one release later would leave a place taken for good.
  EXPECT_EQ(ctl.count(1), 60);

  // A released place goes to the next booking; the reactors stay.
  ctl.releaseInReactor(handlers[130].get());
  // Handler 130 was booked in slot 2, as 130 / 60 is 2, so only that counter goes down, from 60 to
  // 59.
  EXPECT_EQ(ctl.count(2), 59);
  ctl.releaseInReactor(handlers[130].get());  // twice: nothing
  EXPECT_EQ(ctl.count(2), 59);
  // The handler refused above now gets the free place in slot 2. No reactor was closed or opened
  // for it, so the number of threads stays the same.
  EXPECT_EQ(handlers[1440]->book(ctl), ctl.pool(2));
  EXPECT_EQ(ctl.threads(), 24u * perReactor);
}

TEST(NetworkControllerReactors, BookingDuringShutdownIsRefused) {
  TestController ctl;
  FakeHandler a, b, c;
  ASSERT_NE(a.book(ctl), nullptr);
  ASSERT_NE(b.book(ctl), nullptr);

  // Two booked handlers hold the stop until one of them goes.
  std::thread stopper([&] { EXPECT_EQ(ctl.fini(), 1); });
  // Booking before the flag is up could still succeed, so the test waits until the stop on the
  // other thread has really begun.
  ASSERT_TRUE(waitFor([&] { return ctl.isShuttingDown(); }));
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(c.book(ctl), nullptr);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 0);  // refused before any lock: no code
  // Must come before the join: fini is waiting for this release, and the join is waiting for fini.
  // The second handler is never released, so the stop goes on with one still booked.
  ctl.releaseInReactor(&a);
  stopper.join();
  EXPECT_EQ(ctl.threads(), 0u);

  // The booking step itself reports the shutdown.
  TestController other;
  other.setShuttingDown();
  // This way leads past the early check, so the step itself finds the flag under the lock. It
  // refuses with a code, unlike the refusal above, which left the error at 0.
  EXPECT_EQ(other.bookDirectly(&c), 0);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), ErrorCode::TYPE_SYSTEM);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 30);
}

namespace {

// Reads one byte per event from its socket; the first handle_input of a
// handler that holds `gate` waits until `other` is dispatched too.
struct SocketReader : ACE_Event_Handler {
  ACE_HANDLE handle = ACE_INVALID_HANDLE;
  // Bytes handled so far, raised at the end of handle_input. Once it shows 1 for the waiting
  // handler, sawOther has already been set.
  std::atomic<int> events{0};
  std::atomic<int> inside{0};
  // The highest number of threads seen in this handler's handle_input at one time; 1 means that it
  // was never dispatched twice in parallel.
  std::atomic<int> maxInside{0};
  std::atomic<bool> holdUntilOther{false};
  // Has to be set before holdUntilOther, since the waiting branch follows it without a check.
  SocketReader* other = nullptr;
  std::atomic<bool> sawOther{false};

  ACE_HANDLE get_handle() const override { return handle; }
  int handle_input(ACE_HANDLE) override {
    int now = ++inside;
    if (now > maxInside) maxInside = now;
    char c;
    // Takes one byte and leaves the rest in the socket, which stays readable, so each byte brings
    // a dispatch of its own and the count can be compared with the bytes written. Returning 0
    // keeps the handler registered even when nothing was read.
    if (::read(handle, &c, 1) != 1) {
      --inside;
      return 0;
    }
    // The exchange clears the flag as it reads it, so only one call waits and later ones take the
    // short branch.
    if (holdUntilOther.exchange(false)) {
      sawOther = waitFor([&] { return other->events.load() > 0; });
    } else {
      // Keeps the thread inside for a moment; without it a second thread entering the same handler
      // could easily go unnoticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ++events;
    --inside;
    return 0;
  }
};

}  // namespace

TEST(NetworkControllerReactors, PoolReactorsDispatchDescriptorsBeyond1024OnSeveralThreads) {
  const long limit = zv::platform::raiseDescriptorLimit();
  // The test moves its sockets to descriptors 2000 and 2001, which a lower limit would not allow.
  // It is then skipped and not failed, as the limit belongs to the machine.
  if (limit <= 2100) GTEST_SKIP() << "descriptor limit " << limit;

  TestController ctl;
  SocketReader first, second;
  int pairs[2][2];
  int peers[2];
  SocketReader* readers[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pairs[i]), 0);
    // Far above what select could watch.
    const int high = 2000 + i;
    // Gives the socket a second, high number; the low one is closed right after, so the handler
    // uses the high one alone.
    ASSERT_EQ(::dup2(pairs[i][0], high), high);
    ::close(pairs[i][0]);
    readers[i]->handle = high;
    peers[i] = pairs[i][1];
    ACE_Reactor* r = ctl.bookInReactor(readers[i]);
    // Both handlers must land in the same reactor, otherwise two reactors with their own threads
    // could serve them side by side and the test would prove nothing.
    ASSERT_EQ(r, ctl.pool(0));
    readers[i]->reactor(r);
    ASSERT_EQ(r->register_handler(readers[i], ACE_Event_Handler::READ_MASK), 0) << i;
  }
  first.other = &second;
  first.holdUntilOther = true;

  // Two handlers are served at once by the reactor's threads ...
  ASSERT_EQ(::write(peers[0], "x", 1), 1);
  // The second byte is written only when the first handler is already holding a thread. With a
  // single thread the second handler could not run until the first gave up waiting, and sawOther
  // would stay false.
  ASSERT_TRUE(waitFor([&] { return first.inside.load() == 1; }));
  ASSERT_EQ(::write(peers[1], "y", 1), 1);
  ASSERT_TRUE(waitFor([&] { return first.events.load() == 1; }));
  EXPECT_TRUE(first.sawOther);

  // ... but one handler never on two threads at once.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(::write(peers[1], "z", 1), 1);
  // The single byte written before and the 50 written here.
  ASSERT_TRUE(waitFor([&] { return second.events.load() == 51; }));
  EXPECT_EQ(second.maxInside.load(), 1);

  for (int i = 0; i < 2; ++i) {
    // Unregistered before the descriptor is closed, so the reactor does not go on watching a
    // number that may be given out again. DONT_CALL leaves out the handle_close callback.
    readers[i]->reactor()->remove_handler(readers[i], ACE_Event_Handler::READ_MASK | ACE_Event_Handler::DONT_CALL);
    // Both places are given back, so the stop below has no booked handler to wait for.
    ctl.releaseInReactor(readers[i]);
    ::close(readers[i]->handle);
    ::close(peers[i]);
  }
  EXPECT_EQ(ctl.fini(), 1);
  EXPECT_EQ(ctl.threads(), 0u);
}

TEST(NetworkControllerReactors, ShareLocksGoRoundRobin) {
  // The position in the ring is kept for the whole process and earlier tests may have moved it, so
  // the test compares with whichever lock comes first.
  ACE_Lock_Adapter<ACE_Thread_Mutex>* first = NetworkController::getShareLock();
  std::vector<ACE_Lock_Adapter<ACE_Thread_Mutex>*> seen = {first};
  for (int i = 1; i < 20; ++i) seen.push_back(NetworkController::getShareLock());
  for (int i = 0; i < 20; ++i)
    for (int j = i + 1; j < 20; ++j) EXPECT_NE(seen[i], seen[j]);
  EXPECT_EQ(NetworkController::getShareLock(), first);  // the 21st
  EXPECT_EQ(first->acquire(), 0);
  EXPECT_EQ(first->release(), 0);
}

// ---- Command transports ----

TEST(NetworkControllerTransport, ChoiceByAddressAndFirewallBytes) {
  // The TCP port is 5000 and the UDP port 5001, so the port of the answer shows which of the two
  // was taken.
  Proto_Addr node;
  ASSERT_EQ(node.setAddr("127.0.0.30:5000:5001"), 0);
  struct Case {
    const char* what;
    // Only the high four bits, the UDP part, decide here, and both sides are looked at. 0x10 means
    // a UDP firewall and leads to TCP; 0xF0 means that it is not known and stays with UDP; 0x01
    // concerns TCP alone and changes nothing.
    unsigned char localFirewall;
    unsigned char firewall;
    bool proxy;
    bool udp;
    bool viaProxy;
    unsigned short port;
  } cases[] = {
      {"nothing known: UDP", 0xFF, 0xFF, false, true, false, 5001},
      {"open both ways: UDP", 0x00, 0x00, false, true, false, 5001},
      {"local UDP firewall: TCP", 0x10, 0x00, false, false, false, 5000},
      {"node's UDP firewall: TCP", 0x0F, 0x1F, false, false, false, 5000},
      {"a TCP firewall alone keeps UDP", 0x01, 0x01, false, true, false, 5001},
      {"UDP not known keeps UDP", 0xF0, 0xF1, false, true, false, 5001},
      {"a proxy forces TCP through it", 0x00, 0x00, true, false, true, 5000},
  };
  for (const Case& c : cases) {
    NetworkController::CommandTransportChoice choice =
        NetworkController::chooseCommandTransport(node, c.localFirewall, c.firewall, c.proxy);
    EXPECT_EQ(choice.udp, c.udp) << c.what;
    EXPECT_EQ(choice.viaProxy, c.viaProxy) << c.what;
    EXPECT_EQ(choice.address.get_type(), AF_INET) << c.what;
    EXPECT_EQ(choice.address.get_ip_address(), 0x7F00001Eu) << c.what;
    // In the proxy row the answer still names the node's own address and TCP port. The proxy
    // appears only as the viaProxy flag.
    EXPECT_EQ(choice.address.get_port_number(), c.port) << c.what;
  }

  // The first form only follows its flag and the proxy.
  ACE_INET_Addr to(6000, "127.0.0.31", AF_INET);
  // Here a wish for UDP wins over the proxy, unlike in the form above, where a proxy turns an open
  // UDP way into TCP through it.
  EXPECT_TRUE(NetworkController::chooseCommandTransport(to, true, true).udp);
  EXPECT_FALSE(NetworkController::chooseCommandTransport(to, true, true).viaProxy);
  EXPECT_TRUE(NetworkController::chooseCommandTransport(to, false, true).viaProxy);
  EXPECT_FALSE(NetworkController::chooseCommandTransport(to, false, false).viaProxy);
  EXPECT_EQ(NetworkController::chooseCommandTransport(to, false, false).address, to);
}

TEST(NetworkControllerTransport, ChoiceTowardAPeer) {
  const std::vector<Proto_Addr> rs = addrs({"127.0.0.2:6666:6666"});
  struct Case {
    const char* what;
    const char* localOutside;  // "" = nothing filed
    unsigned char localFirewall;
    const char* peerOutside;
    unsigned char peerFirewall;
    // Only matters once TCP has been chosen: with open UDP on both sides the answer stays UDP and
    // does not go through the proxy.
    bool proxy;
    bool udp;
    bool viaProxy;
    const char* address;
  } cases[] = {
      {"different outside ips: peer's outside UDP", "127.0.0.40:1:2", 0x00, "127.0.0.41:7000:7001", 0x00, false,
       true, false, "127.0.0.41:7001"},
      {"same outside ip: peer's local UDP", "127.0.0.40:1:2", 0x00, "127.0.0.40:7000:7001", 0x00, false, true, false,
       "127.0.0.42:9001"},
      {"peer's UDP firewall: outside TCP", "127.0.0.40:1:2", 0x00, "127.0.0.41:7000:7001", 0x10, false, false,
       false, "127.0.0.41:7000"},
      {"local UDP firewall, same outside ip: local TCP", "127.0.0.40:1:2", 0x11, "127.0.0.40:7000:7001", 0x00, false,
       false, false, "127.0.0.42:9000"},
      {"TCP goes through the proxy", "127.0.0.40:1:2", 0x10, "127.0.0.41:7000:7001", 0x00, true, false, true,
       "127.0.0.41:7000"},
      {"UDP stays UDP with a proxy", "127.0.0.40:1:2", 0x00, "127.0.0.41:7000:7001", 0x00, true, true, false,
       "127.0.0.41:7001"},
      {"nothing filed on either side counts as one outside ip", "", 0xFF, "", 0xFF, false, true, false,
       "127.0.0.42:9001"},
  };
  for (const Case& c : cases) {
    // New objects for each row, so nothing filed for one pair of nodes can reach the next.
    NodeInformation local, peer;
    peer.setLocalIP(0x7F00002Au);  // 127.0.0.42
    peer.setLocalTCPPort(9000);
    peer.setLocalUDPPort(9001);
    if (*c.localOutside != '\0') {
      Proto_Addr a;
      a.setAddr(c.localOutside);
      // The outside address goes in first because the firewall value is filed for an RS list under
      // it. In the row without addresses neither call is made, so its 0xFF values only describe
      // what an unfiled list counts as.
      local.setRemoteAddr(rs, a);
      local.setFirewallValue(rs, c.localFirewall);
    }
    if (*c.peerOutside != '\0') {
      Proto_Addr a;
      a.setAddr(c.peerOutside);
      peer.setRemoteAddr(rs, a);
      peer.setFirewallValue(rs, c.peerFirewall);
    }
    NetworkController::CommandTransportChoice choice =
        NetworkController::chooseCommandTransport(rs, local, peer, c.proxy);
    EXPECT_EQ(choice.udp, c.udp) << c.what;
    EXPECT_EQ(choice.viaProxy, c.viaProxy) << c.what;
    char text[64];
    choice.address.addr_to_string(text, sizeof text);
    EXPECT_STREQ(text, c.address) << c.what;
  }
}

namespace {

// Counts its references; nothing else.
class FakeTransport : public zvtest::StubTransport {
 public:
  // Starts as a UDP transport; a test that uses it as a TCP connection changes the type itself.
  FakeTransport() : StubTransport(TYPE_UDP) {}
};

// What the last call to makeConnection was given, and what it is to answer. It is global because
// the connection maker is a plain function; tests assign a new object first so that the count
// starts at 0.
struct MadeConnection {
  int calls = 0;
  ACE_INET_Addr address;
  bool viaProxy = false;
  bool flag = false;
  // Null makes the next connection fail.
  FakeTransport* result = nullptr;
};
MadeConnection g_made;

// Stands in for opening a TCP connection: it notes its arguments and answers the prepared
// transport. Without one it leaves an error behind and answers null, so a test can see whether the
// controller keeps that error.
P2P::Network::TransportLayer* makeConnection(NetworkController&, std::vector<Proto_Addr>&, const ACE_INET_Addr& address,
                                             bool viaProxy, bool flag) {
  ++g_made.calls;
  g_made.address = address;
  g_made.viaProxy = viaProxy;
  g_made.flag = flag;
  if (g_made.result == nullptr) ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, 10061);
  return g_made.result;
}

// Sets the proxy directly, without a configuration file, so that it can be changed in the middle
// of a test.
class ProxyController : public NetworkController {
 public:
  void setProxy(const char* text) { proxyAddr_.setAddr(text); }
};

std::string addrText(const ACE_INET_Addr& a) {
  char text[64];
  a.addr_to_string(text, sizeof text);
  return text;
}

bool lastErrorIs(int type, int code) {
  return ErrorCode::getLastErrorCode().getType() == type && ErrorCode::getLastErrorCode().getErrorCode() == code;
}

}  // namespace

TEST(NetworkControllerTransport, UdpTransportIsSharedWithAReference) {
  std::vector<Proto_Addr> rs = addrs({"127.0.0.2:6666:6666"});
  ACE_INET_Addr to(7001, "127.0.0.50", AF_INET);
  ProxyController ctl;
  ctl.setTCPConnectionMaker(&makeConnection);
  // Starts the count at 0, which the last check needs to show that no TCP connection was made for
  // UDP.
  g_made = MadeConnection();
  // Before the UDP listener exists.
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, to, true, true), nullptr);
  EXPECT_TRUE(lastErrorIs(20, 20));

  FakeTransport udp;
  ctl.setUDPCmdTransportLayer(&udp);
  EXPECT_EQ(ctl.getUDPCmdTransportLayer(), &udp);
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, to, true, true), &udp);
  // Every transport handed out carries a reference of its own for the caller to give back: 2 after
  // the first call and 3 after the second, though both answer the same object.
  EXPECT_EQ(udp.refs, 2u);
  // A proxy changes nothing for UDP.
  ctl.setProxy("127.0.0.60:8080:8080");
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, to, true, false), &udp);
  EXPECT_EQ(udp.refs, 3u);
  EXPECT_EQ(g_made.calls, 0);
  // The transport is declared after the controller and is destroyed before it, so the controller
  // must not keep the pointer.
  ctl.setUDPCmdTransportLayer(nullptr);
}

TEST(NetworkControllerTransport, TcpConnectionsAreNewAndShortLived) {
  std::vector<Proto_Addr> rs = addrs({"127.0.0.2:6666:6666"});
  ACE_INET_Addr to(7000, "127.0.0.50", AF_INET);
  {
    // Without a TCP connection module.
    ProxyController ctl;
    // Without a maker a TCP request must end with an error and null instead of a call through an
    // empty pointer.
    ctl.setTCPConnectionMaker(nullptr);
    EXPECT_EQ(ctl.getCommandTransportLayer(rs, to, false, true), nullptr);
    EXPECT_TRUE(lastErrorIs(20, 20));
  }
  ProxyController ctl;
  ctl.setTCPConnectionMaker(&makeConnection);
  FakeTransport tcp;
  tcp.type = P2P::Network::TransportLayer::TYPE_TCP;
  g_made = MadeConnection();
  g_made.result = &tcp;
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, to, false, true), &tcp);
  EXPECT_EQ(tcp.aliveType(), P2P::Network::TransportLayer::ALIVE_SHORT);
  EXPECT_EQ(g_made.address, to);
  EXPECT_FALSE(g_made.viaProxy);
  EXPECT_TRUE(g_made.flag);

  ctl.setProxy("127.0.0.60:8080:8080");
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, to, false, false), &tcp);
  // The caller asked for plain TCP in both calls; the proxy set in between alone turns this flag
  // on. The last argument is handed through as it was given.
  EXPECT_TRUE(g_made.viaProxy);
  EXPECT_FALSE(g_made.flag);

  // A connection that cannot be made: null, the maker's error kept.
  g_made.result = nullptr;
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, to, false, true), nullptr);
  // The pair that makeConnection set: the controller must not put an error of its own over the one
  // that tells why the connection failed.
  EXPECT_TRUE(lastErrorIs(10, 10061));
}

TEST(NetworkControllerTransport, ToANodeByFirewallByteAndToAPeer) {
  resetLocalNode();
  std::vector<Proto_Addr> rs = addrs({"127.0.0.2:6666:6666"});
  Proto_Addr node;
  ASSERT_EQ(node.setAddr("127.0.0.30:5000:5001"), 0);
  FakeTransport udp;
  FakeTransport tcp;
  ProxyController ctl;
  ctl.setUDPCmdTransportLayer(&udp);
  ctl.setTCPConnectionMaker(&makeConnection);
  g_made = MadeConnection();
  g_made.result = &tcp;
  NodeInformation* local = NodeInformation::instance();
  // Facts about the local node are filed per RS list once it has an outside address there.
  Proto_Addr outside;
  outside.setAddr("127.0.0.40:1:2");
  // Needed before the firewall values in the loop, which are filed for this list. The ip also
  // differs from the peer's further down, so the peer is reached at its outside address.
  local->setRemoteAddr(rs, outside);
  struct Case {
    const char* what;
    unsigned char localFirewall;
    unsigned char firewall;
    // Compared as a pointer: the two fakes tell which way was taken.
    P2P::Network::TransportLayer* want;
    const char* chosen;
  } cases[] = {
      {"open: UDP to its UDP address", 0x00, 0x00, &udp, "127.0.0.30:5001"},
      {"its UDP firewall: TCP to its TCP address", 0x00, 0x10, &tcp, "127.0.0.30:5000"},
      {"the local node's UDP firewall for the list: TCP", 0x10, 0x00, &tcp, "127.0.0.30:5000"},
  };
  for (const Case& c : cases) {
    // The controller call has no argument for the local node's firewall; it reads the value from
    // the shared node under the RS list it is given.
    local->setFirewallValue(rs, c.localFirewall);
    ACE_INET_Addr chosen;
    EXPECT_EQ(ctl.getCommandTransportLayer(rs, node, c.firewall, 0, chosen, true), c.want) << c.what;
    EXPECT_EQ(addrText(chosen), c.chosen) << c.what;
  }

  // Toward a peer behind another outside address.
  local->setFirewallValue(rs, 0x00);
  NodeInformation peer;
  Proto_Addr peerOutside;
  peerOutside.setAddr("127.0.0.41:7000:7001");
  peer.setRemoteAddr(rs, peerOutside);
  peer.setFirewallValue(rs, 0x00);
  ACE_INET_Addr chosen;
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, peer, chosen, true), &udp);
  EXPECT_EQ(addrText(chosen), "127.0.0.41:7001");
  peer.setFirewallValue(rs, 0x10);
  EXPECT_EQ(ctl.getCommandTransportLayer(rs, peer, chosen, true), &tcp);
  EXPECT_EQ(addrText(chosen), "127.0.0.41:7000");
  ctl.setUDPCmdTransportLayer(nullptr);
}

TEST(NetworkControllerStart, CommandManagerRunsFromStartToStop) {
  resetLocalNode();
  NodeDir node(section("Network") + text("LOCALIP", "127.0.0.26"));
  // One manager serves the whole process, so it must come back to work when another controller
  // starts after a stop.
  P2P::Network::CommandManager* manager = P2P::Network::CommandManager::instance();
  ASSERT_NE(manager, nullptr);
  FakeTransport transport;
  transport.result = 0;
  auto send = [&]() {
    P2P::Network::CmdCodedBase* cmd = new P2P::Network::CmdCodedBase();
    // A one-way command waits for no answer, so nothing stays open when the controller is stopped.
    cmd->setType(P2P::Network::Command::TYPE_ONEWAY);
    cmd->setRequestID(manager->increase());
    int rc = manager->sendCommand(cmd, &transport, nullptr);
    // Gives back the reference held here since the creation; the command is not used afterwards.
    cmd->release();
    return rc;
  };

  NetworkController ctl;
  ASSERT_EQ(ctl.ini("127.0.0.3:6666:6667"), 1);
  EXPECT_EQ(send(), 0);
  EXPECT_EQ(ctl.fini(), 1);
  EXPECT_EQ(send(), -1);
  EXPECT_TRUE(lastErrorIs(20, 2105));

  // The next start takes sends again.
  NetworkController again;
  ASSERT_EQ(again.ini("127.0.0.3:6666:6667"), 1);
  EXPECT_EQ(send(), 0);
  EXPECT_EQ(again.fini(), 1);
  // Back at one reference: neither the sends that worked nor the refused one kept the transport.
  EXPECT_EQ(transport.refs, 1u);
}

// ---- RS tables ----

TEST(NetworkControllerRSTables, LatestByUuidAllAndDomains) {
  P2P::System::ZVSystem::init();
  // getDomainLimit depends on the node's type, which another test may have left set.
  resetLocalNode();
  NetworkController ctl;
  std::vector<Proto_Addr> out;
  EXPECT_EQ(ctl.getLatestRS(out), -1);
  EXPECT_EQ(ctl.getRSByUUID(nullptr, out), -1);
  EXPECT_TRUE(out.empty());

  std::vector<Proto_Addr> configured = addrs({"127.0.0.2:1:1"});
  ctl.getRsRdcManager()->setRS(configured);
  EXPECT_EQ(ctl.getLatestRS(out), 0);
  EXPECT_EQ(texts(out), "127.0.0.2:1:1");
  EXPECT_EQ(ctl.getRSByUUID(nullptr, out), 0);
  // The vector still held this server from the call before. A single entry shows that an answer
  // replaces the contents and does not add to them.
  EXPECT_EQ(texts(out), "127.0.0.2:1:1");

  std::vector<Proto_Addr> domainA = addrs({"127.0.0.3:1:1", "127.0.0.4:1:1"});
  // The same two servers in the other order. As a list it is kept as given, but as a set it counts
  // as the same, which the check of getAllRS uses.
  std::vector<Proto_Addr> domainAReordered = addrs({"127.0.0.4:1:1", "127.0.0.3:1:1"});
  std::vector<Proto_Addr> none;
  ctl.saveConnDomainRS("src-b", "Domain\xC3\xA9", domainA);
  ctl.saveConnDomainRS("src-a", nullptr, domainAReordered);
  ctl.saveConnDomainRS("src-c", "C", none);  // domain only

  EXPECT_EQ(ctl.getLatestRS(out), 0);
  // The latest list is the one from src-a. The later call for src-c brought no servers and so did
  // not move it.
  EXPECT_EQ(texts(out), "127.0.0.4:1:1 127.0.0.3:1:1");
  EXPECT_EQ(ctl.getRSByUUID("src-b", out), 0);
  EXPECT_EQ(texts(out), "127.0.0.3:1:1 127.0.0.4:1:1");
  EXPECT_EQ(ctl.getRSByUUID("src-c", out), 0);
  // src-c has a domain but no servers of its own, so it gets the configured list, which comes
  // before the latest one.
  EXPECT_EQ(texts(out), "127.0.0.2:1:1");

  // Each server set once, the configured one first.
  std::list<std::vector<Proto_Addr> > all;
  ctl.getAllRS(all);
  // Three lists are known, but those of src-a and src-b hold the same servers and count once.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(texts(all.front()), "127.0.0.2:1:1");
  EXPECT_EQ(texts(all.back()), "127.0.0.4:1:1 127.0.0.3:1:1");  // src-a sorts first

  // The domain was given as UTF-8, where the bytes C3 A9 are one character, and comes back as wide
  // text with 00E9. A domain given as null and an unknown uuid both answer N/A.
  EXPECT_EQ(ctl.getDomainLimit("src-b"), L"Domain\u00e9");
  EXPECT_EQ(ctl.getDomainLimit("src-a"), L"N/A");
  EXPECT_EQ(ctl.getDomainLimit("src-c"), L"C");
  EXPECT_EQ(ctl.getDomainLimit("never"), L"N/A");
  EXPECT_EQ(ctl.getDomainLimit(nullptr), L"N/A");
  NodeInformation::instance()->addTypeMask(NodeInformation::TYPE_PORTAL);
  // The type of the local node goes first: a portal or CDS node answers CDS whatever is stored for
  // the uuid, even for one that was never saved.
  EXPECT_EQ(ctl.getDomainLimit("src-b"), L"CDS");
  NodeInformation::instance()->setType(NodeInformation::TYPE_CDS);
  EXPECT_EQ(ctl.getDomainLimit("never"), L"CDS");

  // Without a configured list a uuid without its own falls back to the latest.
  ctl.getRsRdcManager()->clearRS();
  EXPECT_EQ(ctl.getRSByUUID("never", out), 0);
  // With the configured list gone the latest one is left, which is still that of src-a, in its own
  // order.
  EXPECT_EQ(texts(out), "127.0.0.4:1:1 127.0.0.3:1:1");
  ctl.saveConnDomainRS(nullptr, "ignored", configured);  // no uuid: only the latest moves
  EXPECT_EQ(ctl.getLatestRS(out), 0);
  // The latest list has moved to the one given without a uuid. As the configured list was cleared
  // before, this answer can only come from that call.
  EXPECT_EQ(texts(out), "127.0.0.2:1:1");
}
