/*
 * Encodes and decodes a command body by walking the parameter groups the schema registry gives for
 * the command's prefix, id and type, with the field values kept in a single table. Those three
 * values pick the groups, so they must be set before a body is written or read. The response
 * handlers record an answer or an error in the base command. The RS list helpers use the same
 * table and turn to a process-wide provider when the field gives nothing usable.
 */
#include "Private_Network/Cmd/CmdCodedBase.h"

#include <ace/Log_Msg.h>

#include <atomic>
#include <cstdio>

#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"

namespace P2P {
namespace Network {

namespace {

// Shared by all coded commands. The release store in setLatestRSProvider pairs with the acquire
// load in fillLatestRS, so what the installing thread wrote before is visible to the thread that
// calls the provider.
std::atomic<CmdCodedBase::LatestRSProvider> g_latestRS{nullptr};

// The field ids of a group, up to 50 and up to the first 0.
std::vector<uint16_t> fieldIds(const ProtoPara& group) {
  std::vector<uint16_t> ids;
  // Ids 5, 7, 0, 9 give 5 and 7. A full group has no closing 0, so the bound is tested first to
  // keep the read inside the array.
  for (int i = 0; i < ProtoPara::MAX_FIELDS && group.fieldIDs[i] != 0; ++i) ids.push_back(group.fieldIDs[i]);
  return ids;
}

}  // namespace

CmdCodedBase::CmdCodedBase() {}

CmdCodedBase::CmdCodedBase(const CmdCodedBase& other) : Command(other), m_table(other.m_table) {}

CmdCodedBase::~CmdCodedBase() {}

void CmdCodedBase::setLatestRSProvider(LatestRSProvider provider) {
  g_latestRS.store(provider, std::memory_order_release);
}

void CmdCodedBase::setCommandID(CmdID_Prefix prefix, uint16_t id) {
  // The base goes first: the table is filled from the getters, which must already give the new
  // prefix and id.
  Command::setCommandID(prefix, id);
  m_table.setProtoVer(getProtoVer());
  m_table.setIdPre(getIDPre());
  m_table.setCmdID(getCommandID());
}

ProtoTable& CmdCodedBase::getProtoTable(PROTO_PARA_POS) { return m_table; }

const ProtoParaList* CmdCodedBase::groups() {
  ProtoUtil* util = ProtoUtil::instance();
  // The type takes part in the lookup, so a later setType can change the groups. Callers must
  // treat null as no groups.
  return util != nullptr ? util->getProtoPara(getIDPre(), getCommandID(), getType()) : nullptr;
}

std::string CmdCodedBase::comments() {
  char text[64];
  std::snprintf(text, sizeof(text), "IDPre:%u ID:%u Type:%u", static_cast<unsigned>(getIDPre()),
                static_cast<unsigned>(getCommandID()), static_cast<unsigned>(getType()));
  return text;
}

int CmdCodedBase::do_response(Command* answer, TransportLayer*, ACE_INET_Addr*) {
  if (answer == nullptr) return 1;
  answer->addref();
  setResponseCommand(answer);
  setResponseState(answer->getType());
  return 1;
}

int CmdCodedBase::do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr) {
  char host[INET6_ADDRSTRLEN] = "unk";
  unsigned port = 0;
  if (addr != nullptr) {
    // A failed conversion may have touched the buffer, so the placeholder is written again.
    if (addr->get_host_addr(host, sizeof(host)) == nullptr) std::snprintf(host, sizeof(host), "unk");
    port = addr->get_port_number();
  }
  const unsigned tlType = transport != nullptr ? transport->getTLType() : 0;
  ACE_ERROR((LM_ERROR,
             "[FloodSPCmdCodedBase::do_error]Cmd %C error, Request ID %u, peer:%C:%u, tltype:%u, errortype %d",
             comments().c_str(), static_cast<unsigned>(getRequestID()), host, port, tlType, static_cast<int>(error)));
  setResponseState(static_cast<int>(error));
  return 1;
}

uint16_t CmdCodedBase::getChild() {
  const ProtoParaList* list = groups();
  if (list == nullptr || list->empty()) return 0;
  // Three groups give 4, but an empty list gives 0, not 1.
  return static_cast<uint16_t>(list->size() + 1);
}

void CmdCodedBase::fillLatestRS(std::vector<Proto_Addr>& out) {
  LatestRSProvider provider = g_latestRS.load(std::memory_order_acquire);
  // The provider's result is ignored; a caller can judge only by what is in out.
  if (provider != nullptr) provider(out);
}

void CmdCodedBase::getRSVec(uint16_t fieldId, uint16_t minVer, std::vector<Proto_Addr>& out) {
  ProtoAny* field = m_table.getField(fieldId);
  // With minVer 2012, a command of version 2011 gets the latest list even if it carries the field.
  if (getProtoVer() < minVer || field == nullptr) {
    fillLatestRS(out);
    return;
  }
  // Read from a copy: reading a value consumes it, and the field may be read again.
  ProtoAny copy(*field);
  const std::string text = copy.getSTR();
  if (!rsTextToVec(text.c_str(), out)) fillLatestRS(out);
}

void CmdCodedBase::setRSVec(uint16_t fieldId, std::vector<Proto_Addr>& rs) {
  m_table.setField(fieldId, new ProtoAny(rsVecToText(rs).c_str(), false));
}

void CmdCodedBase::encoded_subclass(XMLProtocolOutput& out) {
  const ProtoParaList* list = groups();
  if (list == nullptr) return;
  // Groups are written in list order, the order in which decodedData reads them.
  for (const ProtoPara& group : *list) {
    if (group.skip != 0) continue;
    std::vector<uint16_t> ids = fieldIds(group);
    m_table.encoded(out, ids);
  }
}

bool CmdCodedBase::decoded_subclass(NodeIterator& first, NodeIterator& last) {
  const ProtoParaList* list = groups();
  const bool hasGroups = list != nullptr && !list->empty();
  ProtoUtil* util = ProtoUtil::instance();
  // The version this node knows for the command; compared with the sender's, it tells a body of
  // another version from a broken one.
  const uint16_t localVer =
      util != nullptr ? util->getCmdProtoVer(getIDPre(), getCommandID()) : ProtoUtil::DEFAULT_PROTO_VER;

  // With local version 2012 and groups in the schema, an empty body is accepted from version 2011
  // and rejected from 2012.
  if (first == last) {
    // An older sender may send less.
    if (!hasGroups || getProtoVer() < localVer) return true;
    ACE_ERROR((LM_ERROR, "[CmdCodedBase::decoded_subclass]IdPre:%u Cmd:%u No data\n", static_cast<unsigned>(getIDPre()),
               static_cast<unsigned>(getCommandID())));
    return false;
  }
  if (hasGroups) return decodedData(*list, first, last);
  // A newer sender may send more.
  if (getProtoVer() > localVer) return true;
  ACE_ERROR((LM_ERROR, "[CmdCodedBase::decoded_subclass]IdPre:%u Cmd:%u No para size\n",
             static_cast<unsigned>(getIDPre()), static_cast<unsigned>(getCommandID())));
  return false;
}

bool CmdCodedBase::decodedData(const ProtoParaList& list, NodeIterator& first, NodeIterator& last) {
  int number = 0;
  for (const ProtoPara& group : list) {
    ++number;
    std::vector<uint16_t> ids = fieldIds(group);
    // The command's version can change after setCommandID, so the table is brought up to date
    // before it reads.
    m_table.setProtoVer(getProtoVer());
    m_table.setIdPre(getIDPre());
    m_table.setCmdID(getCommandID());
    if (!m_table.decoded(first, last, ids)) {
      ACE_ERROR((LM_ERROR,
                 "[CmdCodedBase::decodedData]IdPre:%u, Cmd:%u, type:%d, fidSize:%d, i:%d talbe.decoded error.",
                 static_cast<unsigned>(getIDPre()), static_cast<unsigned>(getCommandID()), static_cast<int>(getType()),
                 static_cast<int>(ids.size()), number));
      // Fields decoded before the failure are not taken back here.
      return false;
    }
  }
  return true;
}

}  // namespace Network
}  // namespace P2P
