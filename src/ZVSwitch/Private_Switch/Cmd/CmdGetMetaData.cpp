/*
 * Carries a request for metadata items and turns its compact name text into single names. The
 * setters store the text unchanged, and only getMetaNameList expands it, through expandMetaNames,
 * which splits the text and has expandItem resolve each piece. A limit on the names added is
 * handed down to stop long ranges early.
 */
#include "Private_Switch/Cmd/CmdGetMetaData.h"

#include <ace/Log_Msg.h>

#include <cstdio>

#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

namespace {

// The longest base a range item may have.
const size_t kMaxRangeBase = 99;

// A non-empty run of decimal digits that fits an int.
bool parseNumber(const std::string& text, int& out) {
  // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow. Signs
  // and blanks are refused.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Appends the names one item stands for; false once out holds limit names.
bool expandItem(const std::string& item, std::vector<std::string>& out, size_t limit) {
  if (item.empty() || item == "NONE") return true;
  const size_t hash = item.find('#');
  const size_t underscore = hash == std::string::npos ? std::string::npos : item.find('_', hash + 1);
  int first = 0;
  int last = 0;
  // For "a#1_3" hash is 1 and underscore is 3, which gives a#1, a#2 and a#3. An item that fails
  // any test here is kept as a literal name.
  const bool range = underscore != std::string::npos && hash <= kMaxRangeBase &&
                     parseNumber(item.substr(hash + 1, underscore - hash - 1), first) &&
                     parseNumber(item.substr(underscore + 1), last);
  if (!range) {
    if (out.size() >= limit) return false;
    out.push_back(item);
    return true;
  }
  const std::string base = item.substr(0, hash);
  // A range whose first number is above its last adds nothing and still counts as success. Leading
  // zeros are lost: "a#01_02" gives a#1 and a#2.
  for (int n = first; n <= last; ++n) {
    if (out.size() >= limit) return false;
    char number[16];
    std::snprintf(number, sizeof(number), "#%d", n);
    out.push_back(base + number);
  }
  return true;
}

}  // namespace

CmdGetMetaData::CmdGetMetaData() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 108);
  setType(TYPE_REQUEST);
}

CmdGetMetaData::~CmdGetMetaData() {}

void CmdGetMetaData::setFlags16(uint16_t flags) { getProtoTable().setField(60044, new ProtoAny(flags)); }

uint16_t CmdGetMetaData::getFlags16() { return SwitchCmdField::getU16(getProtoTable(), 60044); }

void CmdGetMetaData::setMetaName(const char* names) { getProtoTable().setField(10005, new ProtoAny(names, false)); }

std::string CmdGetMetaData::getMetaName() { return SwitchCmdField::getText(getProtoTable(), 10005); }

int CmdGetMetaData::getMetaNameList(std::vector<std::string>& out) {
  // Tells a missing field from an empty text, which returns 0 and adds no names.
  if (getProtoTable().getField(10005) == nullptr) return -1;
  expandMetaNames(getMetaName(), out);
  return 0;
}

void CmdGetMetaData::setMetaNum(uint16_t num) { getProtoTable().setField(60043, new ProtoAny(num)); }

uint16_t CmdGetMetaData::getMetaNum() { return SwitchCmdField::getU16(getProtoTable(), 60043); }

void CmdGetMetaData::setRequesterText(const char* text) { m_requesterText = text != nullptr ? text : ""; }

void CmdGetMetaData::expandMetaNames(const std::string& text, std::vector<std::string>& out) {
  const size_t start = out.size();
  // Counted from the present size, so names the caller already had in out do not use up the
  // allowance.
  const size_t limit = start + MAX_EXPANDED_NAMES;
  // The first item ends at ';' only; later items also end at a blank.
  size_t end = text.find(';');
  // "x y;a b" gives "x y", "a" and "b". Without a ';' end is npos and the whole text is one item.
  bool room = expandItem(text.substr(0, end), out, limit);
  size_t pos = end == std::string::npos ? text.size() : end + 1;
  while (room && pos < text.size()) {
    end = text.find_first_of("; ", pos);
    if (end == std::string::npos) end = text.size();
    room = expandItem(text.substr(pos, end - pos), out, limit);
    pos = end + 1;
  }
  // Room runs out only when a further name is due, so a list that fits the limit exactly is not
  // reported as cut.
  if (!room) {
    ACE_ERROR((LM_ERROR, "[CmdGetMetaData::getMetaNameList]name list cut at %d names\n",
               static_cast<int>(out.size() - start)));
  }
}

}  // namespace Switch
}  // namespace P2P
