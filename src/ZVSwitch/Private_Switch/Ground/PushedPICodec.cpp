// The codecs of the pushed piece-index block, the link-information block and
// the piece-index set block (inherited by SwitchController).
#include <ace/Log_Msg.h>

#include <algorithm>
#include <limits>

#include "Private_Switch/Ground/PackedIndex.h"
#include "Private_Switch/Ground/PushedPICodec.h"
#include "Private_Util/ByteReader.h"
#include "Private_Util/ByteWriter.h"

using P2P::Network::IndexTandem;

namespace P2P {
namespace Switch {

namespace {

const uint8_t PP_KIND = 5;
const uint8_t LI_KIND = 0;
// At most this many ranges go into one pushed block.
const size_t MAX_PUSHED_RANGES = 30;
// A peer's pushed block is never near this long; reading stops once this much is left.
const size_t PUSHED_TAIL_LIMIT = 1024;
const size_t MAX_SET_RANGES = 100;
const size_t SET_BLOCK_SIZE = 1024;

bool validWidth(uint8_t w) { return w == 0 || w == 1 || w == 2 || w == 4 || w == 8; }

// Empties block and gives it room for n bytes.
bool prepare(ACE_Message_Block& block, size_t n) {
  if (block.data_block() == nullptr) return block.init(n) == 0;
  block.reset();
  return block.space() >= n || block.size(n) == 0;
}

// Readers and writers over the block itself: the packed indexes between
// their fields move the same read and write positions.
using P2P::Util::ByteReader;
using P2P::Util::ByteWriter;

// One packed index at the block's read position, moving it; false (the block
// as it was) when the block is short or the width is bad.
bool readPacked(ACE_Message_Block& block, uint8_t stepKB, uint8_t width, uint64_t base, uint64_t& v) {
  return readPackedIndex(stepKB, width, base, block, v) == 0;
}

bool addOverflows(uint64_t a, uint64_t b) { return a > std::numeric_limits<uint64_t>::max() - b; }

void record(std::vector<PIChangedInfo>* changes, uint32_t linkID, uint8_t kind, const IndexTandem& range) {
  if (changes != nullptr) changes->push_back(PIChangedInfo(linkID, kind, range));
}

// Cuts set to the span [first, last] the peer announced: ranges wholly
// outside go, ranges reaching past either bound are cut at it. One-piece
// ranges at either bound lie inside and stay.
void clipToSpan(TandemSet& set, uint64_t first, uint64_t last, uint32_t linkID,
                std::vector<PIChangedInfo>* changes) {
  std::vector<IndexTandem> hit;
  for (const IndexTandem& r : set)
    if (r.first < first || r.second > last) hit.push_back(r);
  for (const IndexTandem& old : hit) {
    set.erase(old);
    record(changes, linkID, PIChangedInfo::REMOVED, old);
    if (old.second < first || old.first > last) continue;
    IndexTandem cut(std::max(old.first, first), std::min(old.second, last));
    if (set.insert(cut).second) record(changes, linkID, PIChangedInfo::ADDED, cut);
  }
}

}  // namespace

void PushedPICodec::wrapPIToPush(bool /*flag*/, bool mediaPlay, uint8_t stepKB, bool portalChild,
                                    uint8_t freeCapability, uint8_t roleState, uint8_t v1, uint8_t v2, uint8_t v3,
                                    uint8_t v4, uint64_t position, uint64_t peerPosition, uint8_t g1, uint8_t g2,
                                    const TandemSet& current, TandemSet& lastPushed, ACE_Message_Block& block) {
  // The peer wants nothing before the range it is in (or the one before it).
  TandemSet::const_iterator from = current.lower_bound(IndexTandem(peerPosition, 0));
  if (from != current.begin()) --from;
  TandemSet trimmed;
  for (TandemSet::const_iterator it = from; it != current.end() && trimmed.size() < MAX_PUSHED_RANGES; ++it)
    trimmed.insert(trimmed.end(), *it);

  // Both walks in start order; what equals the last push the peer has.
  std::vector<IndexTandem> toSend;
  TandemSet::const_iterator a = trimmed.begin();
  TandemSet::const_iterator b = lastPushed.begin();
  while (a != trimmed.end()) {
    if (b == lastPushed.end()) {
      toSend.push_back(*a++);
    } else if (*a == *b) {
      ++a;
      ++b;
    } else if (a->second < b->first) {
      toSend.push_back(*a++);
    } else if (b->second < a->first) {
      ++b;
    } else {
      toSend.push_back(*a++);
      ++b;
    }
  }

  uint64_t firstIndex = 0;
  uint64_t lastEnd = 0;
  if (!current.empty()) firstIndex = current.begin()->first;
  // The largest end: the peer cuts its set to this, so no range may reach past it.
  for (const IndexTandem& r : current) lastEnd = std::max(lastEnd, r.second);
  uint64_t base = toSend.empty() ? 0 : std::min(toSend.front().first, position);

  const uint8_t wFirst = getPackedIndexWidth(firstIndex, 0, stepKB);
  const uint8_t wBase = getPackedIndexWidth(base, 0, stepKB);
  const uint8_t wPos = getPackedIndexWidth(position, base, stepKB);
  const uint8_t wLast = getPackedIndexWidth(lastEnd, base, stepKB);
  uint8_t wRange = 0;
  for (const IndexTandem& r : toSend)
    wRange = std::max({wRange, getPackedIndexWidth(r.first, base, stepKB), getPackedIndexWidth(r.second, base, stepKB)});

  const size_t size = 13 + wFirst + wBase + wPos + wLast + 2 * toSend.size() * wRange;
  if (!prepare(block, size)) {
    ACE_ERROR((LM_ERROR, "[SwitchController::wrapPIToPush]no memory for %u bytes\n", static_cast<unsigned>(size)));
    return;
  }
  ByteWriter out(block);
  out.u8(PP_KIND);
  out.u8(stepKB);
  out.u8(freeCapability);
  out.u8(roleState);
  out.u8(static_cast<uint8_t>((portalChild ? 0x20 : 0) | (mediaPlay ? 0x10 : 0) | wFirst));
  out.u8(static_cast<uint8_t>((wBase << 4) | wPos));
  out.u8(static_cast<uint8_t>((wLast << 4) | wRange));
  out.u8(v1);
  out.u8(v2);
  out.u8(v3);
  out.u8(v4);
  writePackedIndex(firstIndex, 0, stepKB, wFirst, block);
  writePackedIndex(base, 0, stepKB, wBase, block);
  writePackedIndex(position, base, stepKB, wPos, block);
  writePackedIndex(lastEnd, base, stepKB, wLast, block);
  out.u8(g1);
  out.u8(g2);
  for (const IndexTandem& r : toSend) {
    writePackedIndex(r.first, base, stepKB, wRange, block);
    writePackedIndex(r.second, base, stepKB, wRange, block);
  }
  lastPushed.swap(trimmed);
}

int PushedPICodec::parsePeerPushedPI(uint32_t linkID, TandemSet& peerSet, ACE_Message_Block& block,
                                        std::vector<PIChangedInfo>* changes, bool& mediaPlay, bool& portalChild,
                                        uint8_t& freeCapability, uint8_t& roleState, uint8_t& v1, uint8_t& v2,
                                        uint8_t& v3, uint8_t& v4, uint64_t& firstIndex, uint64_t& position,
                                        uint64_t& lastEnd, uint8_t& g1, uint8_t& g2) {
  ByteReader in(block);
  char* const readFrom = block.rd_ptr();
  uint8_t kind = 0, stepKB = 0, f = 0, role = 0, b4 = 0, b5 = 0, b6 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0;
  if (!in.u8(kind) || kind != PP_KIND) {
    block.rd_ptr(readFrom);
    ACE_ERROR((LM_ERROR, "[SwitchController::parsePeerPushedPI]not a pushed PI block, link:%u\n", linkID));
    return -1;
  }
  uint64_t first = 0, base = 0, pos = 0, last = 0;
  uint8_t h1 = 0, h2 = 0;
  bool ok = in.u8(stepKB) && in.u8(f) && in.u8(role) && in.u8(b4) && in.u8(b5) && in.u8(b6) && in.u8(r1) &&
            in.u8(r2) && in.u8(r3) && in.u8(r4);
  const uint8_t wFirst = b4 & 0x0F, wBase = b5 >> 4, wPos = b5 & 0x0F, wLast = b6 >> 4, wRange = b6 & 0x0F;
  ok = ok && validWidth(wFirst) && validWidth(wBase) && validWidth(wPos) && validWidth(wLast) &&
       validWidth(wRange);
  ok = ok && readPacked(block, stepKB, wFirst, 0, first) && readPacked(block, stepKB, wBase, 0, base) &&
       readPacked(block, stepKB, wPos, base, pos) && readPacked(block, stepKB, wLast, base, last) && in.u8(h1) &&
       in.u8(h2);
  std::vector<IndexTandem> ranges;
  while (ok && in.remaining() > 0) {
    const size_t before = in.remaining();
    IndexTandem r;
    ok = readPacked(block, stepKB, wRange, base, r.first) && readPacked(block, stepKB, wRange, base, r.second);
    if (!ok || in.remaining() == before) break;
    ok = !isEmptyRange(r);
    if (ok) ranges.push_back(r);
    if (in.remaining() >= PUSHED_TAIL_LIMIT) break;
  }
  // Ranges under an empty announced span cannot come from a sound writer.
  ok = ok && (ranges.empty() || !isEmptyRange(IndexTandem(first, last)));
  if (!ok) {
    block.rd_ptr(readFrom);
    ACE_ERROR((LM_ERROR, "[SwitchController::parsePeerPushedPI]bad pushed PI block, link:%u\n", linkID));
    return -1;
  }

  int result = 1;
  if (peerSet.empty()) {
    for (const IndexTandem& r : ranges)
      if (peerSet.insert(r).second) record(changes, linkID, PIChangedInfo::ADDED, r);
  } else if (!ranges.empty()) {
    clipToSpan(peerSet, first, last, linkID, changes);
    const uint32_t step = static_cast<uint32_t>(stepKB) * 1024;
    for (const IndexTandem& r : ranges) {
      if (!peerSet.insert(r).second) continue;
      record(changes, linkID, PIChangedInfo::ADDED, r);
      mergeTandemSet(peerSet, r, step, linkID, changes);
    }
    result = 0;
  }
  mediaPlay = (b4 & 0x10) != 0;
  portalChild = (b4 & 0x20) != 0;
  freeCapability = f;
  roleState = role;
  v1 = r1;
  v2 = r2;
  v3 = r3;
  v4 = r4;
  firstIndex = first;
  position = pos;
  lastEnd = last;
  g1 = h1;
  g2 = h2;
  return result;
}

void PushedPICodec::wrapLinkInfoToPush(uint8_t stepKB, uint64_t firstIndex, uint64_t position, uint8_t gapA,
                                          uint8_t gapB, uint8_t freeCapability, uint8_t roleState, uint8_t dcoPri,
                                          bool flagL, uint8_t bufferValue, uint8_t partnerValue,
                                          uint32_t stepBytes, TandemSet& set, ACE_Message_Block& block) {
  ACE_Message_Block setBlock(SET_BLOCK_SIZE);
  wrapPISet(set, stepBytes, setBlock);
  // The reader gives back piece starts; a position inside a piece goes out
  // as its piece's start here, once, so the base and the deltas against it
  // agree on one value.
  const uint32_t pieceBytes = static_cast<uint32_t>(stepKB) * 1024;
  if (pieceBytes != 0) {
    firstIndex = pieceStartOf(firstIndex, pieceBytes);
    position = pieceStartOf(position, pieceBytes);
  }
  const uint64_t base = std::min(firstIndex, position);
  const uint8_t wBase = getPackedIndexWidth(base, 0, stepKB);
  const uint8_t wFirst = getPackedIndexWidth(firstIndex, base, stepKB);
  const uint8_t wPos = getPackedIndexWidth(position, base, stepKB);
  const size_t size = 11 + wBase + wFirst + wPos + setBlock.length();
  if (!prepare(block, size)) {
    ACE_ERROR(
        (LM_ERROR, "[SwitchController::wrapLinkInfoToPush]no memory for %u bytes\n", static_cast<unsigned>(size)));
    return;
  }
  ByteWriter out(block);
  out.u8(LI_KIND);
  out.u8(stepKB);
  out.u8(static_cast<uint8_t>((flagL ? 0x10 : 0) | wBase));
  out.u8(static_cast<uint8_t>((wFirst << 4) | wPos));
  out.u8(freeCapability);
  out.u8(roleState);
  out.u8(dcoPri);
  out.u8(bufferValue);
  out.u8(partnerValue);
  writePackedIndex(base, 0, stepKB, wBase, block);
  writePackedIndex(firstIndex, base, stepKB, wFirst, block);
  writePackedIndex(position, base, stepKB, wPos, block);
  out.u8(gapA);
  out.u8(gapB);
  block.copy(setBlock.rd_ptr(), setBlock.length());
}

int PushedPICodec::parsePushedLinkInfo(ACE_Message_Block& block, uint8_t& stepKB, uint64_t& firstIndex,
                                          uint64_t& position, uint8_t& gapA, uint8_t& gapB,
                                          uint8_t& freeCapability, uint8_t& roleState, uint8_t& dcoPri,
                                          bool& flagL, uint8_t& bufferValue, uint8_t& partnerValue,
                                          TandemSet& set) {
  ByteReader in(block);
  char* const readFrom = block.rd_ptr();
  uint8_t kind = 0, step = 0, b2 = 0, b3 = 0, f = 0, role = 0, dco = 0, buffer = 0, partner = 0, a = 0, b = 0;
  if (!in.u8(kind) || kind != LI_KIND) {
    block.rd_ptr(readFrom);
    ACE_ERROR((LM_ERROR, "[SwitchController::parsePushedLinkInfo]not a link info block\n"));
    return -1;
  }
  uint64_t base = 0, first = 0, pos = 0;
  uint32_t setStep = 0;
  bool ok = in.u8(step) && in.u8(b2) && in.u8(b3) && in.u8(f) && in.u8(role) && in.u8(dco) && in.u8(buffer) &&
            in.u8(partner);
  const uint8_t wBase = b2 & 0x0F, wFirst = b3 >> 4, wPos = b3 & 0x0F;
  ok = ok && validWidth(wBase) && validWidth(wFirst) && validWidth(wPos) && readPacked(block, step, wBase, 0, base) &&
       readPacked(block, step, wFirst, base, first) && readPacked(block, step, wPos, base, pos) && in.u8(a) &&
       in.u8(b);
  // A set block cut short is a bad block like any other field.
  ok = ok && parsePISet(block, set, setStep) >= 0;
  if (!ok) {
    block.rd_ptr(readFrom);
    ACE_ERROR((LM_ERROR, "[SwitchController::parsePushedLinkInfo]bad link info block\n"));
    return -1;
  }
  stepKB = step;
  firstIndex = first;
  position = pos;
  gapA = a;
  gapB = b;
  freeCapability = f;
  roleState = role;
  dcoPri = dco;
  flagL = (b2 & 0x10) != 0;
  bufferValue = buffer;
  partnerValue = partner;
  return 0;
}

void PushedPICodec::wrapPISet(TandemSet& set, uint32_t step, ACE_Message_Block& block) {
  if (!prepare(block, SET_BLOCK_SIZE)) {
    ACE_ERROR((LM_ERROR, "[SwitchController::wrapPISet]no memory for the set block\n"));
    return;
  }
  ByteWriter out(block);
  if (step == 0) {
    // Gaps and lengths are counted in steps: without one there is nothing to count in.
    ACE_ERROR((LM_ERROR, "[SwitchController::wrapPISet]step is 0, %u ranges not written\n",
               static_cast<unsigned>(set.size())));
    out.be16(0);
    return;
  }
  if (set.size() > MAX_SET_RANGES) {
    std::vector<IndexTandem> byLength(set.begin(), set.end());
    std::stable_sort(byLength.begin(), byLength.end(), [](const IndexTandem& x, const IndexTandem& y) {
      return x.getDistance() < y.getDistance();
    });
    for (size_t i = 0; i < byLength.size() - MAX_SET_RANGES; ++i) set.erase(byLength[i]);
  }
  out.be16(static_cast<uint16_t>(set.size()));
  if (set.empty()) return;
  out.be32(step);
  out.be32(static_cast<uint32_t>(set.begin()->first >> 32));
  out.be32(static_cast<uint32_t>(set.begin()->first));
  uint64_t prevEnd = 0;
  for (TandemSet::const_iterator it = set.begin(); it != set.end(); ++it) {
    if (it != set.begin()) out.be32(static_cast<uint32_t>((it->first - prevEnd) / step));
    out.be32(static_cast<uint32_t>(it->getDistance() / step));
    prevEnd = it->second;
  }
}

int PushedPICodec::parsePISet(ACE_Message_Block& block, TandemSet& set, uint32_t& step) {
  ByteReader in(block);
  char* const readFrom = block.rd_ptr();
  uint16_t count = 0;
  if (!in.be16(count)) return -1;
  if (count == 0) return 1;
  // Step, first start, the first length, then a gap and a length per further range.
  const size_t needed = 4 + 8 + 4 + (static_cast<size_t>(count) - 1) * 8;
  uint32_t unit = 0, high = 0, low = 0;
  if (in.remaining() < needed || !in.be32(unit) || !in.be32(high) || !in.be32(low)) {
    block.rd_ptr(readFrom);
    return -1;
  }
  TandemSet got;
  uint64_t start = (static_cast<uint64_t>(high) << 32) | low;
  uint64_t prevEnd = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t gap = 0, length = 0;
    if (i > 0) {
      in.be32(gap);
      const uint64_t skip = static_cast<uint64_t>(gap) * unit;
      if (addOverflows(prevEnd, skip)) {
        block.rd_ptr(readFrom);
        return -1;
      }
      start = prevEnd + skip;
    }
    in.be32(length);
    const uint64_t span = static_cast<uint64_t>(length) * unit;
    if (addOverflows(start, span)) {
      block.rd_ptr(readFrom);
      return -1;
    }
    got.insert(IndexTandem(start, start + span));
    prevEnd = start + span;
  }
  set.insert(got.begin(), got.end());
  step = unit;
  return 0;
}

}  // namespace Switch
}  // namespace P2P
