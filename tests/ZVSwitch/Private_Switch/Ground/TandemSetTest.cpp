#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Private_Switch/Ground/TandemSet.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;

namespace {

const uint32_t S = 2048;

// Piece k's start.
uint64_t p(uint64_t k) { return 1 + k * S; }

IndexTandem r(uint64_t firstPiece, uint64_t lastPiece) { return IndexTandem(p(firstPiece), p(lastPiece)); }

sw::TandemSet setOf(std::initializer_list<IndexTandem> ranges) { return sw::TandemSet(ranges); }

// A set before a change by one range, and the set expected after it.
struct SetCase {
  const char* what;
  sw::TandemSet before;
  IndexTandem range;
  sw::TandemSet after;
};

}  // namespace

TEST(TandemSet, EmptyRanges) {
  struct Case {
    IndexTandem range;
    bool empty;
  } cases[] = {
      {IndexTandem(0, 0), true},   {IndexTandem(0, p(3)), true}, {IndexTandem(p(2), p(1)), true},
      {IndexTandem(p(1), p(1)), false}, {r(0, 4), false},
  };
  for (const Case& c : cases) EXPECT_EQ(sw::isEmptyRange(c.range), c.empty) << c.range.first << "-" << c.range.second;
}

TEST(TandemSet, AddMergesOverlappingAndAdjacentRanges) {
  SetCase cases[] = {
      {"into an empty set", {}, r(2, 4), setOf({r(2, 4)})},
      {"apart by one piece stays apart", setOf({r(0, 1)}), r(3, 4), setOf({r(0, 1), r(3, 4)})},
      {"adjacent after", setOf({r(0, 1)}), r(2, 4), setOf({r(0, 4)})},
      {"adjacent before", setOf({r(5, 6)}), r(2, 4), setOf({r(2, 6)})},
      {"one piece joins both neighbours", setOf({r(0, 1), r(3, 4)}), r(2, 2), setOf({r(0, 4)})},
      {"one piece kept alone", setOf({r(0, 1)}), r(5, 5), setOf({r(0, 1), r(5, 5)})},
      {"overlap", setOf({r(0, 3)}), r(2, 6), setOf({r(0, 6)})},
      {"inside", setOf({r(0, 9)}), r(2, 3), setOf({r(0, 9)})},
      {"covers several", setOf({r(1, 1), r(3, 3), r(5, 5), r(9, 9)}), r(0, 6), setOf({r(0, 6), r(9, 9)})},
      {"empty range changes nothing", setOf({r(0, 1)}), IndexTandem(0, p(5)), setOf({r(0, 1)})},
  };
  for (SetCase& c : cases) {
    sw::addTandemToSet(c.range, c.before, S);
    EXPECT_EQ(c.before, c.after) << c.what;
  }
}

TEST(TandemSet, MergeRecordsItsChangesWhenAListIsGiven) {
  sw::TandemSet set = setOf({r(0, 1), r(3, 4)});
  set.insert(r(2, 2));
  std::vector<sw::PIChangedInfo> changes;
  EXPECT_EQ(sw::mergeTandemSet(set, r(2, 2), S, 7, &changes), r(0, 4));
  EXPECT_EQ(set, setOf({r(0, 4)}));
  const std::vector<sw::PIChangedInfo> expected = {
      {7, sw::PIChangedInfo::REMOVED, r(2, 2)},
      {7, sw::PIChangedInfo::REMOVED, r(0, 1)},
      {7, sw::PIChangedInfo::REMOVED, r(3, 4)},
      {7, sw::PIChangedInfo::ADDED, r(0, 4)},
  };
  EXPECT_EQ(changes, expected);

  // Nothing to join: nothing recorded.
  changes.clear();
  set.insert(r(8, 8));
  EXPECT_EQ(sw::mergeTandemSet(set, r(8, 8), S, 7, &changes), r(8, 8));
  EXPECT_TRUE(changes.empty());
}

TEST(TandemSet, RemoveSplitsAndTrims) {
  SetCase cases[] = {
      {"middle piece", setOf({r(0, 4)}), r(2, 2), setOf({r(0, 1), r(3, 4)})},
      {"first piece", setOf({r(0, 4)}), r(0, 0), setOf({r(1, 4)})},
      {"last piece", setOf({r(0, 4)}), r(4, 4), setOf({r(0, 3)})},
      {"the one piece of a range", setOf({r(3, 3)}), r(3, 3), {}},
      {"across two ranges", setOf({r(0, 3), r(5, 8)}), r(2, 6), setOf({r(0, 1), r(7, 8)})},
      {"covering all", setOf({r(1, 2), r(4, 5)}), r(0, 9), {}},
      {"outside", setOf({r(1, 2)}), r(4, 5), setOf({r(1, 2)})},
      {"empty range", setOf({r(1, 2)}), IndexTandem(0, 0), setOf({r(1, 2)})},
  };
  for (SetCase& c : cases) {
    sw::removeTandemFromSet(c.before, c.range, S);
    EXPECT_EQ(c.before, c.after) << c.what;
  }
}

TEST(TandemSet, IntersectCutsOneStepBeforeAndAfter) {
  const IndexTandem none;
  struct Case {
    IndexTandem a, b;
    int result;
    IndexTandem firsts, shared, lasts;
  } cases[] = {
      {r(0, 9), r(3, 5), 0, r(0, 2), r(3, 5), r(6, 9)},
      {r(3, 5), r(0, 9), 0, none, r(3, 5), none},
      {r(0, 5), r(5, 9), 0, r(0, 4), r(5, 5), none},
      {r(4, 9), r(0, 4), 0, none, r(4, 4), r(5, 9)},
      {r(0, 3), r(4, 9), -1, none, none, none},
      {r(0, 3), IndexTandem(0, 0), -1, none, none, none},
  };
  for (const Case& c : cases) {
    IndexTandem firsts(9, 9), shared(9, 9), lasts(9, 9);
    EXPECT_EQ(sw::intersectTandem(c.a, c.b, firsts, shared, lasts, S), c.result);
    EXPECT_EQ(firsts, c.firsts);
    EXPECT_EQ(shared, c.shared);
    EXPECT_EQ(lasts, c.lasts);
  }
}

TEST(TandemSet, Text) {
  EXPECT_EQ(sw::tandemSetToString({}, S), "");
  EXPECT_EQ(sw::tandemSetToString(setOf({r(0, 1), r(3, 3)}), S), "1-2049,6145-6145");
  EXPECT_EQ(sw::tandemSetToString(setOf({IndexTandem(1024, 4096), IndexTandem(10240, 10241)}), 0), "1-4,10-10");
}

// Random adds and removes against a bitmap of pieces: the set always holds
// exactly the marked pieces, as ranges that neither overlap nor touch.
TEST(TandemSet, RandomRangesAgreeWithABitmap) {
  const int kPieces = 96;
  for (uint32_t step : {1u, 7u, 2048u}) {
    std::mt19937 rng(20261227u + step);
    std::uniform_int_distribution<int> piece(0, kPieces - 1);
    std::vector<bool> bitmap(kPieces, false);
    sw::TandemSet set;
    for (int round = 0; round < 3000; ++round) {
      int a = piece(rng), b = piece(rng);
      if (a > b) std::swap(a, b);
      // Short ranges now and then, so one-piece ranges turn up often.
      if (round % 3 == 0) b = a;
      const IndexTandem range(1 + a * uint64_t(step), 1 + b * uint64_t(step));
      const bool add = rng() % 2 == 0;
      if (add)
        sw::addTandemToSet(range, set, step);
      else
        sw::removeTandemFromSet(set, range, step);
      for (int k = a; k <= b; ++k) bitmap[k] = add;

      std::vector<bool> fromSet(kPieces, false);
      uint64_t lastEnd = 0;
      bool first = true;
      for (const IndexTandem& t : set) {
        ASSERT_FALSE(sw::isEmptyRange(t));
        ASSERT_EQ((t.first - 1) % step, 0u);
        ASSERT_EQ((t.second - 1) % step, 0u);
        if (!first) ASSERT_GT(t.first, lastEnd + step) << "ranges overlap or touch, step " << step;
        first = false;
        lastEnd = t.second;
        for (uint64_t k = (t.first - 1) / step; k <= (t.second - 1) / step; ++k) {
          ASSERT_LT(k, uint64_t(kPieces));
          fromSet[k] = true;
        }
      }
      ASSERT_EQ(fromSet, bitmap) << "round " << round << ", step " << step;
    }
  }
}

TEST(TandemSet, UnionOfSetsIsTheSameAsAddingEveryRange) {
  // Fixed cases: touching, overlapping, unmerged input and empty ranges.
  const sw::TandemSet a = setOf({r(0, 2), r(10, 12)});
  const sw::TandemSet b = setOf({r(3, 4), r(11, 20), IndexTandem(0, 0)});
  const sw::TandemSet unmerged = setOf({r(30, 40), r(31, 32), r(41, 41)});
  sw::TandemSet out = setOf({r(100, 100)});
  sw::unionTandemSets({&a, &b, &unmerged}, out, S);
  EXPECT_EQ(out, setOf({r(0, 4), r(10, 20), r(30, 41)}));
  sw::unionTandemSets({}, out, S);
  EXPECT_TRUE(out.empty());

  std::mt19937 rng(47);
  for (int round = 0; round < 50; ++round) {
    std::vector<sw::TandemSet> sets(1 + rng() % 6);
    sw::TandemSet oneByOne;
    for (sw::TandemSet& s : sets) {
      for (int i = 0, n = static_cast<int>(rng() % 8); i < n; ++i) {
        const uint64_t first = rng() % 60;
        const IndexTandem range = r(first, first + rng() % 6);
        s.insert(range);
        sw::addTandemToSet(range, oneByOne, S);
      }
    }
    std::vector<const sw::TandemSet*> all;
    for (const sw::TandemSet& s : sets) all.push_back(&s);
    sw::unionTandemSets(all, out, S);
    EXPECT_EQ(out, oneByOne) << round;
  }
}
