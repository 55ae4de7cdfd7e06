/*
 * Files and reads the two fields of the state command and turns its numeric code into text by
 * searching a fixed table.
 */
#include "Private_Switch/Cmd/CmdStateMonitor.h"

#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

namespace {

struct StateText {
  uint16_t code;
  const char* text;
};

const StateText kStates[] = {
    {CmdStateMonitor::STATE_NORMAL, "Normal"},
    {CmdStateMonitor::STATE_UNREACHABLE, "Unreachable"},
    {CmdStateMonitor::STATE_CDS_CANNOT_UPLOAD, "CDS Cannot Upload"},
    {CmdStateMonitor::STATE_PORTAL_CANNOT_UPLOAD, "Portal Cannot Upload"},
    {CmdStateMonitor::STATE_CPU_TOO_HIGH, "CPU Too High"},
    {CmdStateMonitor::STATE_MEMORY_TOO_HIGH, "Memory Too High"},
    {CmdStateMonitor::STATE_PORTAL_BAD_DOWNLOAD, "Portal Bad Download"},
};

}  // namespace

CmdStateMonitor::CmdStateMonitor() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 138);
  setType(TYPE_REQUEST);
}

CmdStateMonitor::~CmdStateMonitor() {}

void CmdStateMonitor::setStateCode(uint16_t v) { getProtoTable().setField(10007, new ProtoAny(v)); }

// A missing field reads as 0, which is also STATE_NORMAL: a command without the field is read like
// a node in its normal state.
uint16_t CmdStateMonitor::getStateCode() { return SwitchCmdField::getU16(getProtoTable(), 10007); }

void CmdStateMonitor::setName(const char* v) { getProtoTable().setField(10006, new ProtoAny(v, false)); }

std::string CmdStateMonitor::getName() { return SwitchCmdField::getText(getProtoTable(), 10006); }

const char* CmdStateMonitor::getStateDescription(uint16_t code) {
  // Exact match: 1010 gives "CDS Cannot Upload", while 1011 runs through the whole table to the
  // fallback.
  for (const StateText& s : kStates) {
    if (s.code == code) return s.text;
  }
  // Written as bytes, so the result is UTF-8 whatever encoding the compiler assumes for the
  // source.
  return "\xE6\x97\xA0";  // "无"
}

}  // namespace Switch
}  // namespace P2P
