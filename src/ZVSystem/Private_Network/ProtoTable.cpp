#include "Private_Network/ProtoTable.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

namespace {

// The version from which on senders are understood.
const uint16_t kOldestProtoVer = 2011;

// A value with a block is set, even when the block is empty (an empty byte
// block or text travels as a zero-length node); only a missing block is not.
bool isSet(const ProtoAny* value) {
  if (value == nullptr) return false;
  ACE_Message_Block* mb = value->getMB();
  if (mb == nullptr) return false;
  mb->release();
  return true;
}

}  // namespace

ProtoTable::ProtoTable() : m_protoVer(0), m_idPre(0), m_cmdID(0) {}

ProtoTable::ProtoTable(const ProtoTable& other) : m_protoVer(0), m_idPre(0), m_cmdID(0) { copyFrom(other); }

ProtoTable& ProtoTable::operator=(const ProtoTable& other) {
  if (this != &other) {
    clear();
    copyFrom(other);
  }
  return *this;
}

ProtoTable::~ProtoTable() { clear(); }

void ProtoTable::copyFrom(const ProtoTable& other) {
  m_protoVer = other.m_protoVer;
  m_idPre = other.m_idPre;
  m_cmdID = other.m_cmdID;
  // Each table deletes its own values, so the copy holds copies of them.
  for (const auto& entry : other.m_fields) m_fields[entry.first] = new ProtoAny(*entry.second);
}

void ProtoTable::setField(uint16_t fieldId, ProtoAny* value) {
  auto it = m_fields.find(fieldId);
  if (it != m_fields.end()) {
    if (it->second == value) return;
    delete it->second;
    m_fields.erase(it);
  }
  if (value != nullptr) m_fields[fieldId] = value;
}

ProtoAny* ProtoTable::getField(uint16_t fieldId) {
  auto it = m_fields.find(fieldId);
  return it != m_fields.end() ? it->second : nullptr;
}

void ProtoTable::clear() {
  for (auto& entry : m_fields) delete entry.second;
  m_fields.clear();
}

void ProtoTable::encoded(XMLProtocolOutput& out, std::vector<uint16_t>& ids) {
  // The count and every value are checked first: a group cut short would be
  // read by the peer as fields of the wrong ids.
  for (uint16_t id : ids) {
    ProtoAny* value = getField(id);
    if (!isSet(value)) {
      ACE_ERROR((LM_ERROR, "[ProtoTable::encoded]IdPre:%u Cmd:%u field %u is not set\n", static_cast<unsigned>(m_idPre),
                 static_cast<unsigned>(m_cmdID), static_cast<unsigned>(id)));
      P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 10);
      out.goodbit(false);
      return;
    }
  }
  LeafNode count(nullptr, XMLNode::TYPE_UINT8);
  count.setValue_8(static_cast<uint8_t>(ids.size()));
  out.setLeaf(count);
  for (uint16_t id : ids) getField(id)->encoded(out);
}

bool ProtoTable::decoded(NodeIterator& first, NodeIterator& last, std::vector<uint16_t>& ids) {
  clear();
  if (first == last) {
    ACE_ERROR((LM_ERROR, "[ProtoTable::decoded]No size\n"));
    return false;
  }
  const size_t n = (*first)->getUINT8();
  ++first;

  ProtoUtil* util = ProtoUtil::instance();
  if (util == nullptr) return false;
  const uint16_t localVer = util->getCmdProtoVer(m_idPre, m_cmdID);
  if (m_protoVer < kOldestProtoVer) {
    ACE_ERROR((LM_ERROR, "The command(pre:%d,id:%d) proto version:%d not support!\n", static_cast<int>(m_idPre),
               static_cast<int>(m_cmdID), static_cast<int>(m_protoVer)));
    return false;
  }

  for (size_t i = 0; i < ids.size() && i < n; ++i) {
    // An older sender may write fewer fields than it announces.
    if (first == last && m_protoVer < localVer) break;
    ProtoAny* value = new ProtoAny;
    if (!value->decoded(util->getTID(m_idPre, ids[i]), first, last)) {
      ACE_ERROR((LM_ERROR, "[ProtoTable::decoded]%d decoded error", static_cast<int>(ids[i])));
      delete value;
      return false;
    }
    setField(ids[i], value);
  }
  return true;
}

}  // namespace Network
}  // namespace P2P
