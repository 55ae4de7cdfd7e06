#ifndef ZV_SWITCH_TANDEMSET_H
#define ZV_SWITCH_TANDEMSET_H

// The range-set helpers over piece indexes. Every piece index is a 1-based
// piece start (1 + k * step) and a range {first, second} is inclusive, both
// bounds being piece starts; these helpers are the one place that knows it.
// A step of 0 counts as 1 where a neighbouring index is needed.
// Plain functions on the caller's set: the caller locks it.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/IndexTandem.h"
#include "Private_Switch/Ground/PIChangedInfo.h"

namespace P2P {
namespace Switch {

typedef std::set<P2P::Network::IndexTandem> TandemSet;

// The piece start (1 + k * step) of the piece holding index; 0 stays 0.
uint64_t pieceStartOf(uint64_t index, uint32_t step);

// True when the range holds no piece: its first index is 0 or its last is
// below its first.
bool isEmptyRange(const P2P::Network::IndexTandem& range);

// Inserts range into set and merges it with the ranges it overlaps or
// touches ([a, b] and [c, d] touch when c = b + step). An empty range
// changes nothing.
void addTandemToSet(const P2P::Network::IndexTandem& range, TandemSet& set, uint32_t step);

// Merges range, already in set, with its overlapping and touching
// neighbours. When changes is given, a merge appends {linkID, 1, old} for
// every range it takes out (range itself included) and {linkID, 0, merged}
// for the one it puts in; nothing when range had no neighbour to join.
// Returns the range now holding range's pieces (range itself when it is not
// in set or empty).
P2P::Network::IndexTandem mergeTandemSet(TandemSet& set, const P2P::Network::IndexTandem& range, uint32_t step,
                                         uint32_t linkID = 0, std::vector<PIChangedInfo>* changes = nullptr);

// Replaces out with the union of sets, merged as addTandemToSet merges
// (the same set as adding every range one by one), in one sort and pass.
// out must not be one of sets.
void unionTandemSets(const std::vector<const TandemSet*>& sets, TandemSet& out, uint32_t step);

// Takes the pieces of range out of set: removing [x, y] from [a, b] leaves
// [a, x - step] and [y + step, b], each only when not empty.
void removeTandemFromSet(TandemSet& set, const P2P::Network::IndexTandem& range, uint32_t step);

// -1 when a and b share no piece (or either is empty); else 0 with result the
// shared part, firsts the part of a before it and lasts the part of a after
// it (each {0, 0} when there is none).
int intersectTandem(const P2P::Network::IndexTandem& a, const P2P::Network::IndexTandem& b,
                    P2P::Network::IndexTandem& firsts, P2P::Network::IndexTandem& result,
                    P2P::Network::IndexTandem& lasts, uint32_t step);

// "first-second" per range, joined by ","; with step 0 both bounds are
// shown shifted right by 10 (byte positions shown in KiB).
std::string tandemSetToString(const TandemSet& set, uint32_t step);

}  // namespace Switch
}  // namespace P2P

#endif
