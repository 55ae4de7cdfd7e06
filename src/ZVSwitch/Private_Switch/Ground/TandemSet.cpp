/*
 * Keeps sets of inclusive piece ranges merged, cut and compared. Adding a range inserts it and
 * then lets the merge pull in its neighbours, while the union sorts all ranges once and joins them
 * in one pass. The walks rely on the set's order by first index to stop early, and additions and
 * subtractions of a step are guarded at both ends of the 64-bit range. Empty ranges found in a set
 * are passed over, not removed, except by the union, which drops them.
 */
#include "Private_Switch/Ground/TandemSet.h"

#include <algorithm>
#include <limits>

using P2P::Network::IndexTandem;

namespace P2P {
namespace Switch {

namespace {

uint64_t unitOf(uint32_t step) { return step == 0 ? 1 : step; }

// Stops at the largest value instead of wrapping, so a range ending near the 64-bit limit still
// compares as reaching its neighbours and not as ending near 0.
uint64_t addSaturated(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// a and b share a piece, or one starts right after the other's last piece.
bool touches(const IndexTandem& a, const IndexTandem& b, uint64_t unit) {
  return a.first <= addSaturated(b.second, unit) && b.first <= addSaturated(a.second, unit);
}

bool overlaps(const IndexTandem& a, const IndexTandem& b) { return a.first <= b.second && b.first <= a.second; }

// [first, last] when it holds a piece, else {0, 0}.
IndexTandem rangeOrNone(uint64_t first, uint64_t last) {
  IndexTandem r(first, last);
  return isEmptyRange(r) ? IndexTandem() : r;
}

}  // namespace

uint64_t pieceStartOf(uint64_t index, uint32_t step) {
  if (index == 0) return 0;
  const uint64_t unit = unitOf(step);
  // Shifts to 0-based for the division and back again. With step 1024, index 2500 gives 2499 /
  // 1024 = 2 and so 2049, and 2049 itself also gives 2049.
  return (index - 1) / unit * unit + 1;
}

bool isEmptyRange(const IndexTandem& range) { return range.first == 0 || range.second < range.first; }

void addTandemToSet(const IndexTandem& range, TandemSet& set, uint32_t step) {
  if (isEmptyRange(range)) return;
  // An identical range already in the set makes insert report false, and the merge is skipped.
  if (set.insert(range).second) mergeTandemSet(set, range, step);
}

IndexTandem mergeTandemSet(TandemSet& set, const IndexTandem& range, uint32_t step, uint32_t linkID,
                           std::vector<PIChangedInfo>* changes) {
  // Takes range out first so that the walk below does not meet it as its own neighbour. range must
  // not refer to the element inside set: erase destroys that element, and range is read again
  // afterwards.
  if (isEmptyRange(range) || set.erase(range) == 0) return range;
  const uint64_t unit = unitOf(step);
  IndexTandem merged = range;
  std::vector<IndexTandem> absorbed;
  // A set that came from a peer need not be kept merged, so a range taken in
  // can make an earlier one touch: walk again until nothing more joins.
  for (bool grew = true; grew;) {
    grew = false;
    // The bound is worked out anew on each pass, so a merged range that grows to the right reaches
    // further at once. With step 10, {11, 21} takes in {31, 41} because 31 <= 21 + 10, and a
    // following {51, 51} then joins too.
    for (auto it = set.begin(); it != set.end() && it->first <= addSaturated(merged.second, unit);) {
      if (!isEmptyRange(*it) && touches(*it, merged, unit)) {
        absorbed.push_back(*it);
        merged.first = std::min(merged.first, it->first);
        merged.second = std::max(merged.second, it->second);
        it = set.erase(it);
        grew = true;
      } else {
        ++it;
      }
    }
  }
  set.insert(merged);
  if (changes != nullptr && !absorbed.empty()) {
    // Removals are reported before the addition, so a reader replaying the list in order ends with
    // the merged range present even if it equals one of those taken out.
    changes->push_back(PIChangedInfo(linkID, PIChangedInfo::REMOVED, range));
    for (const IndexTandem& old : absorbed) changes->push_back(PIChangedInfo(linkID, PIChangedInfo::REMOVED, old));
    changes->push_back(PIChangedInfo(linkID, PIChangedInfo::ADDED, merged));
  }
  return merged;
}

void unionTandemSets(const std::vector<const TandemSet*>& sets, TandemSet& out, uint32_t step) {
  const uint64_t unit = unitOf(step);
  std::vector<IndexTandem> all;
  size_t total = 0;
  for (const TandemSet* set : sets) total += set->size();
  all.reserve(total);
  for (const TandemSet* set : sets)
    for (const IndexTandem& r : *set)
      if (!isEmptyRange(r)) all.push_back(r);
  std::sort(all.begin(), all.end());
  out.clear();
  if (all.empty()) return;
  // Sorted by first: a range joins the current one when it starts no later
  // than one step after the current one's last piece.
  IndexTandem current = all.front();
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i].first <= addSaturated(current.second, unit)) {
      // The larger end is kept because a range may lie wholly inside the current one: {11, 21}
      // after {1, 91} must not shorten it.
      current.second = std::max(current.second, all[i].second);
    } else {
      // Finished ranges come out in ascending order, so the end of out is the right insertion
      // hint.
      out.insert(out.end(), current);
      current = all[i];
    }
  }
  out.insert(out.end(), current);
}

void removeTandemFromSet(TandemSet& set, const IndexTandem& range, uint32_t step) {
  if (isEmptyRange(range)) return;
  const uint64_t unit = unitOf(step);
  // The hits are copied before set is changed, so the pieces put back below cannot disturb the
  // walk or be cut a second time.
  std::vector<IndexTandem> hit;
  for (auto it = set.begin(); it != set.end() && it->first <= range.second; ++it)
    if (!isEmptyRange(*it) && overlaps(*it, range)) hit.push_back(*it);
  for (const IndexTandem& old : hit) {
    set.erase(old);
    // The second test keeps the unsigned subtraction from wrapping. With step 10, taking {11, 21}
    // from {1, 41} leaves {1, 1} on the left and {31, 41} on the right.
    if (old.first < range.first && range.first >= unit) {
      IndexTandem left = rangeOrNone(old.first, range.first - unit);
      if (!isEmptyRange(left)) set.insert(left);
    }
    if (old.second > range.second && range.second <= std::numeric_limits<uint64_t>::max() - unit) {
      IndexTandem right = rangeOrNone(range.second + unit, old.second);
      if (!isEmptyRange(right)) set.insert(right);
    }
  }
}

int intersectTandem(const IndexTandem& a, const IndexTandem& b, IndexTandem& firsts, IndexTandem& result,
                    IndexTandem& lasts, uint32_t step) {
  // The outputs are cleared before a and b are read, so none of them may be the same object as a
  // or b; on -1 all three stay {0, 0}.
  firsts = IndexTandem();
  result = IndexTandem();
  lasts = IndexTandem();
  if (isEmptyRange(a) || isEmptyRange(b) || !overlaps(a, b)) return -1;
  const uint64_t unit = unitOf(step);
  result = IndexTandem(std::max(a.first, b.first), std::min(a.second, b.second));
  // Only the rest of a is reported, never that of b. With step 10, a {1, 41} and b {11, 61} give
  // result {11, 41}, firsts {1, 1} and an empty lasts.
  if (a.first < result.first && result.first >= unit) firsts = rangeOrNone(a.first, result.first - unit);
  if (a.second > result.second && result.second <= std::numeric_limits<uint64_t>::max() - unit)
    lasts = rangeOrNone(result.second + unit, a.second);
  return 0;
}

std::string tandemSetToString(const TandemSet& set, uint32_t step) {
  std::string out;
  for (const IndexTandem& r : set) {
    if (!out.empty()) out += ",";
    // step only selects the display here. With step 0, {1, 2049} is shown as "0-2"; with another
    // step it is "1-2049".
    uint64_t first = step == 0 ? r.first >> 10 : r.first;
    uint64_t second = step == 0 ? r.second >> 10 : r.second;
    out += std::to_string(first) + "-" + std::to_string(second);
  }
  return out;
}

}  // namespace Switch
}  // namespace P2P
