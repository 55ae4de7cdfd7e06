/*
 * Packs and unpacks the fields of the metadata name exchange; request and answer share the class
 * and its table. It defines no handlers of its own, so the code that uses it must fill and read
 * the fields.
 */
#include "Private_Switch/Cmd/CmdMetaName.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

namespace {
// What travels for "no names".
const char kNone[] = "N/A";
}  // namespace

CmdMetaName::CmdMetaName() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 140);
  setType(TYPE_REQUEST);
}

CmdMetaName::~CmdMetaName() {}

void CmdMetaName::setSourceUUID(const char* v) {
  // The kept copy turns null into the empty text, while the field is given the pointer as it came.
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdMetaName::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdMetaName::setMetaNum(uint16_t v) {
  getProtoTable().setField(60043, new ProtoAny(v));
}

uint16_t CmdMetaName::getMetaNum() { return SwitchCmdField::getU16(getProtoTable(), 60043); }

void CmdMetaName::setCountList(const std::vector<uint16_t>& v) {
  getProtoTable().setField(60060, new ProtoAny(v));
}

int CmdMetaName::getCountList(std::vector<uint16_t>& out) { return SwitchCmdField::getList(getProtoTable(), 60060, out); }

void CmdMetaName::setMetaLen(uint32_t v) {
  getProtoTable().setField(60038, new ProtoAny(v));
}

uint32_t CmdMetaName::getMetaLen() { return SwitchCmdField::getU32(getProtoTable(), 60038); }

void CmdMetaName::setNames(const char* v) {
  // Null is tested before the first character is read. Both null and "" travel as "N/A", while
  // "a|b" goes out unchanged.
  getProtoTable().setField(60081, new ProtoAny(v == nullptr || *v == '\0' ? kNone : v, false));
}

std::string CmdMetaName::getNames() {
  const std::string names = SwitchCmdField::getText(getProtoTable(), 60081);
  // A peer that really sends the text "N/A" is therefore read as having no names.
  return names == kNone ? std::string() : names;
}

}  // namespace Switch
}  // namespace P2P
