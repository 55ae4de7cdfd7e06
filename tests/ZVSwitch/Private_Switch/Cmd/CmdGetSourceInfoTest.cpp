// A source's descriptor asked of a root server or a peer (CmdGetSourceInfo):
// the answering node's store, and what the requester keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/CmdGetSourceInfo.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/Configuration.h"

#include "common/LogCapture.h"
#include "common/SeamRdcList.h"
#include "common/SentCommands.h"
#include "common/ServerRoles.h"
#include "common/SourcePointNode.h"
#include "common/StubTransport.h"
#include "common/UnsetAnswerField.h"
#include "common/TestUtil.h"

using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::Source;
using P2P::Switch::CmdGetSourceInfo;
namespace roles = P2P::NetServer::testing;

namespace {

// This id has 40 characters and kLive has 36; the file naming tested below depends on that
// difference.
const char kFile[] = "0123456789abcdef0123456789abcdef01234567";
const char kLive[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

P2P::Network::Proto_Addr addrOf(const char* text) {
  P2P::Network::Proto_Addr a;
  a.setAddr(text);
  return a;
}
// The root server a portal asked.
const P2P::Network::Proto_Addr kServer = addrOf("127.0.50.52:5102:5103");

// A media file of kFile (no "tallpack" attribute), named name.
Source mediaFile(const wchar_t* name, bool encrypted) {
  Source source = zvtest::fileSource(kFile, 65536, 16384);
  source.setFileName(name, true);
  source.setBEncry(encrypted);
  source.setOK();
  return source;
}

// Plays both ends of the command in one process. handle() is the answering node: it runs
// do_request over a stub link and reads back what was sent, while the requester tests call
// do_response and do_error themselves. The controller is a singleton, so a test creates its
// SourcePointNode first and then adds the server roles, sources or web store it needs.
class CmdGetSourceInfoTest : public ::testing::Test {
 protected:
  // The web tables live outside the fixture, so they are cleared here to keep one test's sources
  // from reaching the next.
  void TearDown() override {
    roles::clearWebTables();
  }
  P2P::Switch::SwitchController* controller() { return P2P::Switch::SwitchController::instance(); }

  // A request for uuid handled here: its result, and the one answer's error
  // code or Source.
  struct Handled {
    int rc = 0;
    // Check this before trusting errorCode 0, which is also what remains when nothing was sent.
    size_t sends = 0;
    unsigned errorCode = 0;  // 0: no error answer
    Source source;
    std::string log;
  };
  // Runs do_request on a fresh request and unpacks the one recorded answer. With none or several,
  // only rc, sends and log are filled in, so a silent handler leaves errorCode 0 and a default
  // Source. An error answer has to carry type 20 and gives its code; a CmdGetSourceInfo answer
  // gives its Source.
  Handled handle(const char* uuid) {
    CmdGetSourceInfo* cmd = new CmdGetSourceInfo();
    cmd->setSourceUUID(uuid);
    cmd->setRequestID(31);
    zvtest::StubTransport link(P2P::Network::TransportLayer::TYPE_UDP);
    zvtest::SentCommands sent(link);
    ACE_INET_Addr from(5101, "127.0.50.51", AF_INET);
    Handled h;
    {
      // The inner block limits the capture to the do_request call, and the text is taken out
      // before the capture ends.
      zvtest::LogCapture log;
      h.rc = cmd->do_request(&link, &from);
      h.log = log.text();
    }
    cmd->release();
    h.sends = sent.size();
    if (h.sends != 1) return h;
    if (auto* err = sent.as<P2P::Network::CmdResponseError>(0)) {
      EXPECT_EQ(err->getErrorType(), 20);
      h.errorCode = err->getErrorCode();
    } else if (auto* answer = sent.as<CmdGetSourceInfo>(0)) {
      EXPECT_EQ(answer->getSource(h.source), 0);
    }
    return h;
  }
  // Turns this root server's store into the web store (source mode 1).
  void webStore() {
    // The settings go into the configuration heap before initParameter() and initPersistence()
    // run, so that these pick them up. The closing check for kind 2 shows that the store really
    // changed; otherwise a test could run against the former one unnoticed.
    ACE_Configuration_Heap* heap = P2P::System::Configuration::instance()->getConfigHeap();
    ACE_Configuration_Section_Key k;
    ASSERT_EQ(heap->open_section(heap->root_section(), "Switch", 1, k), 0);
    heap->set_integer_value(k, "MODEOFSOURCE", 1);
    heap->set_string_value(k, "SourceURL", ACE_TString("http://127.0.50.59/get"));
    heap->set_string_value(k, "SaveSourceURL", ACE_TString("http://127.0.50.59/save"));
    ASSERT_EQ(controller()->initParameter(), 1);
    ASSERT_GE(controller()->initPersistence(), 0);
    ASSERT_EQ(controller()->getPersistenceKind(), 2);
  }
};

}  // namespace

// The one do_request test that does not call giveServerRoles(): the request ends in 3296, where
// the same kind of node with roles but without the source gives 126.
TEST_F(CmdGetSourceInfoTest, WithoutServerRolesAnswers3296) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp);
  EXPECT_EQ(handle(kFile).errorCode, 3296u);
}

// Off a root server only a source held here is answered.
TEST_F(CmdGetSourceInfoTest, APeerAnswersOnlyASourceItHolds) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp);
  zvtest::giveServerRoles();
  // A refusal still counts as a handled request, so rc is 1 although the answer is an error.
  Handled h = handle(kFile);
  EXPECT_EQ(h.rc, 1);
  EXPECT_EQ(h.errorCode, 126u);

  // Only the store changes between the two requests, so the different answer is due to
  // addSource().
  Source held = mediaFile(L"clip.mp4", false);
  ASSERT_GE(controller()->addSource(&held), 0);
  h = handle(kFile);
  ASSERT_EQ(h.sends, 1u);
  EXPECT_EQ(h.errorCode, 0u);
  EXPECT_EQ(h.source.getUUID(), kFile);
  EXPECT_EQ(h.source.getFileName(), L"clip.mp4");
}

// An answer left with an unset field is not sent: the requester gets the
// error (20, 10) at once instead of waiting out its retries.
TEST_F(CmdGetSourceInfoTest, AnAnswerThatDoesNotEncodeIsAnsweredWithError10) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp);
  zvtest::giveServerRoles();
  Source held = mediaFile(L"clip.mp4", false);
  ASSERT_GE(controller()->addSource(&held), 0);
  // The source is held, so without this object the answer would go out as in the test above. With
  // it, rc is -1 and yet one command is sent: the error that takes the answer's place.
  zvtest::UnsetAnswerField unset;
  Handled h = handle(kFile);
  EXPECT_EQ(h.rc, -1);
  ASSERT_EQ(h.sends, 1u);
  EXPECT_EQ(h.errorCode, 10u);
  EXPECT_NE(h.log.find(zvtest::unsetAnswerLog(102)), std::string::npos) << h.log;
}

// The file name an encrypted media file of a 40-character id goes out under.
TEST_F(CmdGetSourceInfoTest, AnEncryptedMediaFileGoesOutUnderItsZvmNameOnce) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp);
  zvtest::giveServerRoles();
  struct Case {
    const char* name;
    Source source;
    const wchar_t* answered;
  };
  Source package = mediaFile(L"pack.bin", true);
  package.setAttrEx("tallpack", "1");
  Source live = zvtest::liveSource(kLive);
  live.setFileName(L"live.ts", true);
  live.setBEncry(true);
  // The suffix is added when four things hold: the source is encrypted, its id has 40 characters,
  // it has no tallpack attribute, and its name does not already end in .zvm. The first row meets
  // them all, so clip.mp4 becomes clip.mp4.zvm; each later row breaks one and keeps its name.
  const Case cases[] = {
      {"encrypted media file", mediaFile(L"clip.mp4", true), L"clip.mp4.zvm"},
      {"already an encrypted media name", mediaFile(L"clip.zvm", true), L"clip.zvm"},
      {"not encrypted", mediaFile(L"clip.mp4", false), L"clip.mp4"},
      {"a package is not for media play", package, L"pack.bin"},
      {"a live channel's id has 36 characters", live, L"live.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so a copy goes to addSource(). Four rows share kFile, so each add has to
    // replace what the row before stored, or the wrong name would be answered.
    Source stored = c.source;
    ASSERT_GE(controller()->addSource(&stored), 0);
    const Handled h = handle(stored.getUUID().c_str());
    ASSERT_EQ(h.errorCode, 0u);
    EXPECT_EQ(h.source.getFileName(), c.answered);
    // Asked again: the stored name was not changed.
    EXPECT_EQ(handle(stored.getUUID().c_str()).source.getFileName(), c.answered);
  }
}

// A missing source is final here and gets an error, unlike a lookup still under way, which sends
// nothing. The code also differs from the 126 of a node that is not a root server.
TEST_F(CmdGetSourceInfoTest, ARootServerWithoutTheSourceLogsAndAnswers3263) {
  zvtest::SourcePointNode node(NodeInformation::TYPE_RS);
  ASSERT_TRUE(node.switchUp);
  zvtest::giveServerRoles();
  const Handled h = handle(kFile);
  EXPECT_EQ(h.errorCode, 3263u);
  EXPECT_NE(h.log.find(std::string("failed to get src, re:-1, uuid:") + kFile), std::string::npos) << h.log;
}

// A root server whose web store still fetches the source does not answer;
// once fetched it does.
TEST_F(CmdGetSourceInfoTest, ARootServerStillLookingGivesNoAnswer) {
  zvtest::SourcePointNode node(NodeInformation::TYPE_RS);
  ASSERT_TRUE(node.switchUp);
  zvtest::giveServerRoles();
  webStore();
  Source web = zvtest::liveSource(kLive, L"http://127.0.50.59/live");
  roles::setWebSource(kLive, &web);
  // The hold is set before the first request, so the fetch cannot complete ahead of the checks. rc
  // is -1 here too, as for an answer that does not encode, but sends is 0 instead of 1.
  roles::holdWebFetches(true);
  Handled h = handle(kLive);
  EXPECT_EQ(h.rc, -1);
  EXPECT_EQ(h.sends, 0u);
  roles::holdWebFetches(false);
  // Lifting the hold does not mean the fetch is done. Waiting until no lookup is pending keeps the
  // second request from meeting the unfinished state again and going unanswered.
  ASSERT_TRUE(zvtest::waitFor([this] { return controller()->getPendingLookupCount() == 0; }));
  h = handle(kLive);
  ASSERT_EQ(h.sends, 1u);
  EXPECT_EQ(h.errorCode, 0u);
  EXPECT_EQ(std::wstring(h.source.getURL()), L"http://127.0.50.59/live");
}

// The requester: the answer's Source is stored under the asked uuid; on a
// portal the answering server counts as answering.
TEST_F(CmdGetSourceInfoTest, TheRequesterStoresTheAnsweredSource) {
  zvtest::SourcePointNode node(NodeInformation::TYPE_PORTAL);
  ASSERT_TRUE(node.switchUp);
  zvtest::SeamRdcList rdc(kFile, {kServer});
  ACE_INET_Addr from = kServer.getUDPAddr();
  // The server is set aside first, so the one answering entry at the end shows that do_response()
  // brought it back.
  rdc.list.saveTimeoutPeer(P2P::Network::TransportLayer::TYPE_UDP, from);

  CmdGetSourceInfo* cmd = new CmdGetSourceInfo();
  cmd->setSourceUUID(kFile);
  CmdGetSourceInfo* answer = new CmdGetSourceInfo();
  answer->setType(Command::TYPE_RESPONSE);
  Source sent = mediaFile(L"clip.mp4", false);
  // What the server calls it is not what it is filed under here.
  sent.setUUID("ffffffffffffffffffffffffffffffffffffffff");
  answer->setSource(&sent);
  EXPECT_FALSE(controller()->isSourceInLocal(kFile));
  EXPECT_EQ(cmd->do_response(answer, nullptr, &from), 1);
  EXPECT_EQ(cmd->getResponseState(), 2);
  EXPECT_TRUE(controller()->isSourceInLocal(kFile));
  EXPECT_EQ(rdc.answering().size(), 1u);
  answer->release();
  cmd->release();
}

// The three rows share one outcome: do_response() returns -1, the state becomes 3 and nothing is
// stored. The time-out takes another path, do_error(), and is checked after the loop.
TEST_F(CmdGetSourceInfoTest, RequesterFailuresAndTheTimeOut) {
  zvtest::SourcePointNode node(NodeInformation::TYPE_PORTAL);
  ASSERT_TRUE(node.switchUp);
  zvtest::SeamRdcList rdc(kFile, {kServer});
  ACE_INET_Addr from = kServer.getUDPAddr();

  struct Case {
    const char* name;
    int answerKind;  // 0 our class without a Source, 1 an error 20/126, 2 nothing
    const char* text;
  } cases[] = {
      {"no Source in the answer", 0, nullptr},
      {"error answer", 1, "failed to get src for 0123456789abcdef0123456789abcdef01234567, error:126"},
      {"no answer", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmdGetSourceInfo* cmd = new CmdGetSourceInfo();
    cmd->setSourceUUID(kFile);
    // Stays null for kind 2, so do_response() has to accept a null answer and the release below is
    // guarded.
    Command* answer = nullptr;
    if (c.answerKind == 0) {
      answer = new CmdGetSourceInfo();
      answer->setType(Command::TYPE_RESPONSE);
    } else if (c.answerKind == 1) {
      auto* err = new P2P::Network::CmdResponseError();
      err->setErrorType(20);
      err->setErrorCode(126);
      answer = err;
    }
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_response(answer, nullptr, &from), -1);
    EXPECT_EQ(cmd->getResponseState(), 3);
    // The number expected in the log is the answer's error code, 126, not its type, 20.
    if (c.text != nullptr) EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    EXPECT_FALSE(controller()->isSourceInLocal(kFile));
    if (answer != nullptr) answer->release();
    cmd->release();
  }

  CmdGetSourceInfo* cmd = new CmdGetSourceInfo();
  cmd->setSourceUUID(kFile);
  // do_error() is passed no address, so the server it logs and sets aside has to come from the
  // command itself.
  cmd->setInetAddr(from);
  zvtest::LogCapture log;
  cmd->do_error(121, nullptr, nullptr);
  EXPECT_NE(cmd->getResponseState(), 0) << "a waiting lookup sees it ended";
  EXPECT_NE(log.text().find(std::string("Failed to get source info from:127.0.50.52:5103 for:") + kFile),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(rdc.answering().empty()) << "the timed-out server is set aside";
  cmd->release();
}
