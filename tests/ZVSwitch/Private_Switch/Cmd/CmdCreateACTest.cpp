#include "Private_Switch/Cmd/CmdCreateAC.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/LogCapture.h"
#include "common/PackageSource.h"
#include "common/PeerLinkWorld.h"
#include "common/RecordingParts.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"
#include "common/ThreadsIdle.h"
#include "platform/Clock.h"

using P2P::Network::NodeInformation;
using P2P::Network::P2PLink;
using P2P::Switch::CmdCreateAC;
using P2P::Switch::ConnLinkManager;
using P2P::Switch::FloodLinkRelation;
using zvtest::PeerSourcePoint;

namespace {

const char* const LOCAL = "5e000000-3535-11ee-8000-0123456789ab";
const char* const PEER = "6b0f3c1e-3535-11ee-8000-0123456789ab";
const char* const LOWER_PEER = "1a000000-3535-11ee-8000-0123456789ab";

// Source uuids, one per case so that no registry state carries over.
std::string sourceId(int n) {
  std::string id = "53ac0000000000000000000000000000000000" + std::to_string(10 + n);
  return id.substr(id.size() - 40);
}

// A package (not for media play) or a media file, valid either way.
P2P::Network::Source sourceFor(const std::string& uuid, bool mediaPlay) {
  P2P::Network::Source s;
  zvtest::fillPackageSource(s, uuid);
  if (mediaPlay) s.setAttrEx("tallpack", "0");
  return s;
}

// A received command carries its sender's protocol version.
struct VersionedCreateAC : CmdCreateAC {
  using CmdCreateAC::setProtoVer;
};

// A link-information block of a peer in role state roleState at position.
void linkInfo(uint8_t roleState, uint64_t position, uint8_t freeCapability, ACE_Message_Block& out) {
  P2P::Switch::TandemSet set;
  P2P::Switch::SwitchController::wrapLinkInfoToPush(4, 1, position, 0, 0, freeCapability, roleState, 0, false, 0, 0,
                                                    4096, set, out);
}

// A peer at an address of its own (the local node has none).
P2P::Network::NodeSmartPt peerNode(const char* uuid) {
  P2P::Network::NodeSmartPt node;
  node.setNode(new NodeInformation(), false);
  node.node()->setUUID(uuid);
  P2P::Network::Proto_Addr own;
  own.setAddr("127.0.53.245:5300:5300");
  node.node()->setLocalAddr(own);
  return node;
}

class CmdCreateACTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.reset(new zvtest::PeerLinkWorld());
    ASSERT_TRUE(world->ok);
    NodeInformation::instance()->setUUID(LOCAL);
    NodeInformation::instance()->setType(0);
  }
  void TearDown() override {
    NodeInformation::instance()->setType(0);
    world.reset();
  }

  // What one answer to a request says.
  struct Answer {
    bool sent = false;
    unsigned errorType = 0;
    unsigned errorCode = 0;  // 0: not an error answer
    std::wstring text;
    int role = -1;  // of a CmdCreateAC answer
    int infoRoleState = -1;  // of its link information, when it parses
    bool infoPortalChild = false;
  };
  static Answer read(zvtest::SentCommands& sent) {
    Answer a;
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return a;
    a.sent = true;
    if (auto* err = sent.as<P2P::Network::CmdResponseError>(0)) {
      a.errorType = err->getErrorType();
      a.errorCode = err->getErrorCode();
      if (err->getMessage_EN() != nullptr) a.text = err->getMessage_EN();
    } else if (auto* ac = sent.as<CmdCreateAC>(0)) {
      a.role = ac->getRS();
      ACE_Message_Block info;
      uint8_t stepKB = 0, gapA = 0, gapB = 0, freeCapability = 0, roleState = 0, dcoPri = 0, buffered = 0, partners = 0;
      uint64_t firstIndex = 0, position = 0;
      bool flagL = false;
      P2P::Switch::TandemSet set;
      if (ac->getLinkInfo(info) == 0 &&
          P2P::Switch::SwitchController::parsePushedLinkInfo(info, stepKB, firstIndex, position, gapA, gapB,
                                                             freeCapability, roleState, dcoPri, flagL, buffered,
                                                             partners, set) == 0) {
        a.infoRoleState = roleState;
        a.infoPortalChild = flagL;
      }
    }
    return a;
  }

  // A request of the requester PEER in role requesterRole for uuid over dataLinks.
  static VersionedCreateAC* request(const std::string& uuid, int requesterRole, const std::vector<uint32_t>& dataLinks,
                                    uint16_t version = 2012) {
    VersionedCreateAC* cmd = new VersionedCreateAC();
    cmd->setSourceUUID(uuid.c_str());
    cmd->setNodeUUID(PEER);
    cmd->setRS(static_cast<uint8_t>(requesterRole));
    if (!dataLinks.empty()) cmd->setU32List(dataLinks);
    cmd->setProtoVer(version);
    cmd->setRequestID(77);
    return cmd;
  }

  // The requester's side: its request for uuid on cmdLink with dataLinks
  // gets answer; the result.
  static int respond(const std::string& uuid, P2PLink* cmdLink, const std::vector<uint32_t>& dataLinks,
                     const P2P::Network::NodeSmartPt& peer, P2P::Network::Command* answer, int* state = nullptr) {
    CmdCreateAC* cmd = new CmdCreateAC();
    cmd->setSourceUUID(uuid.c_str());
    cmd->setCmdLinkID(cmdLink->getIdentity());
    cmd->setDataLinkIDs(dataLinks);
    cmd->setPeerNode(peer);
    const int rc = cmd->do_response(answer, cmdLink, nullptr);
    if (state != nullptr) *state = cmd->getResponseState();
    cmd->release();
    answer->release();
    return rc;
  }
  static CmdCreateAC* answerWithRole(int role, uint16_t version = 2012) {
    VersionedCreateAC* answer = new VersionedCreateAC();
    answer->setType(P2P::Network::Command::TYPE_RESPONSE);
    answer->setRS(static_cast<uint8_t>(role));
    answer->setProtoVer(version);
    return answer;
  }
  static std::vector<std::string> dataLinkAsks(zvtest::PartLog& log) {
    std::vector<std::string> out;
    for (const std::string& t : log.texts())
      if (t.compare(0, 12, "addDataLinks") == 0) out.push_back(t);
    return out;
  }

  std::unique_ptr<zvtest::PeerLinkWorld> world;
};

}  // namespace

// The requester's count of data links, in the order the two role codes are
// weighed; 0 and below: the two never link.
TEST(CmdCreateACWanted, DataLinksByRoles) {
  struct Case {
    const char* name;
    int peer, local;
    bool localCds, mediaPlay;
    int wanted;
  } cases[] = {
      {"two ordinary peers of a media source", 4, 4, false, true, 2},
      {"two ordinary peers of a package", 4, 4, false, false, 5},
      {"a fixed portal and a peer", 4, 3, false, true, 10},
      {"a peer and a fixed portal", 3, 4, false, true, 10},
      {"two fixed portals", 3, 3, false, true, CmdCreateAC::REFUSED_FIXED_PORTALS},
      {"a seed and a peer", 6, 4, false, true, 5},
      {"two seeds", 6, 6, false, true, CmdCreateAC::REFUSED_SEEDS},
      {"two CDS seeding roles", 5, 6, false, true, CmdCreateAC::REFUSED_CDS},
      {"two role-5 nodes", 5, 5, false, false, CmdCreateAC::REFUSED_CDS},
      {"a CDS answer to an ordinary peer", 100, 4, false, true, 5},
      {"a CDS answer to a CDS node", 100, 4, true, true, 2},
      {"a CDS answer to a CDS node for a package", 100, 4, true, false, 2},
      {"a seed answering a CDS node", 6, 4, true, false, 2},
      {"a CDS node's own media link", 4, 4, true, true, 5},
      {"a fixed portal link on a package", 4, 3, false, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CmdCreateAC::wantedDataLinks(c.peer, c.local, c.localCds, c.mediaPlay), c.wanted);
  }
}

// Every refusal of the acceptor, with its code and English text.
TEST_F(CmdCreateACTest, AcceptorRefusals) {
  enum Setup { PLAIN, NOT_A_LINK, NO_DATA_LINKS, NO_SOURCE_POINT, OTHER_CMD_LINK, MISSING_DATA_LINK };
  struct Case {
    const char* name;
    Setup setup;
    int requesterRole, localRole;
    int attachResult;
    unsigned code;
    const wchar_t* text;
    const char* log;
  } cases[] = {
      {"not on a peer link", NOT_A_LINK, 4, 4, 0, 3204, L"", nullptr},
      {"no data links", NO_DATA_LINKS, 4, 4, 0, 3207, L"", nullptr},
      {"no source point", NO_SOURCE_POINT, 4, 4, 0, 3200, L"", nullptr},
      {"two CDS seeding roles", PLAIN, 5, 6, 0, 3290, L"6", "no link allowed between CDS, cmdLinkID:"},
      {"two role-5 nodes", PLAIN, 5, 5, 0, 3290, L"5", "no link allowed between CDS, cmdLinkID:"},
      {"two fixed portals", PLAIN, 3, 3, 0, 3290, L"3", "no link allowed between fixportals, cmdLinkID:"},
      // From another host than the node's other command link, which is not asked.
      {"another command link to the node", OTHER_CMD_LINK, 4, 4, 0, 3216, L"", nullptr},
      {"a data link that does not exist", MISSING_DATA_LINK, 4, 4, 0, 3205, L"", nullptr},
      {"the connection part refuses", PLAIN, 4, 5, -3201, 3201, L"5", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uuid = sourceId(n++);
    std::unique_ptr<PeerSourcePoint> sp;
    if (c.setup != NO_SOURCE_POINT) {
      sp.reset(new PeerSourcePoint(uuid, c.localRole, sourceFor(uuid, false)));
      sp->log.attachResult = c.attachResult;
    }
    zvtest::TestLink* cmdLink = world->link(n * 10);
    // The requester's data links lead to its own address (these were links to
    // other hosts while the acceptor did not look where a named link leads).
    std::vector<uint32_t> data = world->linksTo(n * 10, 2);
    if (c.setup == MISSING_DATA_LINK) {
      // A command link that carries data links already stays open when a
      // further one is missing (the relation closes a new one at once,
      // racing the answer).
      ASSERT_EQ(FloodLinkRelation::instance()->bindCmdDataLink(cmdLink->getIdentity(), world->links(n * 10 + 3, 1),
                                                               uuid.c_str(), false),
                0);
      data.push_back(999999);
    }
    if (c.setup == NO_DATA_LINKS) data.clear();
    if (c.setup == OTHER_CMD_LINK) {
      zvtest::TestLink* other = world->link(n * 10 + 5);
      ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp->sp, other->getIdentity(), PEER, false, true,
                                                        2012),
                0);
    }
    zvtest::StubTransport plain;
    zvtest::SentCommands plainSent(plain);
    VersionedCreateAC* cmd = request(uuid, c.requesterRole, data);
    std::string log;
    {
      zvtest::LogCapture capture;
      EXPECT_EQ(cmd->do_request(c.setup == NOT_A_LINK ? static_cast<P2P::Network::TransportLayer*>(&plain) : cmdLink,
                                nullptr),
                1);
      log = capture.text();
    }
    cmd->release();
    const Answer a = read(c.setup == NOT_A_LINK ? plainSent : *world->sentOn(cmdLink));
    EXPECT_EQ(a.errorType, 20u);
    EXPECT_EQ(a.errorCode, c.code);
    EXPECT_EQ(a.text, c.text);
    if (c.log != nullptr) {
      EXPECT_NE(log.find(std::string("[CmdCreateAC::do_request]") + c.log + std::to_string(cmdLink->getIdentity()) +
                         ", src:" + uuid),
                std::string::npos)
          << log;
    }
    // Nothing of a refused request is bound, except where the binding
    // itself came first (the connection part's refusal).
    std::vector<uint32_t> bound;
    FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound);
    EXPECT_EQ(bound.size(), c.attachResult != 0 ? 2u : c.setup == MISSING_DATA_LINK ? 1u : 0u);
    if (sp) {
      EXPECT_EQ(sp->log.countPrefix("attachPeer"), c.attachResult != 0 ? 1 : 0);
    }
  }
}

// An accepted request binds its data links, attaches the requester with the
// request's version and role, stores its link information from version
// 2012 on, and answers the local role (100 on a CDS node not in role 6).
TEST_F(CmdCreateACTest, AcceptorBindsAttachesAndAnswers) {
  struct Case {
    const char* name;
    int localRole;
    bool cdsNode;
    uint16_t version;
    int answeredRole;
    bool infoStored;
    bool child;  // a fixed portal or seed peer makes this node a child
  } cases[] = {
      {"an ordinary peer", 4, false, 2012, 4, true, false},
      {"a seed on a CDS node", 6, true, 2012, 6, true, false},
      {"a CDS node in role 4", 4, true, 2012, 100, true, false},
      {"a CDS node in role 5", 5, true, 2012, 100, true, false},
      {"a version-2011 requester", 4, false, 2011, 4, false, false},
      {"a child of a fixed portal or seed", 4, false, 2012, 4, true, true},
  };
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeInformation::instance()->setType(0);
    const std::string uuid = sourceId(n++);
    PeerSourcePoint sp(uuid, c.localRole, sourceFor(uuid, false));
    zvtest::TestLink* cmdLink = world->link(n * 5);
    // Data links to the requester's own address (they led to other hosts
    // while the acceptor did not look where a named link leads).
    const std::vector<uint32_t> data = world->linksTo(n * 5, 3);
    // What the connection part's attach does first: the link is registered.
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp.sp, cmdLink->getIdentity(), PEER, false, true,
                                                      c.version),
              0);
    NodeInformation::instance()->setType(c.cdsNode ? NodeInformation::TYPE_CDS : 0);
    if (c.child) ConnLinkManager::instance()->setFixPoSForTesting(uuid.c_str(), world->link(n * 5 + 4)->getIdentity());
    VersionedCreateAC* cmd = request(uuid, 4, data, c.version);
    ACE_Message_Block info;
    linkInfo(2, 81921, 7, info);
    cmd->setLinkInfo(&info);
    EXPECT_EQ(cmd->do_request(cmdLink, nullptr), 1);
    cmd->release();

    const Answer a = read(*world->sentOn(cmdLink));
    EXPECT_EQ(a.errorCode, 0u);
    EXPECT_EQ(a.role, c.answeredRole);
    EXPECT_EQ(a.infoRoleState, c.localRole);
    EXPECT_EQ(a.infoPortalChild, c.child);
    std::vector<uint32_t> bound;
    ASSERT_EQ(FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound), 0);
    EXPECT_EQ(bound, data);
    EXPECT_EQ(sp.log.count("attachPeer cmd " + std::to_string(cmdLink->getIdentity()) + " data " +
                           zvtest::linkList(data) + " node " + PEER + " peer none version " +
                           std::to_string(c.version) + " role 4"),
              1);
    P2P::Switch::CmdLinkInfo record;
    ASSERT_EQ(ConnLinkManager::instance()->getCmdLinkInfo(uuid.c_str(), cmdLink->getIdentity(), true, record), 0);
    EXPECT_EQ(record.peerPosition, c.infoStored ? 81921u : 0u);
    EXPECT_EQ(record.peerRoleState, c.infoStored ? 2 : 0);
    EXPECT_EQ(record.peerFreeCapability, c.infoStored ? 7 : 0);
  }
}

// A node the registry knows is attached only over a link from its own
// address: another peer naming it is refused and leaves no trace, and the
// node itself links afterwards.
TEST_F(CmdCreateACTest, AcceptorRefusesALinkFromAnotherNodeNamingAKnownOne) {
  const std::string uuid = sourceId(40);
  PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
  P2P::Network::NodeSmartPt known = peerNode(PEER);
  P2P::Network::Proto_Addr recorded;
  recorded.setAddr("127.0.53.231:5300:5300");
  known.node()->setLocalAddr(recorded);
  ASSERT_GE(P2P::Switch::NodeManager::instance()->addNode(uuid.c_str(), known.node(), 4), 0);

  zvtest::TestLink* impostor = world->link(200);  // 127.0.53.201
  VersionedCreateAC* cmd = request(uuid, 4, world->links(201, 2));
  {
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_request(impostor, nullptr), 1);
    EXPECT_NE(log.text().find(std::string("[CmdCreateAC::do_request]node:") + PEER + " not the sender"),
              std::string::npos)
        << log.text();
  }
  cmd->release();
  const Answer refused = read(*world->sentOn(impostor));
  EXPECT_EQ(refused.errorType, 20u);
  EXPECT_EQ(refused.errorCode, 3216u);
  std::vector<uint32_t> bound;
  FloodLinkRelation::instance()->getDataLink(impostor->getIdentity(), bound);
  EXPECT_TRUE(bound.empty());
  EXPECT_EQ(sp.log.countPrefix("attachPeer"), 0);

  zvtest::TestLink* own = world->link(230);  // 127.0.53.231, the address recorded for PEER
  // Data links on the node's own address: links to other hosts are refused.
  const std::vector<uint32_t> data = world->linksTo(230, 2);
  cmd = request(uuid, 4, data);
  EXPECT_EQ(cmd->do_request(own, nullptr), 1);
  cmd->release();
  const Answer accepted = read(*world->sentOn(own));
  EXPECT_EQ(accepted.errorCode, 0u);
  EXPECT_EQ(accepted.role, 4);
  FloodLinkRelation::instance()->getDataLink(own->getIdentity(), bound);
  EXPECT_EQ(bound, data);
  EXPECT_EQ(sp.log.countPrefix("attachPeer cmd " + std::to_string(own->getIdentity())), 1);
  P2P::Switch::NodeManager::instance()->removeSP(uuid.c_str());
}

// A request of a node whose old command link the registry still holds: the
// old link is asked first (an echo on it), and only an old link that answers
// keeps the new one out; a node restarted with its uuid replaces one that is
// silent or down without waiting for the old link's health check.
TEST_F(CmdCreateACTest, AnOldCommandLinkOfTheNodeIsAskedFirst) {
  enum Old { ANSWERS, SILENT, DOWN };
  struct Case {
    const char* name;
    Old old;
    bool resent;      // the requester sends the request again while it waits
    unsigned code;    // of the answer; 0: accepted
    bool oldStays;    // the old link is still the node's command link
  } cases[] = {
      {"the old link answers", ANSWERS, false, 3216, true},
      {"the old link answers, the request came twice", ANSWERS, true, 3216, true},
      {"the old link is silent", SILENT, false, 0, false},
      {"the old link is silent, the request came twice", SILENT, true, 0, false},
      {"the old link is down", DOWN, false, 0, false},
  };
  int n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uuid = sourceId(n++);
    PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
    const int host = n;  // the old and the new link come from one host
    zvtest::TestLink* old = world->link(host);
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp.sp, old->getIdentity(), PEER, false, true, 2012),
              0);
    if (c.old == DOWN) old->setInternalStates(P2PLink::STATE_ERROR);
    zvtest::TestLink* cmdLink = world->link(host);
    const std::vector<uint32_t> data = world->linksTo(host, 2);
    zvtest::SentCommands& onOld = *world->sentOn(old);
    zvtest::SentCommands& onNew = *world->sentOn(cmdLink);

    for (int i = 0; i < (c.resent ? 2 : 1); ++i) {
      VersionedCreateAC* cmd = request(uuid, 4, data);
      EXPECT_EQ(cmd->do_request(cmdLink, nullptr), 1);
      cmd->release();
    }
    if (c.old != DOWN) {
      // Held: nothing answered until the old link is heard or given up.
      ASSERT_EQ(onOld.size(), 1u);
      auto* probe = onOld.as<P2P::Network::CmdTest>(0);
      ASSERT_NE(probe, nullptr);
      EXPECT_EQ(probe->getPurpose(), P2P::Network::CmdTest::PURPOSE_ECHO);
      EXPECT_EQ(onNew.size(), 0u);
      if (c.old == ANSWERS) {
        P2P::Network::CmdTest* echo = new P2P::Network::CmdTest(*probe);
        echo->setType(P2P::Network::Command::TYPE_RESPONSE);
        P2P::Network::CommandManager::instance()->handleCommand(echo, old, nullptr);
        echo->release();
      } else {
        // The echo's time-out and its resends, on the clock seam.
        EXPECT_TRUE(zvtest::waitFor([&] {
          zv::platform::advanceClock(500);
          return onNew.size() > 0;
        }));
      }
    }
    ASSERT_TRUE(zvtest::waitFor([&] { return onNew.size() > 0; }));
    const Answer a = read(onNew);
    EXPECT_EQ(a.errorCode, c.code);
    if (c.code == 0) EXPECT_EQ(a.role, 4);
    uint32_t registered = 0;
    const bool stays = ConnLinkManager::instance()->getCmdLinkByNodeUUID(uuid.c_str(), PEER, registered) >= 0 &&
                       registered == old->getIdentity();
    EXPECT_EQ(stays, c.oldStays);
    std::vector<uint32_t> bound;
    FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound);
    EXPECT_EQ(bound, c.code == 0 ? data : std::vector<uint32_t>());
    EXPECT_EQ(sp.log.countPrefix("attachPeer cmd " + std::to_string(cmdLink->getIdentity())), c.code == 0 ? 1 : 0);
    if (!c.oldStays) {
      EXPECT_TRUE(zvtest::waitFor([&] { return old->closes.load() > 0; })) << "the old link is closed";
    } else {
      EXPECT_EQ(old->closes.load(), 0);
    }
    P2P::Switch::NodeManager::instance()->removeSP(uuid.c_str());
  }
}

// A refused binding closes the new command link and its data links, but only
// after the 3205 answer has gone out over it: by the time it is sent (other
// threads given every chance to act) the link is still open.
TEST_F(CmdCreateACTest, ARefusedBindingIsAnsweredBeforeTheLinksClose) {
  const std::string uuid = sourceId(41);
  PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
  zvtest::TestLink* cmdLink = world->link(210);
  std::vector<uint32_t> data = world->linksTo(210, 1);
  data.push_back(999999);  // no such link: the binding is refused
  zvtest::StubTransport* carrier = static_cast<zvtest::StubTransport*>(cmdLink->getTransportLayer());
  ASSERT_NE(carrier, nullptr);
  zvtest::SentCommands* sent = world->sentOn(cmdLink);
  std::function<void(P2P::Network::Command*, ACE_INET_Addr*)> record = carrier->onSend;
  int closesAtAnswer = -1;
  carrier->onSend = [&](P2P::Network::Command* cmd, ACE_INET_Addr* to) {
    zvtest::waitUntilThreadsIdle(500);
    closesAtAnswer = cmdLink->closes.load();
    record(cmd, to);
  };
  VersionedCreateAC* cmd = request(uuid, 4, data);
  EXPECT_EQ(cmd->do_request(cmdLink, nullptr), 1);
  cmd->release();
  const Answer a = read(*sent);
  EXPECT_EQ(a.errorType, 20u);
  EXPECT_EQ(a.errorCode, 3205u);
  EXPECT_EQ(closesAtAnswer, 0);
  // The links still go, after the answer.
  zvtest::waitUntilThreadsIdle(500);
  for (int i = 0; i < 200 && cmdLink->closes.load() == 0; ++i) zvtest::waitUntilThreadsIdle(10);
  EXPECT_GT(cmdLink->closes.load(), 0);
  EXPECT_EQ(sp.log.countPrefix("attachPeer"), 0);
  carrier->onSend = record;
}

// A requester naming data links that lead elsewhere (link ids are easy to
// guess): the acceptor used to bind them, or on a failed binding close them,
// cutting other peers off. Now the request is refused and nothing is bound
// or closed.
TEST_F(CmdCreateACTest, AcceptorRefusesDataLinksOfOtherPeers) {
  struct Case {
    const char* name;
    int ownLinks;            // data links to the requester's address
    bool otherHost;          // a link to another address as well
    bool otherNodeSameAddr;  // a link to the same address but another node
    bool missing;            // an id the node has no link for
  } cases[] = {
      {"another peer's link", 0, true, false, false},
      {"own links and another peer's", 2, true, false, false},
      {"another node behind the same address", 1, false, true, false},
      {"another peer's link and a missing one", 1, true, false, true},
  };
  int n = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uuid = sourceId(n++);
    PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
    zvtest::TestLink* cmdLink = world->link(n * 4);
    NodeInformation requester;
    requester.setUUID(PEER);
    cmdLink->setPeerNode(requester);
    std::vector<uint32_t> data = world->linksTo(n * 4, c.ownLinks);
    std::vector<zvtest::TestLink*> others;
    if (c.otherHost) others.push_back(world->link(n * 4 + 1));
    if (c.otherNodeSameAddr) {
      others.push_back(world->link(n * 4));
      NodeInformation someoneElse;
      someoneElse.setUUID(LOWER_PEER);
      others.back()->setPeerNode(someoneElse);
    }
    for (zvtest::TestLink* o : others) data.push_back(o->getIdentity());
    if (c.missing) data.push_back(999998);
    VersionedCreateAC* cmd = request(uuid, 4, data);
    {
      zvtest::LogCapture quiet;
      EXPECT_EQ(cmd->do_request(cmdLink, nullptr), 1);
    }
    cmd->release();
    const Answer a = read(*world->sentOn(cmdLink));
    EXPECT_EQ(a.errorType, 20u);
    EXPECT_EQ(a.errorCode, 3205u);
    std::vector<uint32_t> bound;
    FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound);
    EXPECT_TRUE(bound.empty());
    EXPECT_EQ(sp.log.countPrefix("attachPeer"), 0);
    // Close requests run on the message loop: let any posted one land.
    zvtest::TestLink* probe = world->link(n * 4 + 2);
    P2P::Network::LinkManager::instance()->closeLink(probe->getIdentity());
    ASSERT_TRUE(zvtest::waitFor([&] { return probe->closes.load() > 0; }));
    for (zvtest::TestLink* o : others) {
      EXPECT_EQ(o->closes.load(), 0);
      EXPECT_EQ(o->getInternalStates(), P2PLink::STATE_NORMAL);
    }
    EXPECT_EQ(cmdLink->closes.load(), 0);
  }
}

// ---- the requester ----

TEST_F(CmdCreateACTest, RequesterFailuresLogAndEndInState3) {
  const std::string uuid = sourceId(40);
  zvtest::TestLink* cmdLink = world->link(40);
  const std::vector<uint32_t> data = world->links(41, 2);
  const P2P::Network::NodeSmartPt peer = peerNode(PEER);
  struct Case {
    const char* name;
    bool withSP;
    int localRole;
    P2P::Network::Command* answer;
    const char* log;
  };
  P2P::Network::CmdResponseError* error = new P2P::Network::CmdResponseError();
  error->setErrorType(20);
  error->setErrorCode(3216);
  Case cases[] = {
      {"no source point", false, 4, answerWithRole(4), "[CmdCreateAC::do_response]Failed to get SP"},
      {"an error answer", true, 4, error, "[CmdCreateAC::do_response]Failed to create AC to:"},
      {"an answer of another class", true, 4, new P2P::Network::CmdResponseOK(),
       "[CmdCreateAC::do_response]Failed to create AC to:"},
      {"two fixed portals", true, 3, answerWithRole(3),
       "[CmdCreateAC::do_response]no link allowed between fixed portals, peer:"},
      {"two seeds", true, 6, answerWithRole(6), "[CmdCreateAC::do_response]no link allowed between seeds, peer:"},
      {"two CDS roles", true, 5, answerWithRole(5), "[CmdCreateAC::do_response]no link allowed between CDSs, peer:"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PeerSourcePoint> sp;
    if (c.withSP) sp.reset(new PeerSourcePoint(uuid, c.localRole, sourceFor(uuid, true)));
    int state = 0;
    std::string log;
    {
      zvtest::LogCapture capture;
      EXPECT_EQ(respond(uuid, cmdLink, data, peer, c.answer, &state), -1);
      log = capture.text();
    }
    EXPECT_EQ(state, 3);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    if (sp) {
      EXPECT_EQ(sp->log.countPrefix("attachPeer"), 0);
    }
    std::vector<uint32_t> bound;
    EXPECT_EQ(FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound), -1);
  }
}

TEST_F(CmdCreateACTest, RequesterLogsTheErrorCodeAndTheSource) {
  const std::string uuid = sourceId(41);
  PeerSourcePoint sp(uuid, 4, sourceFor(uuid, true));
  zvtest::TestLink* cmdLink = world->link(45);
  P2P::Network::CmdResponseError* error = new P2P::Network::CmdResponseError();
  error->setErrorType(20);
  error->setErrorCode(3290);
  zvtest::LogCapture capture;
  EXPECT_EQ(respond(uuid, cmdLink, world->links(46, 2), peerNode(PEER), error), -1);
  EXPECT_NE(capture.text().find("src:" + uuid + ", error code:3290."), std::string::npos) << capture.text();
}

// The missing data links are asked for in one call up to 3, else in calls
// of 2; each of the link kind of the first bound data link.
TEST_F(CmdCreateACTest, RequesterAsksForTheMissingDataLinks) {
  struct Case {
    const char* name;
    int localRole;
    bool cdsNode;
    int answered;
    bool mediaPlay;
    int given;
    std::vector<int> calls;
  } cases[] = {
      {"a fixed portal's media link, 7 missing", 3, false, 4, true, 3, {2, 2, 2, 1}},
      {"a package link, 3 missing", 4, false, 4, false, 2, {3}},
      {"a package link, 4 missing", 4, false, 4, false, 1, {2, 2}},
      {"a media link with both data links", 4, false, 4, true, 2, {}},
      {"a peer answered by a CDS node wants 5", 4, false, 100, true, 2, {3}},
      {"a CDS node answered by a CDS node wants 2", 4, true, 100, false, 1, {1}},
  };
  int n = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeInformation::instance()->setType(c.cdsNode ? NodeInformation::TYPE_CDS : 0);
    const std::string uuid = sourceId(n++);
    PeerSourcePoint sp(uuid, c.localRole, sourceFor(uuid, c.mediaPlay));
    zvtest::TestLink* cmdLink = world->link(n * 3);
    const std::vector<uint32_t> data = world->links(n * 3 + 1, c.given);
    int state = 0;
    const P2P::Network::NodeSmartPt peer = peerNode(PEER);
    EXPECT_EQ(respond(uuid, cmdLink, data, peer, answerWithRole(c.answered), &state), 0);
    EXPECT_EQ(state, 2);
    std::vector<std::string> expected;
    for (int count : c.calls)
      expected.push_back("addDataLinks cmd " + std::to_string(cmdLink->getIdentity()) + " kind 1 count " +
                         std::to_string(count) + " node " + PEER);
    EXPECT_EQ(dataLinkAsks(sp.log), expected);
    EXPECT_EQ(sp.log.count("attachPeer cmd " + std::to_string(cmdLink->getIdentity()) + " data " +
                           zvtest::linkList(data) + " node " + PEER + " peer " + PEER + " version 2012 role 4"),
              1);
    std::vector<uint32_t> bound;
    ASSERT_EQ(FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound), 0);
    EXPECT_EQ(bound, data);
  }
}

// Role codes above 6 (a CDS node's 100) are attached as an ordinary peer.
TEST_F(CmdCreateACTest, RequesterAttachesACdsAnswerAsRole4) {
  const std::string uuid = sourceId(60);
  PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
  zvtest::TestLink* cmdLink = world->link(60);
  const std::vector<uint32_t> data = world->links(61, 5);
  EXPECT_EQ(respond(uuid, cmdLink, data, peerNode(PEER), answerWithRole(100)), 0);
  EXPECT_EQ(sp.log.countPrefix("attachPeer"), 1);
  EXPECT_NE(sp.log.texts().front().find(" role 4"), std::string::npos);
  EXPECT_TRUE(dataLinkAsks(sp.log).empty());
}

// A command link that is bound already takes the new data links without
// asking for more; one that holds the wanted number takes none.
TEST_F(CmdCreateACTest, RequesterWithABoundCommandLink) {
  const std::string uuid = sourceId(61);
  PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
  zvtest::TestLink* cmdLink = world->link(70);
  const std::vector<uint32_t> first = world->links(71, 2);
  ASSERT_EQ(FloodLinkRelation::instance()->bindCmdDataLink(cmdLink->getIdentity(), first, uuid.c_str(), false), 0);
  const std::vector<uint32_t> more = world->links(73, 2);
  int state = 0;
  EXPECT_EQ(respond(uuid, cmdLink, more, peerNode(PEER), answerWithRole(4), &state), 0);
  EXPECT_EQ(state, 2);
  EXPECT_TRUE(dataLinkAsks(sp.log).empty());
  std::vector<uint32_t> bound;
  ASSERT_EQ(FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound), 0);
  EXPECT_EQ(bound.size(), 4u);

  // Four bound, and a fifth makes the wanted 5: a sixth is refused.
  EXPECT_EQ(respond(uuid, cmdLink, world->links(75, 1), peerNode(PEER), answerWithRole(4), &state), 0);
  EXPECT_EQ(respond(uuid, cmdLink, world->links(76, 1), peerNode(PEER), answerWithRole(4), &state), -1);
  EXPECT_EQ(state, 3);
  bound.clear();
  FloodLinkRelation::instance()->getDataLink(cmdLink->getIdentity(), bound);
  EXPECT_EQ(bound.size(), 5u);
  EXPECT_EQ(sp.log.countPrefix("attachPeer"), 2);
}

// Two command links to one node: only the active side (here the larger
// uuid) drops the other one; the passive side gives up.
TEST_F(CmdCreateACTest, ADuplicateCommandLinkIsRemovedOnlyOnTheActiveSide) {
  struct Case {
    const char* name;
    const char* peerUuid;
    bool active;
  } cases[] = {
      {"the local node is active", LOWER_PEER, true},
      {"the peer is active", PEER, false},
  };
  int n = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uuid = sourceId(n++);
    PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
    zvtest::TestLink* other = world->link(n * 3);
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp.sp, other->getIdentity(), c.peerUuid, false,
                                                      true, 2012),
              0);
    zvtest::TestLink* cmdLink = world->link(n * 3 + 1);
    const std::vector<uint32_t> data = world->links(n * 3 + 2, 1);
    int state = 0;
    EXPECT_EQ(respond(uuid, cmdLink, data, peerNode(c.peerUuid), answerWithRole(4), &state), c.active ? 0 : -1);
    EXPECT_EQ(state, c.active ? 2 : 3);
    uint32_t link = 0;
    const int found = ConnLinkManager::instance()->getCmdLinkByNodeUUID(uuid.c_str(), c.peerUuid, link);
    if (c.active) {
      EXPECT_LT(found, 0);
      EXPECT_TRUE(zvtest::waitFor([other] { return other->closes.load() > 0; }));
    } else {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(link, other->getIdentity());
      EXPECT_EQ(other->closes.load(), 0);
      EXPECT_EQ(sp.log.countPrefix("attachPeer"), 0);
    }
  }
}

// The peer's link information is stored from version 2012 on, once the
// command link is registered (the connection part's attach).
TEST_F(CmdCreateACTest, RequesterStoresThePeersLinkInformationFromVersion2012) {
  const uint16_t versions[] = {2012, 2011};
  int n = 90;
  for (uint16_t version : versions) {
    SCOPED_TRACE(version);
    const std::string uuid = sourceId(n++);
    PeerSourcePoint sp(uuid, 4, sourceFor(uuid, false));
    zvtest::TestLink* cmdLink = world->link(n * 3);
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), sp.sp, cmdLink->getIdentity(), PEER, true, true,
                                                      version),
              0);
    CmdCreateAC* answer = answerWithRole(4, version);
    ACE_Message_Block info;
    linkInfo(5, 40961, 9, info);
    answer->setLinkInfo(&info);
    EXPECT_EQ(respond(uuid, cmdLink, world->links(n * 3 + 1, 2), peerNode(PEER), answer), 0);
    P2P::Switch::CmdLinkInfo record;
    ASSERT_EQ(ConnLinkManager::instance()->getCmdLinkInfo(uuid.c_str(), cmdLink->getIdentity(), true, record), 0);
    EXPECT_EQ(record.peerRoleState, version > 2011 ? 5 : 0);
    EXPECT_EQ(record.peerPosition, version > 2011 ? 40961u : 0u);
  }
}

// A request that gets no answer drops the peer from the source's node
// table; a failed answer only ends in state 3.
TEST_F(CmdCreateACTest, ErrorsDropTheNodeOfARequest) {
  const std::string uuid = sourceId(95);
  P2P::Switch::NodeManager* nodes = P2P::Switch::NodeManager::instance();
  const P2P::Network::NodeSmartPt peer = peerNode(PEER);
  const P2P::Network::NodeSmartPt another = peerNode(LOWER_PEER);
  ASSERT_GE(nodes->addNode(uuid.c_str(), peer.node(), 4), 0);
  ASSERT_GE(nodes->addNode(uuid.c_str(), another.node(), 4), 0);

  CmdCreateAC* answer = answerWithRole(4);
  EXPECT_EQ(answer->do_error(20, nullptr, nullptr), 0);
  EXPECT_EQ(answer->getResponseState(), 3);
  answer->release();
  EXPECT_EQ(nodes->getNodeSize(uuid.c_str()), 2u);

  CmdCreateAC* cmd = new CmdCreateAC();
  cmd->setSourceUUID(uuid.c_str());
  cmd->setPeerNode(peer);
  EXPECT_EQ(cmd->do_error(20, nullptr, nullptr), 1);
  // The base handling ends it with the error.
  EXPECT_EQ(cmd->getResponseState(), 20);
  cmd->release();
  P2P::Network::NodeSmartPt left;
  EXPECT_LT(nodes->getNode(uuid.c_str(), PEER, left), 0);
  EXPECT_EQ(nodes->getNodeSize(uuid.c_str()), 1u);
}
