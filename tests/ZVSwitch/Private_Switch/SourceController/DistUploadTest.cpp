// The upload part of a file source point over a seed file: "DR" lists
// served as "SD" in request order as they come, while the link's send
// queue stays below its mark, indexes not
// held reported with CmdFailedIndex, pushes on the first data link, the
// peer's pushed blocks stored in the link registry, and named metadata.
#include "Private_Switch/SourceController/DistUpload.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Switch/Cmd/CmdFailedIndex.h"
#include "Private_Switch/Ground/PackedIndex.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/DataLinkMessage.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/LogCapture.h"
#include "common/RecordingParts.h"
#include "common/SourcePointNode.h"
#include "common/TestLink.h"
#include "common/UnitFormat.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::LinkManager;
using P2P::Network::P2PLink;
using sw::DataLinkMessage;
using sw::FloodSourcePoint;
using zvtest::TestLink;

namespace {

// The same source id keys the source point, its links in the registry and the flow counters, so a
// test that used another id would find none of them.
const char kU[] = "5555555555555555555555555555555555555555";
const char kPeer[] = "55555555-5555-11ee-8000-0123456789ab";
// The link queue mark is derived from this step, and the expected piece sizes from it and LENGTH.
// LENGTH is 99 * 1024 + 500 = 101876 bytes, so pieces 0 to 98 are full and piece 99 has 500 bytes.
const uint32_t STEP = 1024;
// 100 pieces, the last one 500 bytes.
const uint64_t LENGTH = 99 * STEP + 500;
// The peer's own id for the first data link. Failure reports must carry this value and not the
// local link id, because the peer can only look up its own ids.
const unsigned int PEER_DATA_LINK = 7001;

// Piece indexes are byte positions counted from 1, not piece numbers: piece 0 starts at 1, piece 1
// at 1025 and the last one, piece 99, at 101377. Any other number inside the file, such as 5, is
// not a piece start.
uint64_t pieceStart(uint64_t n) { return n * STEP + 1; }

struct SentPiece {
  uint64_t index;
  uint32_t sequence;
  std::string bytes;
};

// What one CmdFailedIndex said: its fail type, the data link id packed with the list, and the
// indexes in packed order, so tests can compare the order as well as the content.
struct FailedReport {
  uint8_t kind;
  int64_t dataLink;
  std::vector<uint64_t> indexes;
};

// Under a test link: keeps what is sent through it and answers the queue
// length the test sets. Never deleted by its references.
class CaptureTransport : public P2P::Network::TransportLayer {
 public:
  unsigned short getTLType() override { return TYPE_TCP; }
  // The answer is what the test last set and does not grow as frames are captured. A link held one
  // below its mark therefore keeps taking pieces until its request queue is empty.
  unsigned int getMQCount() override { return queued.load(); }
  // Copies the bytes of the one block it is given and leaves the block itself alone. A refused
  // send records nothing, so a piece tried again later shows up in frames once.
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr*) override {
    if (refuse.load()) return -1;
    std::lock_guard<std::mutex> g(lock);
    frames.emplace_back(data->rd_ptr(), data->length());
    return 1;
  }
  // Keeps failed-index commands in decoded form; other commands count as sent and are forgotten.
  // The refuse switch is not looked at here, so it affects data blocks only.
  int sendData_tl(P2P::Network::Command* cmd, ACE_INET_Addr*) override {
    sw::CmdFailedIndex* failed = dynamic_cast<sw::CmdFailedIndex*>(cmd);
    if (failed == nullptr) return 1;
    FailedReport r;
    r.kind = failed->getFailType();
    ACE_Message_Block list;
    failed->getPISet(list);
    // The packed list holds the data link id besides the indexes: the call returns the id and
    // fills in r.indexes.
    r.dataLink = sw::unpackIndexList(list, r.indexes);
    std::lock_guard<std::mutex> g(lock);
    reports.push_back(r);
    return 1;
  }
  int close_tl() override { return 0; }
  int getLocalAddress_tl(ACE_INET_Addr&) override { return -1; }
  int getq_tl(ACE_Message_Block*&, ACE_Time_Value*) override { return -1; }
  int getRemoteAddress_tl(ACE_INET_Addr&) override { return -1; }
  unsigned int addref() override { return ++refs; }
  // Only counts down. The transports are members of the fixture, so reaching zero must not free
  // them.
  unsigned int release_ref() override { return --refs; }

  // The frames sent since the last call, named name ("" for all).
  std::vector<std::string> take(const std::string& name = "") {
    // The same lock covers the sending side, so frames may be captured on another thread while a
    // test takes them.
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out, keep;
    // Frames with another name go back into the queue in their old order. A test can thus take
    // "PP" first and still find the "LI" of the same tick afterwards.
    for (std::string& f : frames) (name.empty() || nameOf(f) == name ? out : keep).push_back(f);
    frames.swap(keep);
    return out;
  }
  std::vector<FailedReport> takeReports() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<FailedReport> out;
    out.swap(reports);
    return out;
  }
  // Reads the name of the frame's first node, or gives "" when nothing could be parsed or the node
  // has no name. Such a frame is returned only by a take without a name.
  static std::string nameOf(const std::string& frame) {
    ACE_Message_Block block(frame.data(), frame.size());
    // A block built over existing bytes starts with its write pointer at the beginning, so its
    // length is 0. Moving the pointer to the end is what makes the bytes visible to the parser.
    block.wr_ptr(frame.size());
    P2P::Network::XMLProtocolInput input(&block, -1);
    if (input.getNodeList().empty() || input.getNodeList().front()->isNoName()) return "";
    return input.getNodeList().front()->getName();
  }

  std::atomic<unsigned int> queued{0};
  // Data sends fail, as a transport whose own queue is full.
  std::atomic<bool> refuse{false};
  std::atomic<unsigned int> refs{1};
  std::mutex lock;
  std::vector<std::string> frames;
  std::vector<FailedReport> reports;
};

// Decodes "SD" frames in the order they were sent. A frame that does not parse fails the test but
// still adds an entry, so the count stays equal to the number of frames.
std::vector<SentPiece> pieces(const std::vector<std::string>& frames) {
  std::vector<SentPiece> out;
  for (const std::string& f : frames) {
    ACE_Message_Block block(f.data(), f.size());
    block.wr_ptr(f.size());
    P2P::Network::XMLProtocolInput input(&block, -1);
    DataLinkMessage::SendData sd;
    EXPECT_EQ(DataLinkMessage::parseSendData(input.getNodeList().begin(), input.getNodeList().end(), STEP, sd), 0);
    // The parsed piece is a pointer and a length, so the bytes are copied into a string here,
    // before the input and block of this round go away.
    out.push_back(SentPiece{sd.index, sd.sequence, std::string(sd.bytes, sd.length)});
  }
  return out;
}

struct LinkInfo {
  uint8_t role = 0;
  uint64_t firstIndex = 0;
  std::string set;
};

// The "LI" frame's block as the peer reads it; role 255 when it does not parse.
LinkInfo linkInfoOf(const std::string& frame) {
  LinkInfo out;
  // Stays in place on both early returns. A test that expects role 5 or 6 therefore fails on an
  // unreadable frame instead of comparing default values.
  out.role = 255;
  ACE_Message_Block block(frame.data(), frame.size());
  block.wr_ptr(frame.size());
  P2P::Network::XMLProtocolInput input(&block, -1);
  ACE_Message_Block body;
  if (DataLinkMessage::parseBlockMessage(input.getNodeList().begin(), input.getNodeList().end(), "LI", body) != 0)
    return out;
  uint8_t stepKB, gapA, gapB, free, role, dco, buffered, partners;
  uint64_t position;
  bool flagL;
  sw::TandemSet set;
  if (sw::SwitchController::parsePushedLinkInfo(body, stepKB, out.firstIndex, position, gapA, gapB, free, role, dco,
                                                flagL, buffered, partners, set) != 0)
    return out;
  out.role = role;
  out.set = sw::tandemSetToString(set, 1);
  return out;
}

// A seed's source point in role state role over a file of LENGTH bytes,
// with a command link and two data links bound for a peer.
class DistUploadTest : public ::testing::Test {
 protected:
  // The role state is fixed at construction because SetUp builds the role part from it. The
  // default of 5 pushes piece ranges, while 6 is the CDS seed.
  explicit DistUploadTest(int role = 5) : role_(role) {}

  // Builds from the bottom up: the switch and link managers, the source point with its parts, the
  // buffer over the real file, then the links. The links come last because the registry entry and
  // the binding need both the source point and the link identities.
  void SetUp() override {
    ASSERT_TRUE(node.switchUp);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(1), 1);
    TestLink::registerKinds();
    LinkManager::instance()->ini();
    data = zvtest::patternBytes(LENGTH, 5);
    file = node.dir.file("seed.bin");
    zvtest::writeFile(file, data);

    sp = new FloodSourcePoint(kU);
    sw::FloodSPParts parts;
    // A CDS seed's buffer would read slices; the file kind serves both roles here.
    buffer = new sw::DistFileBuffer(zvtest::fileSource(kU, LENGTH, STEP), 5, 0);
    parts.buffer.reset(buffer);
    // The parts own the buffer and the upload part from here on. The fixture keeps plain pointers
    // to them, which are good only while the source point lives.
    upload = new sw::DistUpload(sp, buffer);
    parts.upload.reset(upload);
    parts.role.reset(new sw::FloodSPRoleSwitch(role_, true, sp));
    stream = new SourceStream();
    stream->setSource(zvtest::fileSource(kU, LENGTH, STEP));
    parts.play.reset(new sw::FloodSPPlayBase(sp, stream, false));
    // Gives up the creator's reference. The fixture still uses the plain pointer in the metadata
    // test, which relies on the play part keeping the stream alive.
    stream->release();
    sp->adoptParts(parts);
    ASSERT_EQ(buffer->init(zv::platform::fromUtf8(file)), 0);
    sp->setState(FloodSourcePoint::STATE_RUNNING);
    ASSERT_EQ(sw::FloodSPManager::instance()->insertSP(sp), 0);

    cmd = link(cmdT);
    data1 = link(data1T);
    data2 = link(data2T);
    // Set before any request is made, since reports name the data link by this identity.
    data1->setPeerLinkIdentity(PEER_DATA_LINK);
    sw::ConnLinkManager* registry = sw::ConnLinkManager::instance();
    // The command link is registered first, then the data links under it. After that the relation
    // is bound, which is how handle_data finds the source point from a data link. data1 comes
    // first in both lists, and that makes it the link that carries the pushes.
    ASSERT_EQ(registry->addCmdLink(kU, sp, cmd->getIdentity(), kPeer, true, true, 1), 0);
    P2P::Network::NodeSmartPt peer;
    peer.setNode(new P2P::Network::NodeInformation(), false);
    peer.node()->setUUID(kPeer);
    ASSERT_EQ(registry->addDataLink(kU, {data1->getIdentity(), data2->getIdentity()}, cmd->getIdentity(), peer.node(), 1),
              0);
    ASSERT_EQ(sw::FloodLinkRelation::instance()->bindCmdDataLink(cmd->getIdentity(),
                                                                 {data1->getIdentity(), data2->getIdentity()}, kU, false),
              0);
  }
  void TearDown() override {
    // The limit belongs to a process-wide controller. A test that ended early with the limit set
    // would otherwise slow or block the uploads of the tests after it.
    sw::SwitchController::instance()->setUploadSpeedLimit(0);
    // Still null when SetUp gave up before creating the source point; TearDown runs in that case
    // too.
    if (sp != nullptr) {
      sp->stop();
      sw::FloodSPManager::instance()->releaseSP(kU, false);
    }
    for (TestLink* l : links_) {
      // The transport is detached first, so that letting go of the link cannot touch a transport
      // that belongs to the fixture. The links go before the manager that created them is shut
      // down.
      l->setTransportLayer(nullptr);
      l->release_ref();
    }
    LinkManager::instance()->fini();
    P2P::Network::CommandManager::instance()->fini();
    TestLink::unregisterKinds();
  }

  // Creates a TCP test link over the given transport. The link is remembered in links_, and
  // TearDown gives its reference back, so tests must not release it themselves.
  TestLink* link(CaptureTransport& transport) {
    std::vector<P2P::Network::Proto_Addr> rs(1);
    rs[0].setAddr("127.0.55.1:6666:6666");
    const ACE_INET_Addr peer(7000, "127.0.55.2", AF_INET);
    TestLink* l = static_cast<TestLink*>(LinkManager::instance()->createLink(rs, peer, P2PLink::LINK_TCP, 0, 0, nullptr));
    EXPECT_NE(l, nullptr);
    l->setPeerAddress(peer);
    l->setTransportLayer(&transport);
    links_.push_back(l);
    return l;
  }
  // A "DR" from the peer on a data link, through the link relation.
  int request(TestLink* on, uint32_t sequence, const std::vector<uint64_t>& indexes) {
    ACE_Message_Block* block = DataLinkMessage::wrapDataRequest(sequence, indexes);
    // A list that cannot be wrapped gives -9, which keeps it apart from the -1 of a request the
    // upload part turned down.
    if (block == nullptr) return -9;
    const int rc = sw::FloodLinkRelation::instance()->handle_data(block, on, nullptr);
    // The block is released here whatever the result, as handle_data leaves the caller's reference
    // in place.
    block->release();
    return rc;
  }
  int deliver(TestLink* on, const char* name, const ACE_Message_Block& body) {
    ACE_Message_Block* block = DataLinkMessage::wrapBlockMessage(name, body);
    const int rc = sw::FloodLinkRelation::instance()->handle_data(block, on, nullptr);
    block->release();
    return rc;
  }
  std::string pieceBytes(uint64_t index) {
    // The index counts from 1 and the string from 0, hence the minus one. For the last piece
    // LENGTH - 101377 + 1 = 500 is less than STEP, so the short tail is returned.
    return data.substr(static_cast<size_t>(index - 1), static_cast<size_t>(std::min<uint64_t>(STEP, LENGTH - index + 1)));
  }
  // The registry keeps a push record once the peer has told something.
  void peerReported() {
    // Only the position is given; the null arguments carry no value. One reported field is enough
    // for the registry to start its push record.
    const uint64_t position = 1;
    sw::ConnLinkManager::instance()->saveCmdLinkInfo(kU, cmd->getIdentity(), false, &position, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
  }

  const int role_;
  zvtest::SourcePointNode node;
  std::string data, file;
  FloodSourcePoint* sp = nullptr;  // the manager's reference
  sw::DistFileBuffer* buffer = nullptr;
  sw::DistUpload* upload = nullptr;
  SourceStream* stream = nullptr;
  CaptureTransport cmdT, data1T, data2T;
  TestLink* cmd = nullptr;
  TestLink* data1 = nullptr;
  TestLink* data2 = nullptr;

 private:
  std::vector<TestLink*> links_;
};

// The same fixture in role state 6, which pushes its ranges inside the link information and,
// unlike role 5, can be told to stop.
class DistUploadCdsSeedTest : public DistUploadTest {
 protected:
  DistUploadCdsSeedTest() : DistUploadTest(6) {}
};

TEST_F(DistUploadTest, HeldPiecesGoOutInRequestOrderAsTheyAreAsked) {
  std::vector<uint64_t> later, first;
  for (uint64_t n = 50; n < 100; ++n) later.push_back(pieceStart(n));
  for (uint64_t n = 0; n < 50; ++n) first.push_back(pieceStart(n));
  const ACE_Time_Value created = upload->getLastUploadTime();
  // Moves the clock by a full second before serving, so the last upload time must differ from the
  // creation time by at least one in whole seconds.
  zv::platform::advanceClock(1000);
  // Served on the thread that hands the request over, without a tick.
  ASSERT_EQ(request(data1, 5, later), 0);
  std::vector<SentPiece> sent = pieces(data1T.take("SD"));
  ASSERT_EQ(sent.size(), 50u);
  ASSERT_EQ(request(data1, 6, first), 0);
  std::vector<SentPiece> rest = pieces(data1T.take("SD"));
  sent.insert(sent.end(), rest.begin(), rest.end());
  ASSERT_EQ(sent.size(), 100u);
  uint64_t bytes = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    // The second half of the file is asked for first. Order by request and order by index
    // therefore give different results, and only the former passes.
    const uint64_t want = i < 50 ? later[i] : first[i - 50];
    EXPECT_EQ(sent[i].index, want) << i;
    EXPECT_EQ(sent[i].sequence, i < 50 ? 5u : 6u) << i;
    EXPECT_EQ(sent[i].bytes, pieceBytes(want)) << i;
    bytes += sent[i].bytes.size();
  }
  // The last piece is the short one; nothing went out on the other links.
  EXPECT_EQ(sent[49].bytes.size(), 500u);
  EXPECT_TRUE(data2T.take("SD").empty());
  EXPECT_TRUE(data1T.takeReports().empty() && cmdT.takeReports().empty());
  uint64_t in = 0, out = 0;
  ASSERT_EQ(sw::DataFlowManager::instance()->getSrcFlowBytes(kU, in, out), 0);
  // The flow counter takes piece bytes only, without the framing: all 100 pieces add up to 101876.
  EXPECT_EQ(out, bytes);
  EXPECT_GE(upload->getLastUploadTime().sec(), created.sec() + 1);
  // The requests were served as they came and left nothing queued, so a tick must not send a piece
  // a second time.
  upload->tick();
  EXPECT_TRUE(data1T.take("SD").empty());
}

TEST_F(DistUploadTest, IndexesNotHeldComeBackAsOneReportPerTickOnTheCommandLink) {
  // Held, not a piece start, held, then pieces beyond the file.
  std::vector<uint64_t> one = {pieceStart(0), 5, pieceStart(1)};
  std::vector<uint64_t> two;
  // With these 252 the first request has 255 indexes. Pieces from 100 on start at 102401, past the
  // last byte of the file at 101876.
  for (uint64_t n = 100; n < 100 + 252; ++n) one.push_back(pieceStart(n));
  for (uint64_t n = 400; n < 460; ++n) two.push_back(pieceStart(n));
  data1T.queued = upload->linkQueueMark();
  ASSERT_EQ(request(data1, 1, one), 0);
  ASSERT_EQ(request(data1, 2, two), 0);
  // The expected list is the stray 5, the 252 indexes beyond the file and the 60 of the second
  // request, 313 in all. One report takes 255, so the first one already holds two indexes of the
  // second request and the next one has the remaining 58.
  std::vector<uint64_t> missing(one.begin() + 3, one.end());
  missing.insert(missing.begin(), 5);
  missing.insert(missing.end(), two.begin(), two.end());

  // Both waited behind a full send queue; one tick serves them.
  upload->tick();
  // Indexes are looked up when a request is served and not when it is queued, so a paused link
  // reports nothing yet.
  EXPECT_TRUE(cmdT.takeReports().empty());
  data1T.queued = 0;
  upload->tick();
  std::vector<SentPiece> sent = pieces(data1T.take("SD"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].index, pieceStart(0));
  EXPECT_EQ(sent[1].index, pieceStart(1));
  std::vector<FailedReport> reports = cmdT.takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, 0);
  // The report goes out on the command link, so the data link it is about has to be named in it,
  // by the peer's id.
  EXPECT_EQ(reports[0].dataLink, PEER_DATA_LINK);
  EXPECT_EQ(reports[0].indexes, std::vector<uint64_t>(missing.begin(), missing.begin() + 255));

  upload->tick();
  reports = cmdT.takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].dataLink, PEER_DATA_LINK);
  EXPECT_EQ(reports[0].indexes, std::vector<uint64_t>(missing.begin() + 255, missing.end()));
  upload->tick();
  EXPECT_TRUE(cmdT.takeReports().empty());
  EXPECT_TRUE(data1T.takeReports().empty());
}

TEST_F(DistUploadTest, AFullSendQueuePausesTheLinkUntilItFallsBelowItsMark) {
  const unsigned int mark = upload->linkQueueMark();
  // The mark holds MAX_LINK_BYTES of this step's pieces.
  EXPECT_EQ(mark, sw::DistUpload::MAX_LINK_BYTES / (DataLinkMessage::sendDataSize(STEP) + 1));
  // A queue exactly at the mark already counts as full; one frame fewer is enough to go on, as the
  // step with mark - 1 shows.
  data1T.queued = mark;
  ASSERT_EQ(request(data1, 1, {pieceStart(0), pieceStart(1)}), 0);
  ASSERT_EQ(request(data2, 1, {pieceStart(2)}), 0);
  upload->tick();
  EXPECT_TRUE(data1T.take("SD").empty());
  EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), 2u);
  // The other link is not held up by it.
  EXPECT_EQ(pieces(data2T.take("SD")).size(), 1u);
  // Below the mark: the next request is served together with those waiting.
  data1T.queued = mark - 1;
  ASSERT_EQ(request(data1, 2, {pieceStart(3)}), 0);
  std::vector<SentPiece> sent = pieces(data1T.take("SD"));
  // The two waiting pieces and the new one go out in a single call, oldest first.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].index, pieceStart(0));
  EXPECT_EQ(sent[2].index, pieceStart(3));
  // The tick serves what waits too.
  data1T.queued = mark;
  ASSERT_EQ(request(data1, 3, {pieceStart(4)}), 0);
  data1T.queued = 0;
  upload->tick();
  EXPECT_EQ(pieces(data1T.take("SD")).size(), 1u);
}

// A transport that refuses a piece (its own queue full) loses nothing: the
// request stays first and goes out once the transport takes data again.
TEST_F(DistUploadTest, APieceTheTransportRefusesStaysQueued) {
  // Here the queue count is 0, so the link looks free and the piece is really tried. The refusal
  // comes from the send itself, which is a different path from the pause at the mark.
  data1T.refuse = true;
  ASSERT_EQ(request(data1, 1, {pieceStart(0), pieceStart(1)}), 0);
  EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), 2u);
  upload->tick();
  EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), 2u);
  data1T.refuse = false;
  upload->tick();
  std::vector<SentPiece> sent = pieces(data1T.take("SD"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].index, pieceStart(0));
  EXPECT_EQ(sent[1].index, pieceStart(1));
  // A refused piece is still held, so it must not be reported to the peer as missing.
  EXPECT_TRUE(cmdT.takeReports().empty());
}

TEST_F(DistUploadTest, AQueueHoldsAtMostMaxQueuedIndexesPerLink) {
  data1T.queued = upload->linkQueueMark();
  data2T.queued = upload->linkQueueMark();
  std::vector<uint64_t> list;
  // Most likely more pieces than are held, and the same list is sent over and over. The queue
  // counts indexes as they arrive, without looking them up or dropping repeats.
  for (uint64_t n = 0; n < DataLinkMessage::MAX_REQUEST_INDEXES; ++n) list.push_back(pieceStart(n));
  const size_t fits = sw::DistUpload::MAX_QUEUED / list.size();
  for (size_t i = 0; i < fits; ++i) ASSERT_EQ(request(data1, static_cast<uint32_t>(i), list), 0) << i;
  EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), fits * list.size());
  // The request that overflows is cut at the bound.
  EXPECT_EQ(request(data1, 999, list), -1);
  EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), sw::DistUpload::MAX_QUEUED);
  // Each link has its own queue.
  EXPECT_EQ(request(data2, 5, list), 0);
  EXPECT_EQ(upload->getQueuedCount(data2->getIdentity()), list.size());
}

TEST_F(DistUploadTest, NothingIsServedWhileTheUploadLimitHolds) {
  sw::SwitchController* controller = sw::SwitchController::instance();
  controller->setUploadSpeedLimit(1);
  bool checked = false;
  bool asked = false;
  // The limit counts per second: a tick that fell into the next second proves nothing.
  for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
    const uint32_t second = static_cast<uint32_t>(zv::platform::wallClock().sec());
    // Books ten bytes against a limit of one for this second, so the allowance is used up before
    // the request arrives.
    controller->addSentBytes(second, 10);
    if (!asked) {
      ASSERT_EQ(request(data1, 1, {pieceStart(0)}), 0);
      asked = true;
    }
    upload->tick();
    // If the second changed meanwhile, the allowance was fresh and the piece may have gone out. In
    // that case it is asked for again on the next attempt. If it did not go out it is still
    // queued, and asking again would make the count 2.
    if (static_cast<uint32_t>(zv::platform::wallClock().sec()) != second) {
      if (!data1T.take("SD").empty()) asked = false;
      continue;
    }
    checked = true;
    EXPECT_TRUE(data1T.take("SD").empty());
    EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), 1u);
  }
  ASSERT_TRUE(checked);
  controller->setUploadSpeedLimit(0);
  upload->tick();
  EXPECT_EQ(pieces(data1T.take("SD")).size(), 1u);
}

TEST_F(DistUploadTest, MalformedRequestsAndRequestsAfterStopAreDropped) {
  ACE_Message_Block* junk = zvtest::dataLinkMessage("DR", 3);
  EXPECT_EQ(sw::FloodLinkRelation::instance()->handle_data(junk, data1, nullptr), -1);
  // handle_data does not consume the message even when it rejects it.
  junk->release();
  ACE_Message_Block empty;
  // An empty body makes the message itself unreadable and gives -1. A body that is there but
  // cannot be decoded is answered with 0, as the test of the peer's pushed blocks shows.
  EXPECT_EQ(deliver(data1, "PP", empty), -1);
  EXPECT_EQ(deliver(data1, "LI", empty), -1);
  EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), 0u);
  data1T.queued = upload->linkQueueMark();
  ASSERT_EQ(request(data1, 1, {pieceStart(0)}), 0);
  upload->stop();
  data1T.queued = 0;
  EXPECT_EQ(request(data1, 1, {pieceStart(0)}), -1);
  upload->tick();
  // Takes frames of any name: after a stop neither the piece queued before it nor a push may go
  // out.
  EXPECT_TRUE(data1T.take().empty());
}

TEST_F(DistUploadTest, ARemovedCommandLinkTakesItsQueuesAlong) {
  data1T.queued = upload->linkQueueMark();
  data2T.queued = upload->linkQueueMark();
  ASSERT_EQ(request(data1, 1, {pieceStart(0)}), 0);
  ASSERT_EQ(request(data2, 1, {pieceStart(1)}), 0);
  // The data links are still bound and are not named here. The queues are found through the
  // command link they belong to, so both empty at once.
  upload->onCmdLinkRemoved(cmd->getIdentity());
  EXPECT_EQ(upload->getQueuedCount(data1->getIdentity()), 0u);
  EXPECT_EQ(upload->getQueuedCount(data2->getIdentity()), 0u);
  data1T.queued = 0;
  data2T.queued = 0;
  upload->tick();
  EXPECT_TRUE(data1T.take("SD").empty());
}

// Every PUSH_PI_MS: in a swarm the whole download takes a second or two,
// and what a peer holds must reach the others within it. (This test waited
// 1100 ms for the next push when the period was a second.)
TEST_F(DistUploadTest, HeldRangesArePushedEveryPushPeriodOnTheFirstDataLink) {
  // Before the peer has told anything, the registry keeps no push record.
  upload->tick();
  EXPECT_TRUE(data1T.take("PP").empty());
  // Without this the registry has no push record for the link, and ticks would go on sending no
  // ranges.
  peerReported();
  upload->tick();
  std::vector<std::string> pushed = data1T.take("PP");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(data2T.take("PP").empty());
  {
    ACE_Message_Block frame(pushed[0].data(), pushed[0].size());
    frame.wr_ptr(pushed[0].size());
    P2P::Network::XMLProtocolInput input(&frame, -1);
    ACE_Message_Block body;
    ASSERT_EQ(DataLinkMessage::parseBlockMessage(input.getNodeList().begin(), input.getNodeList().end(), "PP", body), 0);
    sw::TandemSet set;
    bool m = false, p = false;
    uint8_t f, role, v1, v2, v3, v4, g1, g2;
    uint64_t firstIndex, position, lastEnd;
    ASSERT_EQ(sw::SwitchController::parsePeerPushedPI(1, set, body, nullptr, m, p, f, role, v1, v2, v3, v4, firstIndex,
                                                      position, lastEnd, g1, g2),
              1);
    sw::TandemSet held;
    buffer->getSavedPI(held);
    EXPECT_EQ(sw::tandemSetToString(set, 1), sw::tandemSetToString(held, 1));
    EXPECT_EQ(role, 5);
  }
  // The clock has not moved since the last push, so a second tick in the same period must stay
  // silent.
  upload->tick();
  EXPECT_TRUE(data1T.take("PP").empty());
  zv::platform::advanceClock(sw::DistUpload::PUSH_PI_MS);
  upload->tick();
  EXPECT_EQ(data1T.take("PP").size(), 1u);
  // Outside role state 6 a stop of the pushes is not taken.
  upload->stopInfoPush(cmd->getIdentity());
  EXPECT_FALSE(upload->isInfoPushStopped(cmd->getIdentity()));
  zv::platform::advanceClock(1100);
  upload->tick();
  EXPECT_EQ(data1T.take("PP").size(), 1u);
}

TEST_F(DistUploadTest, LinkInformationGoesOutEveryTenSecondsOnTheFirstDataLink) {
  // The first tick sends link information at once, and unlike the piece ranges it does not wait
  // for the peer to report something.
  upload->tick();
  std::vector<std::string> frames = data1T.take("LI");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(data2T.take("LI").empty());
  const LinkInfo info = linkInfoOf(frames[0]);
  EXPECT_EQ(info.role, 5);
  EXPECT_EQ(info.firstIndex, 1u);
  // Only a CDS seed puts its ranges in.
  EXPECT_EQ(info.set, "");
  zv::platform::advanceClock(9000);
  upload->tick();
  EXPECT_TRUE(data1T.take("LI").empty());
  // 9000 and 1100 make 10100 ms since the first one, just past the ten seconds.
  zv::platform::advanceClock(1100);
  upload->tick();
  EXPECT_EQ(data1T.take("LI").size(), 1u);
}

TEST_F(DistUploadCdsSeedTest, ASeedWithItsDataFileStopsPushingOnRequest) {
  // Gives the link a push record, so that the missing "PP" below is due to the role and not to a
  // missing record.
  peerReported();
  upload->tick();
  // A role-6 seed pushes no piece ranges; its link information carries them.
  EXPECT_TRUE(data1T.take("PP").empty());
  std::vector<std::string> frames = data1T.take("LI");
  ASSERT_EQ(frames.size(), 1u);
  sw::TandemSet held;
  buffer->getSavedPI(held);
  EXPECT_EQ(linkInfoOf(frames[0]).role, 6);
  EXPECT_EQ(linkInfoOf(frames[0]).set, sw::tandemSetToString(held, 1));
  EXPECT_FALSE(upload->isInfoPushStopped(cmd->getIdentity()));
  upload->stopInfoPush(cmd->getIdentity());
  EXPECT_TRUE(upload->isInfoPushStopped(cmd->getIdentity()));
  // Link information would be due after 10100 ms, so the silence comes from the stop and not from
  // the timer.
  zv::platform::advanceClock(10100);
  upload->tick();
  EXPECT_TRUE(data1T.take().empty());
  // A command link that comes again starts afresh.
  upload->onCmdLinkRemoved(cmd->getIdentity());
  EXPECT_FALSE(upload->isInfoPushStopped(cmd->getIdentity()));
  upload->tick();
  EXPECT_EQ(data1T.take("LI").size(), 1u);
}

TEST_F(DistUploadCdsSeedTest, WithoutItsDataFileTheSeedKeepsPushing) {
  // The stop is judged when it arrives. With the file's name gone it is not taken, and the seed
  // goes on pushing.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  upload->stopInfoPush(cmd->getIdentity());
  EXPECT_FALSE(upload->isInfoPushStopped(cmd->getIdentity()));
}

TEST_F(DistUploadTest, ThePeersPushedBlocksReachTheLinkRegistry) {
  const uint32_t link = cmd->getIdentity();
  sw::TandemSet current = {{pieceStart(0), pieceStart(9)}, {pieceStart(20), pieceStart(29)}};
  sw::TandemSet lastPushed;
  ACE_Message_Block pp;
  sw::SwitchController::wrapPIToPush(false, false, 1, false, 3, 4, 10, 0, 0, 0, pieceStart(5), 0, 0, 0, current,
                                     lastPushed, pp);
  // Arrives on the second data link, but the registry files it under the command link, so it makes
  // no difference which data link carried it.
  EXPECT_EQ(deliver(data2, "PP", pp), 0);
  sw::TandemSet stored;
  uint64_t position = 0;
  ASSERT_EQ(sw::ConnLinkManager::instance()->getPeerPIInfo(kU, link, &position, nullptr, nullptr, &stored, nullptr,
                                                           nullptr),
            0);
  EXPECT_EQ(sw::tandemSetToString(stored, 1), sw::tandemSetToString(current, 1));
  EXPECT_EQ(position, pieceStart(5));

  sw::TandemSet none;
  ACE_Message_Block li;
  sw::SwitchController::wrapLinkInfoToPush(1, pieceStart(0), pieceStart(40), 0, 0, 3, 4, 0, false, 0, 0, STEP, none,
                                           li);
  EXPECT_EQ(deliver(data1, "LI", li), 0);
  ASSERT_EQ(sw::ConnLinkManager::instance()->getPeerPIInfo(kU, link, &position, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr),
            0);
  // Link information updates the same position field as pushed ranges: it was 5121 from the "PP"
  // and is now 40961.
  EXPECT_EQ(position, pieceStart(40));
  // A block that does not parse changes nothing, and the message still counts as read.
  ACE_Message_Block bad(4);
  bad.copy("\x07\x01\x02\x03", 4);
  EXPECT_EQ(deliver(data1, "PP", bad), 0);
  ASSERT_EQ(sw::ConnLinkManager::instance()->getPeerPIInfo(kU, link, &position, nullptr, nullptr, &stored, nullptr,
                                                           nullptr),
            0);
  EXPECT_EQ(position, pieceStart(40));
}

TEST_F(DistUploadTest, NamedMetadataGoesOutOnePartAMessage) {
  // Random bytes stay large when compressed: three stored parts.
  MetaData raw;
  const std::string bytes = zvtest::patternBytes(10000, 55);
  ACE_Message_Block* block = new ACE_Message_Block(bytes.size());
  block->copy(bytes.data(), bytes.size());
  raw.setMetaData(block);
  // Drops the test's own reference; the metadata object has to hold the block from here on.
  block->release();
  raw.setPropertyName("RAWMETA");
  stream->setMetaData({raw});
  stream->setMetaReady(true);
  std::vector<std::string> names;
  stream->getDivedMetaPrpName(names);
  // Parts are at most 4096 bytes long, so 10000 bytes need three, and the middle one is full.
  ASSERT_EQ(names, (std::vector<std::string>{"RAWMETA#1", "RAWMETA#2", "RAWMETA#3"}));

  // The id is a command link here, so the part goes out on its first data link. The result counts
  // the parts sent: INDX1 is not in the stream and is passed over.
  EXPECT_EQ(upload->pushMetaData(cmd->getIdentity(), {"RAWMETA#2", "INDX1"}, false), 1);
  std::vector<std::string> frames = data1T.take("MD");
  ASSERT_EQ(frames.size(), 1u);
  ACE_Message_Block frame(frames[0].data(), frames[0].size());
  frame.wr_ptr(frames[0].size());
  P2P::Network::XMLProtocolInput input(&frame, -1);
  DataLinkMessage::MetaPart part;
  ASSERT_EQ(DataLinkMessage::parseMetaData(input.getNodeList().begin(), input.getNodeList().end(), part), 0);
  EXPECT_EQ(part.name, "RAWMETA#2");
  EXPECT_EQ(part.length, 4096u);
  EXPECT_EQ(part.parts, 3);
  // Asked on a data link, the parts go out on it.
  EXPECT_EQ(upload->pushMetaData(data2->getIdentity(), {"RAWMETA#1", "RAWMETA#3"}, true), 2);
  EXPECT_EQ(data2T.take("MD").size(), 2u);
}

// Goes through the manager's own creation path, where the step is checked before a source point is
// registered. 102375 is the largest step accepted, one byte more is refused, and the refusal names
// the step in the log.
TEST(DistUploadStep, ASourceWhosePieceCannotFitOneDataFrameIsRefused) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp);
  struct Case {
    uint32_t step;
    bool built;
  } cases[] = {{102375, true}, {102376, false}, {1048576, false}};
  for (const Case& c : cases) {
    sw::FloodSPConfig config;
    config.uuid = kU;
    config.source = zvtest::fileSource(kU, 4 * static_cast<uint64_t>(c.step), c.step);
    config.step = c.step;
    sw::FloodSPSmartPt handle;
    // A new capture for each case, so a message from an earlier step cannot be mistaken for this
    // one's.
    zvtest::LogCapture log;
    const int created = sw::FloodSPManager::instance()->createSPInternal(config, handle);
    EXPECT_EQ(created == 0, c.built) << c.step;
    EXPECT_EQ(log.text().find("piece step " + std::to_string(c.step)) != std::string::npos, !c.built)
        << c.step << log.text();
    if (created == 0) {
      handle->stop();
      // The handle's reference is dropped before the manager lets go of the source point, so the
      // id is free again for the next case.
      handle.reset(nullptr);
      sw::FloodSPManager::instance()->releaseSP(kU, false);
    }
    EXPECT_FALSE(sw::FloodSPManager::instance()->isSPExisted(kU)) << c.step;
  }
}

}  // namespace
