#include "Private_Switch/Cmd/CmdSimpleOP.h"

#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

namespace {

// What an empty text travels as.
const char kNoText[] = "N/A";

}  // namespace

CmdSimpleOP::CmdSimpleOP() : m_op(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 155);
  setType(TYPE_REQUEST);
}

CmdSimpleOP::~CmdSimpleOP() {}

void CmdSimpleOP::setOP(uint8_t op) {
  m_op = op;
  getProtoTable().setField(60040, new ProtoAny(op));
}

uint8_t CmdSimpleOP::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdSimpleOP::setSourceUUID(const char* text) {
  m_text = text != nullptr ? text : "";
  getProtoTable().setField(60081, new ProtoAny(m_text.empty() ? kNoText : m_text.c_str(), false));
}

std::string CmdSimpleOP::getSourceUUID() {
  const std::string text = SwitchCmdField::getText(getProtoTable(), 60081);
  return text == kNoText ? std::string() : text;
}

}  // namespace Switch
}  // namespace P2P
