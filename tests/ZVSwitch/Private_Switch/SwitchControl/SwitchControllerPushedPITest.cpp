// The pushed piece-index block, the link-information block and the
// piece-index set block: golden bytes from Python's struct, round trips on
// 1-based piece starts, the incremental push and the reader's merge.
#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <string>
#include <vector>

#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using sw::PIChangedInfo;
using sw::SwitchController;

namespace {

const uint32_t S = 2048;
const uint8_t STEP_KB = 2;

// Piece k's start, and the inclusive range of pieces first..last.
uint64_t p(uint64_t k) { return 1 + k * S; }
IndexTandem r(uint64_t first, uint64_t last) { return IndexTandem(p(first), p(last)); }

// The bytes a Python expression gives; S and p() mean the same there.
std::string python(const std::string& expr) {
  std::string out;
  int rc = zvtest::runProgram("/usr/bin/python3",
                              {"-c", "import struct,sys\nS=2048\np=lambda k:1+k*S\nsys.stdout.write((" + expr +
                                         ").hex())"},
                              &out);
  EXPECT_EQ(rc, 0) << out;
  return zvtest::unhex(out);
}

std::string bytesOf(const ACE_Message_Block& block) { return std::string(block.rd_ptr(), block.length()); }

// A block of exactly these bytes, so that a read past them is caught.
class Exact {
 public:
  explicit Exact(const std::string& bytes) : block_(bytes.size()) { block_.copy(bytes.data(), bytes.size()); }
  ACE_Message_Block& block() { return block_; }
  size_t readSoFar() const { return static_cast<size_t>(block_.rd_ptr() - block_.base()); }

 private:
  ACE_Message_Block block_;
};

struct Push {
  bool m = false, portal = false;
  uint8_t stepKB = STEP_KB, f = 0, role = 4, v1 = 0, v2 = 0, v3 = 0, v4 = 0, g1 = 0, g2 = 0;
  uint64_t position = 0, peerPosition = 0;
};

std::string writePP(const Push& in, const sw::TandemSet& current, sw::TandemSet& last) {
  ACE_Message_Block block(1);
  SwitchController::wrapPIToPush(true, in.m, in.stepKB, in.portal, in.f, in.role, in.v1, in.v2, in.v3, in.v4,
                                 in.position, in.peerPosition, in.g1, in.g2, current, last, block);
  return bytesOf(block);
}

struct Pushed {
  bool m = false, portal = false;
  uint8_t f = 0, role = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, g1 = 0, g2 = 0;
  uint64_t first = 0, position = 0, last = 0;
  bool operator==(const Pushed& o) const {
    return m == o.m && portal == o.portal && f == o.f && role == o.role && v1 == o.v1 && v2 == o.v2 &&
           v3 == o.v3 && v4 == o.v4 && g1 == o.g1 && g2 == o.g2 && first == o.first && position == o.position &&
           last == o.last;
  }
};

int readPP(ACE_Message_Block& block, sw::TandemSet& peer, Pushed& o, std::vector<PIChangedInfo>* changes = nullptr,
           uint32_t link = 7) {
  return SwitchController::parsePeerPushedPI(link, peer, block, changes, o.m, o.portal, o.f, o.role, o.v1, o.v2,
                                             o.v3, o.v4, o.first, o.position, o.last, o.g1, o.g2);
}

int readPP(const std::string& bytes, sw::TandemSet& peer, Pushed& o, std::vector<PIChangedInfo>* changes = nullptr) {
  Exact in(bytes);
  return readPP(in.block(), peer, o, changes);
}

struct LinkInfo {
  uint8_t stepKB = STEP_KB, gapA = 0, gapB = 0, f = 0, role = 0, dco = 0, buffer = 0, partner = 0;
  uint64_t first = 0, position = 0;
  bool l = false;
  bool operator==(const LinkInfo& o) const {
    return stepKB == o.stepKB && gapA == o.gapA && gapB == o.gapB && f == o.f && role == o.role && dco == o.dco &&
           buffer == o.buffer && partner == o.partner && first == o.first && position == o.position && l == o.l;
  }
};

std::string writeLI(const LinkInfo& in, uint32_t stepBytes, sw::TandemSet& set) {
  ACE_Message_Block block(1);
  SwitchController::wrapLinkInfoToPush(in.stepKB, in.first, in.position, in.gapA, in.gapB, in.f, in.role, in.dco,
                                       in.l, in.buffer, in.partner, stepBytes, set, block);
  return bytesOf(block);
}

int readLI(ACE_Message_Block& block, LinkInfo& o, sw::TandemSet& set) {
  return SwitchController::parsePushedLinkInfo(block, o.stepKB, o.first, o.position, o.gapA, o.gapB, o.f, o.role,
                                               o.dco, o.l, o.buffer, o.partner, set);
}

std::string writeSet(sw::TandemSet& set, uint32_t step) {
  ACE_Message_Block block(1);
  SwitchController::wrapPISet(set, step, block);
  return bytesOf(block);
}

// Ranges first..first+count-1 of a set of count ranges of two pieces, one piece apart.
sw::TandemSet spaced(int count) {
  sw::TandemSet set;
  for (int k = 0; k < count; ++k) set.insert(r(3 * k, 3 * k + 1));
  return set;
}

}  // namespace

// ---- golden bytes ----

TEST(PushedPI, BlockBytesMatchTheLayout) {
  struct Case {
    const char* what;
    Push in;
    sw::TandemSet current;
    const char* python;
  };
  Push both;
  both.m = both.portal = true;
  both.f = 7;
  both.role = 4;
  both.v1 = 1, both.v2 = 2, both.v3 = 3, both.v4 = 4, both.g1 = 9, both.g2 = 10;
  both.position = p(70005);
  Push raw;
  raw.stepKB = 0;
  raw.role = 6;
  raw.g2 = 0xFF;
  Push wide;
  wide.stepKB = 0;
  wide.m = true;
  wide.position = 0x100000003ull;
  Case cases[] = {
      // Byte 4: both flags and a first index of width 4 is 0x34.
      {"both flags, 4-byte first index",
       both,
       {r(70000, 70010), r(70020, 70020)},
       "struct.pack('>11B',5,2,7,4,0x34,0x41,0x11,1,2,3,4)"
       "+struct.pack('>IIBB',p(70000)//S,p(70000)//S,(p(70005)-p(70000))//S,(p(70020)-p(70000))//S)"
       "+struct.pack('>2B',9,10)"
       "+struct.pack('>4B',0,(p(70010)-p(70000))//S,(p(70020)-p(70000))//S,(p(70020)-p(70000))//S)"},
      {"step 0, position 0: base 0, values as they are",
       raw,
       {IndexTandem(1, 100), IndexTandem(300, 70000)},
       "struct.pack('>11B',5,0,0,6,0x01,0x00,0x44,0,0,0,0)+struct.pack('>BI',1,70000)+struct.pack('>2B',0,0xFF)"
       "+struct.pack('>4I',1,100,300,70000)"},
      {"8-byte first index and base, high word first",
       wide,
       {IndexTandem(0x100000001ull, 0x100000005ull)},
       "struct.pack('>11B',5,0,0,4,0x18,0x81,0x11,0,0,0,0)+struct.pack('>IIII',1,1,1,1)+struct.pack('>BB',2,4)"
       "+struct.pack('>2B',0,0)+struct.pack('>2B',0,4)"},
      {"empty set: every index width 0",
       Push(),
       {},
       "struct.pack('>13B',5,2,0,4,0,0,0,0,0,0,0,0,0)"},
  };
  for (Case& c : cases) {
    sw::TandemSet last;
    EXPECT_EQ(zvtest::hex(writePP(c.in, c.current, last)), zvtest::hex(python(c.python))) << c.what;
  }
}

TEST(LinkInfo, BlockBytesMatchTheLayout) {
  LinkInfo in;
  in.first = p(3);
  in.position = p(300);
  in.gapA = 11, in.gapB = 12, in.f = 5, in.role = 6, in.dco = 45, in.buffer = 200, in.partner = 3;
  in.l = true;
  sw::TandemSet set = {r(3, 10), r(20, 20)};
  const std::string expected = python(
      "struct.pack('>9B',0,2,0x11,0x12,5,6,45,200,3)"
      "+struct.pack('>BBHBB',p(3)//S,0,(p(300)-p(3))//S,11,12)"
      "+struct.pack('>HIIIIII',2,2048,0,p(3),(p(10)-p(3))//S,(p(20)-p(10))//S,0)");
  EXPECT_EQ(zvtest::hex(writeLI(in, S, set)), zvtest::hex(expected));

  // Position before the first index: the base is the position; no set, no flag.
  LinkInfo low;
  low.first = p(700);
  low.position = p(2);
  sw::TandemSet none;
  EXPECT_EQ(zvtest::hex(writeLI(low, S, none)),
            zvtest::hex(python("struct.pack('>9B',0,2,0x01,0x21,0,0,0,0,0)"
                               "+struct.pack('>BHBBBH',p(2)//S,(p(700)-p(2))//S,0,0,0,0)")));
}

TEST(PISet, BlockBytesMatchTheLayout) {
  struct Case {
    const char* what;
    sw::TandemSet set;
    uint32_t step;
    const char* python;
  } cases[] = {
      {"two ranges, 26 bytes",
       {IndexTandem(0, 2048), IndexTandem(4096, 8192)},
       2048,
       "struct.pack('>HIIIIII',2,2048,0,0,1,1,2)"},
      {"empty set: only the count", {}, 2048, "struct.pack('>H',0)"},
      {"first start above 32 bits",
       {IndexTandem(0x500000001ull, 0x500000001ull + 4 * 512)},
       512,
       "struct.pack('>HIIII',1,512,5,1,4)"},
      {"one-piece ranges on piece starts",
       {r(0, 0), r(1, 1), r(9, 12)},
       S,
       "struct.pack('>HIIIIIIII',3,2048,0,1,0,1,0,8,3)"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(zvtest::hex(writeSet(c.set, c.step)), zvtest::hex(python(c.python))) << c.what;
    EXPECT_LE(writeSet(c.set, c.step).size(), 1024u);
  }
}

// ---- piece-index set block ----

TEST(PISet, ParseRestoresWhatWasWritten) {
  std::vector<sw::TandemSet> sets = {
      {IndexTandem(0, 2048), IndexTandem(4096, 8192)},
      {r(0, 0)},
      {r(0, 0), r(2, 2), r(4, 9), r(100000, 100001)},
      {IndexTandem(0x700000001ull, 0x700000001ull + 10 * S)},
  };
  for (sw::TandemSet& set : sets) {
    Exact in(writeSet(set, S));
    sw::TandemSet back;
    uint32_t step = 0;
    ASSERT_EQ(SwitchController::parsePISet(in.block(), back, step), 0);
    EXPECT_EQ(back, set);
    EXPECT_EQ(step, S);
    EXPECT_EQ(in.block().length(), 0u);
  }
}

TEST(PISet, CountZeroReadsAsOne) {
  Exact in(std::string("\0\0", 2));
  sw::TandemSet set = {r(1, 2)};
  uint32_t step = 77;
  EXPECT_EQ(SwitchController::parsePISet(in.block(), set, step), 1);
  EXPECT_EQ(set, sw::TandemSet({r(1, 2)}));
  EXPECT_EQ(step, 77u);
}

TEST(PISet, AboveOneHundredRangesTheShortestGoFirstEarlierStartsFirst) {
  // 30 of one piece, 30 of two, 90 of three, interleaved: the 30 one-piece
  // ranges and the 20 earliest two-piece ones go.
  sw::TandemSet set, expected;
  for (uint64_t k = 0; k < 150; ++k) {
    const uint64_t pieces = k % 5 == 0 ? 1 : k % 5 == 1 ? 2 : 3;
    const IndexTandem range = r(4 * k, 4 * k + pieces - 1);
    set.insert(range);
    if (pieces == 3 || (pieces == 2 && k > 96)) expected.insert(range);
  }
  ASSERT_EQ(expected.size(), 100u);
  const std::string bytes = writeSet(set, S);
  EXPECT_EQ(set, expected);
  Exact in(bytes);
  sw::TandemSet back;
  uint32_t step = 0;
  ASSERT_EQ(SwitchController::parsePISet(in.block(), back, step), 0);
  EXPECT_EQ(back, expected);

  sw::TandemSet hundred = spaced(100);
  const sw::TandemSet before = hundred;
  writeSet(hundred, S);
  EXPECT_EQ(hundred, before);
}

TEST(PISet, StepZeroWritesAnEmptyBlockAndLogs) {
  sw::TandemSet set = spaced(120);
  const sw::TandemSet before = set;
  zvtest::LogCapture log;
  EXPECT_EQ(writeSet(set, 0), std::string("\0\0", 2));
  EXPECT_EQ(set, before);
  EXPECT_NE(log.text().find("[SwitchController::wrapPISet]"), std::string::npos);
}

TEST(PISet, TruncatedAtEveryByteIsRefused) {
  sw::TandemSet set = {r(0, 3), r(7, 7), r(10, 40)};
  const std::string bytes = writeSet(set, S);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Exact in(bytes.substr(0, cut));
    sw::TandemSet out = {r(900, 901)};
    uint32_t step = 5;
    EXPECT_EQ(SwitchController::parsePISet(in.block(), out, step), -1) << cut;
    EXPECT_EQ(out, sw::TandemSet({r(900, 901)})) << cut;
    EXPECT_EQ(step, 5u);
    EXPECT_EQ(in.readSoFar(), 0u) << cut;
  }
}

TEST(PISet, RangesPastSixtyFourBitsAreRefused) {
  const char* cases[] = {
      // The first range's end.
      "struct.pack('>HIIII',1,0xFFFFFFFF,0xFFFFFFFF,0,2)",
      // A gap beyond the end of the index space.
      "struct.pack('>HIIIIII',2,0xFFFFFFFF,0xFFFFFF00,0,0,0xFFFFFFFF,0)",
  };
  for (const char* c : cases) {
    Exact in(python(c));
    sw::TandemSet set;
    uint32_t step = 0;
    EXPECT_EQ(SwitchController::parsePISet(in.block(), set, step), -1) << c;
    EXPECT_TRUE(set.empty());
  }
}

// ---- pushed piece-index block: the writer ----

TEST(PushedPI, FiftyRangesSendThirtyThenNone) {
  const sw::TandemSet current = spaced(50);
  sw::TandemSet last;
  Push in;
  in.g1 = 21, in.g2 = 22;
  const std::string first = writePP(in, current, last);
  sw::TandemSet firstThirty(current.begin(), std::next(current.begin(), 30));
  EXPECT_EQ(last, firstThirty);

  sw::TandemSet peer;
  Pushed out;
  ASSERT_EQ(readPP(first, peer, out), 1);
  EXPECT_EQ(peer, firstThirty);
  // The span is the whole current set, not only what was sent.
  EXPECT_EQ(out.first, current.begin()->first);
  EXPECT_EQ(out.last, current.rbegin()->second);

  const std::string again = writePP(in, current, last);
  EXPECT_EQ(last, firstThirty);
  // The block ends after G2, with a range width of 0.
  ASSERT_GE(again.size(), 13u);
  EXPECT_EQ(again.substr(again.size() - 2), "\x15\x16");
  EXPECT_EQ(static_cast<unsigned char>(again[6]) & 0x0F, 0);
  const sw::TandemSet held = peer;
  std::vector<PIChangedInfo> changes;
  EXPECT_EQ(readPP(again, peer, out, &changes), 1);
  EXPECT_EQ(peer, held);
  EXPECT_TRUE(changes.empty());
}

TEST(PushedPI, PeerPositionDropsTheRangesBeforeItsOwn) {
  // Ten ranges of two pieces: range i is pieces 3i and 3i+1.
  const sw::TandemSet current = spaced(10);
  struct Case {
    const char* what;
    uint64_t peerPosition;
    size_t dropped;
  } cases[] = {
      {"at 0", 0, 0},
      {"inside the first range", p(1), 0},
      {"inside the fifth range", p(13), 4},
      {"in the gap after the fifth range", p(14), 4},
      // The first range not starting below the position is the fifth; one back is the fourth.
      {"at the start of the fifth range", p(12), 3},
      {"past every range", p(1000), 9},
  };
  for (const Case& c : cases) {
    sw::TandemSet last;
    Push in;
    in.peerPosition = c.peerPosition;
    const std::string bytes = writePP(in, current, last);
    sw::TandemSet expected(std::next(current.begin(), c.dropped), current.end());
    EXPECT_EQ(last, expected) << c.what;
    sw::TandemSet peer;
    Pushed out;
    ASSERT_EQ(readPP(bytes, peer, out), 1) << c.what;
    EXPECT_EQ(peer, expected) << c.what;
  }
}

TEST(PushedPI, OnlyRangesThatChangedSinceTheLastPushAreSent) {
  struct Case {
    const char* what;
    sw::TandemSet lastPushed, current, sent;
  } cases[] = {
      {"equal ranges are not sent again", {r(0, 2), r(5, 6)}, {r(0, 2), r(5, 6)}, {}},
      {"a grown range is sent", {r(0, 2), r(5, 6)}, {r(0, 2), r(4, 6)}, {r(4, 6)}},
      {"a new range before an old one", {r(9, 9)}, {r(8, 8), r(9, 9)}, {r(8, 8)}},
      {"a new range after the old ones", {r(0, 1)}, {r(0, 1), r(5, 5)}, {r(5, 5)}},
      {"old ranges gone from the set are passed over", {r(0, 1), r(3, 3), r(9, 9)}, {r(5, 6), r(9, 9)}, {r(5, 6)}},
      {"mixed", {r(0, 2), r(5, 6), r(9, 9)}, {r(0, 2), r(4, 6), r(8, 8), r(9, 9)}, {r(4, 6), r(8, 8)}},
      {"a merge of two old ranges", {r(0, 2), r(4, 6)}, {r(0, 6)}, {r(0, 6)}},
  };
  for (Case& c : cases) {
    sw::TandemSet last = c.lastPushed;
    const std::string bytes = writePP(Push(), c.current, last);
    EXPECT_EQ(last, c.current) << c.what;
    sw::TandemSet peer;
    Pushed out;
    ASSERT_EQ(readPP(bytes, peer, out), 1) << c.what;
    EXPECT_EQ(peer, c.sent) << c.what;
  }
}

TEST(PushedPI, AnnouncedSpanEndsAtTheLargestEnd) {
  // A set not merged yet: the later range ends inside the earlier one.
  const sw::TandemSet current = {r(0, 9), r(3, 4)};
  sw::TandemSet last;
  sw::TandemSet peer;
  Pushed out;
  ASSERT_EQ(readPP(writePP(Push(), current, last), peer, out), 1);
  EXPECT_EQ(out.first, p(0));
  EXPECT_EQ(out.last, p(9));
}

// ---- pushed piece-index block: the reader ----

TEST(PushedPI, OneBasedPieceStartsSurviveAWrapAndParse) {
  struct Case {
    const char* what;
    sw::TandemSet current;
    uint64_t position;
  } cases[] = {
      {"piece 0 alone, position 0", {r(0, 0)}, 0},
      {"piece 0, position on it", {r(0, 0)}, p(0)},
      {"position before the first range", {r(5, 9), r(11, 11)}, p(2)},
      {"position inside", {r(5, 9), r(11, 11)}, p(7)},
      {"position past the last range", {r(5, 9)}, p(400)},
      {"one-byte and two-byte limits", {r(0, 255), r(257, 65535), r(65537, 65540)}, p(256)},
      {"beyond 32 bits of pieces", {r(0x100000000ull, 0x100000002ull)}, p(0x100000001ull)},
  };
  for (Case& c : cases) {
    sw::TandemSet last;
    Push in;
    in.position = c.position;
    in.m = true, in.f = 3, in.role = 2, in.v1 = 0x81, in.v2 = 0x82, in.v3 = 0x83, in.v4 = 0x84, in.g1 = 1;
    in.g2 = 0xFE;
    Exact bytes(writePP(in, c.current, last));
    sw::TandemSet peer;
    std::vector<PIChangedInfo> changes;
    Pushed out;
    ASSERT_EQ(readPP(bytes.block(), peer, out, &changes, 41), 1) << c.what;
    EXPECT_EQ(peer, c.current) << c.what;
    Pushed expected;
    expected.m = true, expected.f = 3, expected.role = 2, expected.v1 = 0x81, expected.v2 = 0x82;
    expected.v3 = 0x83, expected.v4 = 0x84, expected.g1 = 1, expected.g2 = 0xFE;
    expected.first = c.current.begin()->first;
    expected.position = c.position;
    expected.last = c.current.rbegin()->second;
    EXPECT_TRUE(out == expected) << c.what << ": position " << out.position << " first " << out.first << " last "
                                 << out.last;
    std::vector<PIChangedInfo> added;
    for (const IndexTandem& range : c.current) added.push_back(PIChangedInfo(41, PIChangedInfo::ADDED, range));
    EXPECT_EQ(changes, added) << c.what;
    EXPECT_EQ(bytes.block().length(), 0u);
  }
}

TEST(PushedPI, SecondPushPastTwoOldRangesReportsTwoRemovals) {
  sw::TandemSet writer = {r(0, 1), r(3, 4), r(6, 7), r(9, 10)};
  sw::TandemSet last, peer;
  Pushed out;
  ASSERT_EQ(readPP(writePP(Push(), writer, last), peer, out), 1);
  ASSERT_EQ(peer, writer);

  // The first two ranges left the writer's buffer and a new one came.
  writer = {r(6, 7), r(9, 10), r(20, 22)};
  std::vector<PIChangedInfo> changes;
  ASSERT_EQ(readPP(writePP(Push(), writer, last), peer, out, &changes), 0);
  EXPECT_EQ(peer, writer);
  std::vector<PIChangedInfo> expected = {
      PIChangedInfo(7, PIChangedInfo::REMOVED, r(0, 1)),
      PIChangedInfo(7, PIChangedInfo::REMOVED, r(3, 4)),
      PIChangedInfo(7, PIChangedInfo::ADDED, r(20, 22)),
  };
  EXPECT_EQ(changes, expected);
}

TEST(PushedPI, ClippingKeepsOnePieceRangesAtBothEnds) {
  sw::TandemSet writer = {r(0, 0), r(3, 5), r(9, 9)};
  sw::TandemSet last, peer;
  Pushed out;
  ASSERT_EQ(readPP(writePP(Push(), writer, last), peer, out), 1);

  writer.insert(r(7, 7));
  std::vector<PIChangedInfo> changes;
  ASSERT_EQ(readPP(writePP(Push(), writer, last), peer, out, &changes), 0);
  EXPECT_EQ(peer, writer);
  EXPECT_EQ(changes, std::vector<PIChangedInfo>({PIChangedInfo(7, PIChangedInfo::ADDED, r(7, 7))}));
}

TEST(PushedPI, ClippingToTheAnnouncedSpan) {
  // The writer announces [first, last] and sends one new range far inside it.
  struct Case {
    const char* what;
    sw::TandemSet peer;
    uint64_t first, last;
    sw::TandemSet after;
    std::vector<PIChangedInfo> changes;
  } cases[] = {
      {"wholly before and after go",
       {r(0, 2), r(40, 41), r(90, 95)},
       10,
       80,
       {r(40, 41), r(50, 50)},
       {{7, 1, r(0, 2)}, {7, 1, r(90, 95)}, {7, 0, r(50, 50)}}},
      {"straddling the first index is cut to start there",
       {r(5, 20)},
       10,
       80,
       {r(10, 20), r(50, 50)},
       {{7, 1, r(5, 20)}, {7, 0, r(10, 20)}, {7, 0, r(50, 50)}}},
      {"straddling the last end is cut to end there",
       {r(70, 90)},
       10,
       80,
       {r(50, 50), r(70, 80)},
       {{7, 1, r(70, 90)}, {7, 0, r(70, 80)}, {7, 0, r(50, 50)}}},
      {"ending on the first index or starting on the last end keep that piece",
       {r(5, 10), r(80, 85)},
       10,
       80,
       {r(10, 10), r(50, 50), r(80, 80)},
       {{7, 1, r(5, 10)}, {7, 0, r(10, 10)}, {7, 1, r(80, 85)}, {7, 0, r(80, 80)}, {7, 0, r(50, 50)}}},
      {"one piece before the first index goes", {r(9, 9), r(10, 10)}, 10, 80, {r(10, 10), r(50, 50)},
       {{7, 1, r(9, 9)}, {7, 0, r(50, 50)}}},
  };
  for (Case& c : cases) {
    // The writer's set spans [first, last]; only r(50, 50) is new to the peer.
    sw::TandemSet writer = {r(c.first, c.first), r(50, 50), r(c.last, c.last)};
    sw::TandemSet last = {r(c.first, c.first), r(c.last, c.last)};
    const std::string bytes = writePP(Push(), writer, last);
    std::vector<PIChangedInfo> changes;
    Pushed out;
    ASSERT_EQ(readPP(bytes, c.peer, out, &changes), 0) << c.what;
    EXPECT_EQ(c.peer, c.after) << c.what;
    EXPECT_EQ(changes, c.changes) << c.what;
  }
}

TEST(PushedPI, ReceivedRangesMergeWithTheirNeighbours) {
  sw::TandemSet peer = {r(0, 3), r(8, 9)};
  sw::TandemSet writer = {r(0, 9)};
  sw::TandemSet last = {r(0, 3), r(8, 9)};
  std::vector<PIChangedInfo> changes;
  Pushed out;
  ASSERT_EQ(readPP(writePP(Push(), writer, last), peer, out, &changes), 0);
  EXPECT_EQ(peer, writer);
  // Added, then the merge: the new range and both old ones out, the merged one in.
  std::vector<PIChangedInfo> expected = {
      {7, 0, r(0, 9)}, {7, 1, r(0, 9)}, {7, 1, r(0, 3)}, {7, 1, r(8, 9)}, {7, 0, r(0, 9)},
  };
  EXPECT_EQ(changes, expected);
}

TEST(PushedPI, ReaderWithoutAChangeListStillMerges) {
  sw::TandemSet peer = {r(0, 3)};
  sw::TandemSet writer = {r(0, 3), r(4, 6)};
  sw::TandemSet last = {r(0, 3)};
  Pushed out;
  ASSERT_EQ(readPP(writePP(Push(), writer, last), peer, out, nullptr), 0);
  EXPECT_EQ(peer, sw::TandemSet({r(0, 6)}));
}

TEST(PushedPI, WrongBlockKindsAreRefused) {
  sw::TandemSet set = {r(0, 4)};
  sw::TandemSet last;
  std::string pp = writePP(Push(), set, last);
  std::string li = writeLI(LinkInfo(), S, set);
  std::string six = pp;
  six[0] = 6;
  zvtest::LogCapture log;
  for (const std::string* bytes : {&six, &li}) {
    sw::TandemSet peer = {r(100, 101)};
    Pushed out;
    out.f = 99;
    Exact in(*bytes);
    EXPECT_EQ(readPP(in.block(), peer, out), -1);
    EXPECT_EQ(peer, sw::TandemSet({r(100, 101)}));
    EXPECT_EQ(out.f, 99);
    EXPECT_EQ(in.readSoFar(), 0u);
  }
  Exact in(pp);
  LinkInfo info;
  sw::TandemSet got;
  EXPECT_EQ(readLI(in.block(), info, got), -1);
  EXPECT_TRUE(got.empty());
}

TEST(PushedPI, TruncatedAtEveryByteIsRefusedOrEndsOnAPair) {
  // Width 2 range values: the fixed part, then pairs of 4 bytes.
  sw::TandemSet writer = {r(0, 300), r(302, 305), r(400, 410)};
  sw::TandemSet last;
  Push in;
  in.position = p(3);
  const std::string bytes = writePP(in, writer, last);
  const size_t pairs = 3, pair = 4;
  const size_t fixed = bytes.size() - pairs * pair;
  ASSERT_EQ(static_cast<unsigned char>(bytes[6]) & 0x0F, 2);
  zvtest::LogCapture log;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Exact part(bytes.substr(0, cut));
    sw::TandemSet peer;
    Pushed out;
    const int rc = readPP(part.block(), peer, out);
    if (cut < fixed || (cut - fixed) % pair != 0) {
      EXPECT_EQ(rc, -1) << cut;
      EXPECT_TRUE(peer.empty()) << cut;
      EXPECT_EQ(part.readSoFar(), 0u) << cut;
    } else {
      // A block that ends on a pair is a shorter push.
      EXPECT_EQ(rc, 1) << cut;
      EXPECT_EQ(peer.size(), (cut - fixed) / pair) << cut;
    }
  }
}

TEST(PushedPI, MalformedBlocksAreRefused) {
  struct Case {
    const char* what;
    const char* python;
    int result;
    size_t ranges;
  } cases[] = {
      {"a width of 3",
       "struct.pack('>11B',5,0,0,0,3,0,0,0,0,0,0)+b'\\1\\2\\3'+b'\\0\\0'", -1, 0},
      {"a range width of 5 without ranges", "struct.pack('>13B',5,0,0,0,0,0,5,0,0,0,0,0,0)", -1, 0},
      {"a reversed range", "struct.pack('>11B',5,0,0,0,1,0,0x11,0,0,0,0)+struct.pack('>6B',1,9,0,0,9,5)", -1, 0},
      {"a range starting at 0", "struct.pack('>11B',5,0,0,0,1,0,0x11,0,0,0,0)+struct.pack('>6B',1,9,0,0,0,5)", -1,
       0},
      {"ranges under an empty span",
       "struct.pack('>11B',5,0,0,0,0,0,0x01,0,0,0,0)+struct.pack('>2B',0,0)+struct.pack('>2B',3,5)", -1, 0},
      {"range width 0 with bytes after it: reading stops",
       "struct.pack('>11B',5,0,0,0,0,0,0,0,0,0,0)+struct.pack('>2B',0,0)+b'\\7\\7\\7'", 1, 0},
      // No sound writer leaves this much behind a pair: the rest is not read.
      {"1024 bytes after a pair",
       "struct.pack('>11B',5,0,0,0,1,0,0x12,0,0,0,0)+struct.pack('>4B',1,9,0,0)+struct.pack('>HH',2,3)"
       "+b''.join(struct.pack('>HH',10+2*i,10+2*i) for i in range(256))",
       1, 1},
      {"1020 bytes after a pair",
       "struct.pack('>11B',5,0,0,0,1,0,0x12,0,0,0,0)+struct.pack('>4B',1,9,0,0)+struct.pack('>HH',2,3)"
       "+b''.join(struct.pack('>HH',10+2*i,10+2*i) for i in range(255))",
       1, 256},
  };
  zvtest::LogCapture log;
  for (const Case& c : cases) {
    sw::TandemSet peer;
    Pushed out;
    EXPECT_EQ(readPP(python(c.python), peer, out), c.result) << c.what;
    EXPECT_EQ(peer.size(), c.ranges) << c.what;
  }
}

// ---- link-information block ----

TEST(LinkInfo, RoundTripsOnOneBasedPieceStarts) {
  struct Case {
    const char* what;
    uint64_t first, position;
    sw::TandemSet set;
  } cases[] = {
      {"nothing buffered", 0, 0, {}},
      {"position 0: base 0", p(5), 0, {r(0, 0)}},
      {"first index 0", 0, p(9), {r(0, 0), r(9, 9)}},
      {"piece 0 and on", p(0), p(0), {r(0, 3)}},
      {"position ahead", p(3), p(300), {r(3, 10), r(20, 20)}},
      {"position behind", p(70000), p(2), {r(2, 2), r(70000, 70100)}},
      {"beyond 32 bits of pieces", p(0x100000000ull), p(0x100000005ull), {r(0x100000000ull, 0x100000009ull)}},
  };
  for (Case& c : cases) {
    LinkInfo in;
    in.first = c.first, in.position = c.position;
    in.gapA = 1, in.gapB = 2, in.f = 3, in.role = 6, in.dco = 63, in.buffer = 255, in.partner = 4, in.l = true;
    Exact bytes(writeLI(in, S, c.set));
    LinkInfo out;
    sw::TandemSet set;
    ASSERT_EQ(readLI(bytes.block(), out, set), 0) << c.what;
    EXPECT_TRUE(out == in) << c.what << ": first " << out.first << " position " << out.position;
    EXPECT_EQ(set, c.set) << c.what;
    EXPECT_EQ(bytes.block().length(), 0u) << c.what;
  }
}

// A position inside a piece goes out as that piece's start, whichever of
// the two values is the base; before, 20480 at a 1 KiB step came back as
// 20481, a start of no piece it lay in.
TEST(LinkInfo, PositionsComeBackAsTheirPieceStart) {
  struct Case {
    uint64_t position, pieceStart;
  } cases[] = {{1, 1}, {1024, 1}, {1025, 1025}, {20480, 19457}, {20481, 20481}};
  for (const uint64_t first : {uint64_t{0}, uint64_t{1}, uint64_t{40961}}) {
    for (const Case& c : cases) {
      LinkInfo in;
      in.stepKB = 1, in.first = first, in.position = c.position;
      sw::TandemSet none;
      Exact bytes(writeLI(in, 1024, none));
      LinkInfo out;
      sw::TandemSet set;
      ASSERT_EQ(readLI(bytes.block(), out, set), 0);
      EXPECT_EQ(out.position, c.pieceStart) << "position " << c.position << ", first " << first;
      EXPECT_EQ(out.first, first) << "position " << c.position << ", first " << first;
    }
  }
}

TEST(LinkInfo, SetKeepsItsOneHundredLongestRanges) {
  sw::TandemSet set;
  for (uint64_t k = 0; k < 150; ++k) set.insert(r(10 * k, 10 * k + k % 7));
  LinkInfo in;
  Exact bytes(writeLI(in, S, set));
  EXPECT_EQ(set.size(), 100u);
  LinkInfo out;
  sw::TandemSet back;
  ASSERT_EQ(readLI(bytes.block(), out, back), 0);
  EXPECT_EQ(back, set);
}

TEST(LinkInfo, TruncatedAtEveryByteIsRefused) {
  LinkInfo in;
  in.first = p(3), in.position = p(300), in.f = 9;
  sw::TandemSet set = {r(3, 10), r(20, 20)};
  const std::string bytes = writeLI(in, S, set);
  zvtest::LogCapture log;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Exact part(bytes.substr(0, cut));
    LinkInfo out;
    out.f = 77;
    sw::TandemSet got = {r(500, 500)};
    EXPECT_EQ(readLI(part.block(), out, got), -1) << cut;
    EXPECT_EQ(out.f, 77) << cut;
    EXPECT_EQ(got, sw::TandemSet({r(500, 500)})) << cut;
    EXPECT_EQ(part.readSoFar(), 0u) << cut;
  }
}

TEST(LinkInfo, BadWidthsAreRefused) {
  const char* cases[] = {
      "struct.pack('>9B',0,2,0x03,0x00,0,0,0,0,0)+b'\\0\\0\\0'+struct.pack('>BBH',0,0,0)",
      "struct.pack('>9B',0,2,0x00,0x50,0,0,0,0,0)+b'\\0'*5+struct.pack('>BBH',0,0,0)",
      "struct.pack('>9B',0,2,0x00,0x0F,0,0,0,0,0)+b'\\0'*15+struct.pack('>BBH',0,0,0)",
  };
  zvtest::LogCapture log;
  for (const char* c : cases) {
    Exact in(python(c));
    LinkInfo out;
    sw::TandemSet set;
    EXPECT_EQ(readLI(in.block(), out, set), -1) << c;
  }
}
