/*
 * Gives the command classes typed access to a field table and the common steps of answering a
 * request. The reads go through readCopy, which looks up the field, copies its value and runs a
 * getter on the copy, so a missing field is handled in one place. The answerError overloads all
 * end in the one that takes a text, and sendAnswer falls back on them when an answer does not
 * encode. The helpers at the end work out who sent a request or which server it went to, and pass
 * an answer's nodes and a server's success or time-out on to the source's records.
 */
#include "Private_Switch/Cmd/SwitchCmdField.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/SourceRdcSeam.h"

namespace P2P {
namespace Switch {
namespace SwitchCmdField {

using P2P::Network::ProtoAny;

namespace {

// Calls read on a copy of the field's value; def when the field is missing.
template <class T, class Read>
T readCopy(ProtoTable& table, uint16_t id, T def, Read read) {
  // T is both the type of the default and the type returned, so a caller whose default is a plain
  // 0 has to name T itself.
  ProtoAny* value = table.getField(id);
  if (value == nullptr) return def;
  ProtoAny copy(*value);
  return read(copy);
}

// The getter comes in as a member pointer, so the getList overloads below differ just in the
// element type and the getter they name. With the field missing the getter does not run and out
// stays as it was.
template <class T>
int readList(ProtoTable& table, uint16_t id, std::vector<T>& out, void (ProtoAny::*get)(std::vector<T>&)) {
  return readCopy(table, id, -1, [&out, get](ProtoAny& v) {
    (v.*get)(out);
    return 0;
  });
}

}  // namespace

uint8_t getU8(ProtoTable& table, uint16_t id) {
  return readCopy<uint8_t>(table, id, 0, [](ProtoAny& v) { return v.getUINT8(); });
}

uint16_t getU16(ProtoTable& table, uint16_t id) {
  return readCopy<uint16_t>(table, id, 0, [](ProtoAny& v) { return v.getUINT16(); });
}

uint32_t getU32(ProtoTable& table, uint16_t id) {
  return readCopy<uint32_t>(table, id, 0, [](ProtoAny& v) { return v.getUINT32(); });
}

uint64_t getU64(ProtoTable& table, uint16_t id) {
  // Without the explicit uint64_t the default 0 would make T an int, and 5000000000 would come
  // back cut to 705032704.
  return readCopy<uint64_t>(table, id, 0, [](ProtoAny& v) { return v.getUINT64(); });
}

std::string getText(ProtoTable& table, uint16_t id) {
  return readCopy<std::string>(table, id, std::string(), [](ProtoAny& v) { return v.getSTR(); });
}

std::wstring getWText(ProtoTable& table, uint16_t id) {
  return readCopy<std::wstring>(table, id, std::wstring(), [](ProtoAny& v) { return v.getWSTR(); });
}

P2P::Network::Proto_Addr getAddr(ProtoTable& table, uint16_t id) {
  return readCopy<P2P::Network::Proto_Addr>(table, id, P2P::Network::Proto_Addr(),
                                            [](ProtoAny& v) { return v.getProtoAddr(); });
}

bool getInetAddr(ProtoTable& table, uint16_t id, ACE_INET_Addr& out) {
  // True tells that the field exists, whatever address was read from it; a caller that needs a
  // usable address has to check out as well.
  return readCopy(table, id, false, [&out](ProtoAny& v) {
    v.getInetAddr(out);
    return true;
  });
}

int getList(ProtoTable& table, uint16_t id, std::vector<uint8_t>& out) {
  return readList(table, id, out, &ProtoAny::getUINT8Vec);
}

int getList(ProtoTable& table, uint16_t id, std::vector<uint16_t>& out) {
  return readList(table, id, out, &ProtoAny::getUINT16Vec);
}

int getList(ProtoTable& table, uint16_t id, std::vector<uint32_t>& out) {
  return readList(table, id, out, &ProtoAny::getUINT32Vec);
}

int getList(ProtoTable& table, uint16_t id, std::vector<P2P::Network::Proto_Addr>& out) {
  return readList(table, id, out, &ProtoAny::getProtoAddrVec);
}

int getList(ProtoTable& table, uint16_t id, std::vector<ACE_INET_Addr>& out) {
  return readList(table, id, out, &ProtoAny::getInetAddrVec);
}

int getList(ProtoTable& table, uint16_t id, std::vector<std::string>& out) {
  // A vector of strings is read as a uuid list, the counterpart of setUUIDList; other texts do not
  // belong in this overload.
  return readList(table, id, out, &ProtoAny::getUUIDVec);
}

int getRange(ProtoTable& table, uint16_t id, P2P::Network::IndexTandem& out) {
  return readCopy(table, id, -1, [&out](ProtoAny& v) {
    v.getIndexTandem(out);
    return 0;
  });
}

int getNode(ProtoTable& table, uint16_t id, const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return readCopy(table, id, -1, [&out, &rs](ProtoAny& v) {
    // Read into a local node first, so out keeps its old value when the record turns out to have
    // no uuid.
    P2P::Network::NodeSmartPt node;
    v.getNode(rs, node);
    if (node.node() == nullptr || node.node()->getUUID().empty()) return -1;
    out = node;
    return 0;
  });
}

// 0 tells that the field was there, even if it added no node; a caller that needs nodes checks out
// itself.
int getNodeList(ProtoTable& table, uint16_t id, const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out) {
  return readCopy(table, id, -1, [&out, &rs](ProtoAny& v) {
    v.getNodeVec(rs, out);
    return 0;
  });
}

int getBlock(ProtoTable& table, uint16_t id, ACE_Message_Block& out) {
  return readCopy(table, id, -1, [&out](ProtoAny& v) {
    v.getMB(out);
    return 0;
  });
}

int getSource(ProtoTable& table, uint16_t id, P2P::Network::Source& out) {
  return readCopy(table, id, -1, [&out](ProtoAny& v) {
    v.getSource(out);
    return 0;
  });
}

void setUUIDList(ProtoTable& table, uint16_t id, const std::vector<std::string>& ids) {
  table.setField(id, new ProtoAny(ids, UUID_LIST_BLOCK));
}

void setBytes(ProtoTable& table, uint16_t id, const char* data, size_t len) {
  // The spare byte gives the block a capacity of at least 1 even for an empty value. It does not
  // count as data: len 5 makes a block of capacity 6 and length 5, len 0 one of capacity 1 and
  // length 0.
  ACE_Message_Block block(len + 1);
  if (data != nullptr && len > 0) block.copy(data, len);
  table.setField(id, new ProtoAny(&block));
}

int answerError(uint32_t requestId, unsigned int code, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  // 20 is the error type used when the caller gives just a code.
  return answerError(requestId, 20, code, transport, addr);
}

int answerError(uint32_t requestId, unsigned short type, unsigned int code, P2P::Network::TransportLayer* transport,
                ACE_INET_Addr* addr) {
  return answerError(requestId, type, code, nullptr, transport, addr);
}

int answerError(uint32_t requestId, unsigned short type, unsigned int code, const wchar_t* textEN,
                P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const int sent = P2P::Network::NetworkUtil::sendResponseErrorCmd(requestId, type, code, transport, addr, nullptr,
                                                                   textEN);
  // Any result of the send other than -1 counts as sent and becomes 1, the value a do_request can
  // return as it is.
  return sent == -1 ? -1 : 1;
}

namespace {
testing::AnswerHook g_answerHook = nullptr;
}  // namespace

namespace testing {
void setAnswerHook(AnswerHook hook) { g_answerHook = hook; }
}  // namespace testing

int sendAnswer(P2P::Network::Command* answer, uint32_t requestId, P2P::Network::TransportLayer* transport,
               ACE_INET_Addr* addr) {
  // With no answer nothing goes out, not even an error.
  if (answer == nullptr) return -1;
  if (g_answerHook != nullptr) g_answerHook(answer);
  // Type and request id are set before the trial encoding, so that it tests the answer as it will
  // be sent.
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  answer->setRequestID(requestId);
  // Encoded once here: a transport's encoding failure would only be logged
  // by the field table, and the requester would wait out its retries.
  ACE_Message_Block* probe = new ACE_Message_Block(1024);
  const bool encodes = answer->encoded(probe);
  // The trial's bytes are thrown away; only whether the encoding worked matters here.
  probe->release();
  if (!encodes) {
    ACE_ERROR((LM_ERROR, "[SwitchCmdField::sendAnswer]The answer of command pre:%d id:%d to request %u does not encode\n",
               static_cast<int>(answer->getIDPre()), static_cast<int>(answer->getCommandID()), requestId));
    // This path does not reach sendResponseCmd, so the reference passed in is dropped here, after
    // the log line has read the ids from answer.
    answer->release();
    answerError(requestId, 10, transport, addr);
    // -1 even when the error above went out: it tells that the answer itself was not sent. The
    // caller must not touch answer after this call in either case.
    return -1;
  }
  return P2P::Network::NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
}

std::string ipPort(const ACE_INET_Addr& a) { return P2P::Network::addrText(a); }

ACE_INET_Addr requesterOf(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr requester;
  // A given addr is taken as it is, even with an ip of 0, unlike in serverOf, which then looks
  // further.
  if (addr != nullptr)
    requester = *addr;
  else if (transport != nullptr)
    transport->getRemoteAddress_tl(requester);
  return requester;
}

bool serverOf(P2P::Network::Command& request, ACE_INET_Addr* addr, ACE_INET_Addr& out) {
  if (addr != nullptr && addr->get_ip_address() != 0) {
    out = *addr;
    return true;
  }
  // Reached when there is no usable sender address, as after a time-out. out is overwritten here
  // even if the result is false.
  out = request.getInetAddr();
  return out.get_ip_address() != 0;
}

int tlTypeOf(P2P::Network::TransportLayer* transport) { return transport != nullptr ? transport->getTLType() : 0; }

RSVec sourceRS(const std::string& uuid, FloodSourcePoint* sp) {
  RSVec rs;
  // A given source point decides alone: if its list is empty, the controller is not asked.
  if (sp != nullptr)
    rs = sp->getRS();
  else
    P2P::Network::NetworkController::instance()->getRSByUUID(uuid.c_str(), rs);
  return rs;
}

// Neither read's result is checked, because a missing field leaves its vector empty: without nodes
// nothing is stored, while nodes without their bytes are still passed on with an empty byte list.
void storeAnsweredNodes(ProtoTable& table, const std::string& uuid, const RSVec& rs) {
  std::vector<P2P::Network::NodeSmartPt> nodes;
  std::vector<uint8_t> bytes;
  getNodeList(table, 60052, rs, nodes);
  getList(table, 10008, bytes);
  if (!nodes.empty()) NodeManager::instance()->addNodeVec(uuid.c_str(), nodes, bytes);
}

bool noteServer(const std::string& uuid, P2P::Network::Command& request, P2P::Network::TransportLayer* transport,
                ACE_INET_Addr* addr, bool answered, ACE_INET_Addr* server) {
  ACE_INET_Addr found;
  const bool known = serverOf(request, addr, found);
  if (server != nullptr) *server = found;
  // Declared at function level so that whatever rdcListOf puts into it lives until the list has
  // been used below.
  FloodSPSmartPt keep;
  P2P::Network::RsRdcManager* list = uuid.empty() || !known ? nullptr : SourceRdcSeam::rdcListOf(uuid, keep);
  if (list != nullptr) {
    const int tlType = tlTypeOf(transport);
    if (answered)
      list->saveResponsedPeer(tlType, found);
    else
      list->saveTimeoutPeer(tlType, found);
  }
  // Tells whether the server is known, not whether a list was told: a known server with an empty
  // uuid still gives true.
  return known;
}

}  // namespace SwitchCmdField
}  // namespace Switch
}  // namespace P2P
