#ifndef ZV_SWITCH_SWITCHCMDFIELD_H
#define ZV_SWITCH_SWITCHCMDFIELD_H

// Typed reads and the few composite writes of a switch command's field table,
// shared by the command classes' accessors. Every read works on a copy of the
// filed value: reading a value consumes it, and a field may be read again.
// A missing field reads as 0, the empty text, an unset address; the reads
// that report it answer -1 (or false) and leave the caller's value alone.
//
// NOT thread safe: like the table, used by the one thread that holds the command.

#include <ace/INET_Addr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/IndexTandem.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoTable.h"
#include "Private_Network/Proto_Addr.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {
class Command;
class NodeInformation;
class Source;
class TransportLayer;
}  // namespace Network

namespace Switch {
class FloodSourcePoint;

namespace SwitchCmdField {

typedef std::vector<P2P::Network::Proto_Addr> RSVec;
using P2P::Network::ProtoTable;

// The capacity every switch uuid list is written into.
constexpr uint32_t UUID_LIST_BLOCK = 1024;

uint8_t getU8(ProtoTable& table, uint16_t id);
uint16_t getU16(ProtoTable& table, uint16_t id);
uint32_t getU32(ProtoTable& table, uint16_t id);
uint64_t getU64(ProtoTable& table, uint16_t id);
// A string or uuid field as text.
std::string getText(ProtoTable& table, uint16_t id);
std::wstring getWText(ProtoTable& table, uint16_t id);
P2P::Network::Proto_Addr getAddr(ProtoTable& table, uint16_t id);
// false when the field is missing.
bool getInetAddr(ProtoTable& table, uint16_t id, ACE_INET_Addr& out);
// The lists append to out; -1 when the field is missing.
int getList(ProtoTable& table, uint16_t id, std::vector<uint8_t>& out);
int getList(ProtoTable& table, uint16_t id, std::vector<uint16_t>& out);
int getList(ProtoTable& table, uint16_t id, std::vector<uint32_t>& out);
int getList(ProtoTable& table, uint16_t id, std::vector<P2P::Network::Proto_Addr>& out);
int getList(ProtoTable& table, uint16_t id, std::vector<ACE_INET_Addr>& out);
int getList(ProtoTable& table, uint16_t id, std::vector<std::string>& out);
int getRange(ProtoTable& table, uint16_t id, P2P::Network::IndexTandem& out);
// out holds a new node read through rs; -1 when the field is missing or the
// node has no uuid (a record that did not decode).
int getNode(ProtoTable& table, uint16_t id, const RSVec& rs, P2P::Network::NodeSmartPt& out);
// Appends the nodes read through rs; -1 when the field is missing.
int getNodeList(ProtoTable& table, uint16_t id, const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out);
// out gets a new data block with a copy of the bytes (left alone for an empty
// value); -1 when the field is missing.
int getBlock(ProtoTable& table, uint16_t id, ACE_Message_Block& out);
// -1 when the field is missing.
int getSource(ProtoTable& table, uint16_t id, P2P::Network::Source& out);

// What a node that passes a request on to its target keeps of the request it
// got, to answer it when the target's answer comes back: the id of the peer
// link it came in on (never the link itself), the forwarded flag, its request
// id and its sender's socket address.
struct ForwardedFrom {
  uint32_t linkID = 0;
  bool forwarded = false;
  uint32_t requestID = 0;
  ACE_INET_Addr sender;
};

// Files a uuid list in a block of UUID_LIST_BLOCK bytes.
void setUUIDList(ProtoTable& table, uint16_t id, const std::vector<std::string>& ids);
// Files a copy of len bytes at data (null or 0: an empty value).
void setBytes(ProtoTable& table, uint16_t id, const char* data, size_t len);

// Answers requestId with the error (20, code) over transport to addr: 1,
// or -1 when it could not be sent.
int answerError(uint32_t requestId, unsigned int code, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr);
// The same with the error's type.
int answerError(uint32_t requestId, unsigned short type, unsigned int code, P2P::Network::TransportLayer* transport,
                ACE_INET_Addr* addr);
// The same with an English text (null: none).
int answerError(uint32_t requestId, unsigned short type, unsigned int code, const wchar_t* textEN,
                P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr);

// Sends answer (the caller's reference passes to this call) to requestId. An
// answer that does not encode (a field of its row left unset) is not sent:
// the command is logged and the error (20, 10) answered instead, so the
// requester learns at once rather than by its time-out. 1 when the answer was
// sent, -1 otherwise.
int sendAnswer(P2P::Network::Command* answer, uint32_t requestId, P2P::Network::TransportLayer* transport,
               ACE_INET_Addr* addr);

namespace testing {
// Called with each answer sendAnswer is given, before it is checked (null:
// none). Tests use it to leave a field unset. Set while no command runs.
typedef void (*AnswerHook)(P2P::Network::Command* answer);
void setAnswerHook(AnswerHook hook);
}  // namespace testing

// A request's sender: addr when given, else the transport's remote address
// (unset when neither is known).
ACE_INET_Addr requesterOf(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr);
// The transport's type, 0 for none.
int tlTypeOf(P2P::Network::TransportLayer* transport);

// The root servers of uuid's source: its source point's (sp may be null),
// else those the network controller keeps for uuid.
RSVec sourceRS(const std::string& uuid, FloodSourcePoint* sp);
// The nodes of an answer's node list (60052) read through rs, with their
// bytes (10008), stored for uuid's source (NodeManager::addNodeVec).
void storeAnsweredNodes(ProtoTable& table, const std::string& uuid, const RSVec& rs);

// "a.b.c.d:port" of a's IPv4 address.
std::string ipPort(const ACE_INET_Addr& a);
// The server a request went to: the answer's sender (addr), else the
// request's destination; false when neither is known.
bool serverOf(P2P::Network::Command& request, ACE_INET_Addr* addr, ACE_INET_Addr& out);
// Tells the RDC list of uuid's source point that the server of request
// answered (answered true) or timed out; nothing without that list or a
// known server. server (may be null) gets the server. Whether the server is
// known. The RDC list locks itself.
bool noteServer(const std::string& uuid, P2P::Network::Command& request, P2P::Network::TransportLayer* transport,
                ACE_INET_Addr* addr, bool answered, ACE_INET_Addr* server = nullptr);

}  // namespace SwitchCmdField
}  // namespace Switch
}  // namespace P2P

#endif
