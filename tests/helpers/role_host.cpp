// Role host: the server roles of one node in a test process, without the
// switch controller. Starts the core's application object in its working
// folder, the network controller, the server-role controller (which picks
// the roles from the folder's node-type bits) and the connector's exchange
// with the switch's connector; then reads commands from standard input.
// Usage: role_host --workdir DIR [--role 0-4] [--ip A.B.C.D] [--rs IP:TCP:UDP] [--firewall F NAT]
//   Prints "running" once started ("failed init" and exit 1 when not).
//   Every family-4 command it receives, before its handler:
//     "recv 4/ID type=T req=R from=IP:PORT F=V..." (the fields set, in the
//     schema's order; the value forms are those of send)
//   Commands, one a line:
//     send ID IP:PORT [oneway] [tcp] [F=V...]
//                                a new family-4 command of class ID with fields
//                                F (read through the schema's field types) over
//                                the UDP command socket (tcp: a TCP connection
//                                of its own to IP:PORT): "sent ID R" (R the send's
//                                result), then for a request one of "answer ID ok",
//                                "answer ID error T/C", "answer ID timeout" or
//                                "answer ID failed E"
//     schema                     "schema ID T F:TID..." for every class of the
//                                family (T its type as built, the request
//                                fields in order), then "schema end"
//     answer ID ok|silence       received requests of ID get this answer in
//     answer ID error T C        place of their handler: "answer ID scripted"
//     answer ID real             the handler again
//     call addActiveLink IP:TCP:UDP [UUID]
//                                the DC's link task (the host its owner, UUID
//                                its source) opens a link there: "call
//                                addActiveLink R S" (the add's and the start's
//                                results); each closed link then prints
//                                "link closed ID at MS" (MS the clock seam's)
//     call saveSource UUID MTNBY the switch's server interface saves the source
//                                (its RDC sends it to every RS): "call saveSource
//                                R rdc=0|1 rs=N" (whether the RDC holds it, the
//                                RS it knows)
//     call startSeed UUID KIND IP:TCP:UDP
//                                the same interface asks that node to seed:
//                                "call startSeed R"
//     shell ROLE STEP N          the role shells answer N at that step (as
//                                "shell RDC isRDC 1" makes the RDC hold every
//                                source): "shell ROLE STEP N"
//     clock MS                   the clock seam moves MS ms on: "clock +MS"
//     quit (or the end of input) stops; exit status 0.

#include <unistd.h>

#include <ace/Message_Block.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Private_NetServer/LightLinkTask.h"
#include "Private_NetServer/NetServerInterface.h"
#include "Private_NetServer/RoleShell.h"
#include "Private_NetServer/ServNetworkController.h"
#include "Private_NetServer/ServerConnector.h"
#include "Private_NetServer/cmd/CommandServerFactory.h"
#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/IndexTandem.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/ProtoTable.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/Source.h"
#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Util/ZVApp.h"
#include "common/HostArgs.h"
#include "common/PrintLine.h"
#include "platform/Clock.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

namespace net = P2P::Network;
namespace ns = P2P::NetServer;

void say(const std::string& line) { zvtools::printLine(line); }

// The command's parameter table; protected in the base, read and filled
// here as the command's own setters and getters do.
struct TableAccess : net::CmdCodedBase {
  static net::ProtoTable& of(net::CmdCodedBase& command) {
    return (command.*(&TableAccess::getProtoTable))(net::PROTO_PARA_REQUEST);
  }
};

// Field values as text, one word each: numbers in decimal, texts with
// "%XX" for a space, '%', ',' and control bytes, lists joined by ',',
// a Proto_Addr as "ip:tcp:udp", an ACE address as "ip:port", a piece range
// as "first-second", bytes in hex, a source by its uuid alone. Nodes have
// no text form ("?" on print; refused on send).
std::string escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c <= ' ' || c == '%' || c == ',' || c == 0x7f) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool unescape(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const std::string hex = text.substr(i + 1, 2);
    char* end = nullptr;
    const long v = std::strtol(hex.c_str(), &end, 16);
    if (hex.size() != 2 || *end != '\0') return false;
    out += static_cast<char>(v);
    i += 2;
  }
  return true;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    parts.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

bool parseUnsigned(const std::string& text, uint64_t high, uint64_t& out) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > high) return false;
  out = v;
  return true;
}

std::string inetText(const ACE_INET_Addr& addr) {
  char buf[64];
  return addr.addr_to_string(buf, sizeof buf, 1) == 0 ? buf : "?";
}

bool parseInet(const std::string& text, ACE_INET_Addr& out) {
  return text.find(':') != std::string::npos && out.set(text.c_str(), AF_INET) == 0;
}

template <typename T>
std::string joinNumbers(const std::vector<T>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(static_cast<uint64_t>(v[i]));
  return out;
}

template <typename T>
bool parseNumbers(const std::string& text, uint64_t high, std::vector<T>& out) {
  for (const std::string& part : splitList(text)) {
    uint64_t v = 0;
    if (!parseUnsigned(part, high, v)) return false;
    out.push_back(static_cast<T>(v));
  }
  return true;
}

bool parseTandem(const std::string& text, net::IndexTandem& out) {
  const size_t dash = text.find('-');
  return dash != std::string::npos && parseUnsigned(text.substr(0, dash), UINT64_MAX, out.first) &&
         parseUnsigned(text.substr(dash + 1), UINT64_MAX, out.second);
}

// The text of one value; value is a copy, its reading consumes only the copy.
std::string fieldText(net::ProtoAny value) {
  switch (value.getTid()) {
    case net::PROTO_UINT8: return std::to_string(value.getUINT8());
    case net::PROTO_UINT16: return std::to_string(value.getUINT16());
    case net::PROTO_UINT32: return std::to_string(value.getUINT32());
    case net::PROTO_UINT64: return std::to_string(value.getUINT64());
    case net::PROTO_STR:
    case net::PROTO_ID: return escape(value.getSTR());
    case net::PROTO_WSTR: return escape(zv::platform::toUtf8(value.getWSTR()));
    case net::PROTO_ADDR: return value.getProtoAddr().getAddrStr();
    case net::PROTO_INET_ADDR: {
      ACE_INET_Addr a;
      value.getInetAddr(a);
      return inetText(a);
    }
    case net::PROTO_UINT8_VEC: {
      std::vector<uint8_t> v;
      value.getUINT8Vec(v);
      return joinNumbers(v);
    }
    case net::PROTO_UINT16_VEC: {
      std::vector<uint16_t> v;
      value.getUINT16Vec(v);
      return joinNumbers(v);
    }
    case net::PROTO_UINT32_VEC: {
      std::vector<uint32_t> v;
      value.getUINT32Vec(v);
      return joinNumbers(v);
    }
    case net::PROTO_ID_VEC: {
      std::vector<std::string> v;
      value.getUUIDVec(v);
      std::string out;
      for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + escape(v[i]);
      return out;
    }
    case net::PROTO_ADDR_VEC: {
      std::vector<net::Proto_Addr> v;
      value.getProtoAddrVec(v);
      std::string out;
      for (size_t i = 0; i < v.size(); ++i) out += std::string(i ? "," : "") + v[i].getAddrStr();
      return out;
    }
    case net::PROTO_INET_ADDR_VEC: {
      std::vector<ACE_INET_Addr> v;
      value.getInetAddrVec(v);
      std::string out;
      for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + inetText(v[i]);
      return out;
    }
    case net::PROTO_INDEX_TANDEM: {
      net::IndexTandem t;
      value.getIndexTandem(t);
      return std::to_string(t.first) + "-" + std::to_string(t.second);
    }
    case net::PROTO_INDEX_TANDEM_VEC: {
      std::vector<net::IndexTandem> v;
      value.getIndexTandemVec(v);
      std::string out;
      for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + std::to_string(v[i].first) + "-" + std::to_string(v[i].second);
      return out;
    }
    case net::PROTO_BYTES: {
      ACE_Message_Block block;
      value.getMB(block);
      std::string out;
      char buf[4];
      for (size_t i = 0; i < block.length(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(block.rd_ptr()[i]));
        out += buf;
      }
      return out;
    }
    case net::PROTO_SOURCE: {
      net::Source source;
      value.getSource(source);
      return source.getUUID();
    }
    default: return "?";
  }
}

bool idText(const std::string& text) { return text.size() == 36 || text.size() == 40; }

// A value of type tid read from text; null when the text does not fit.
net::ProtoAny* fieldValue(net::PROTO_TID tid, const std::string& text) {
  uint64_t n = 0;
  std::string plain;
  switch (tid) {
    case net::PROTO_UINT8: return parseUnsigned(text, 0xff, n) ? new net::ProtoAny(static_cast<uint8_t>(n)) : nullptr;
    case net::PROTO_UINT16:
      return parseUnsigned(text, 0xffff, n) ? new net::ProtoAny(static_cast<uint16_t>(n)) : nullptr;
    case net::PROTO_UINT32:
      return parseUnsigned(text, 0xffffffffu, n) ? new net::ProtoAny(static_cast<uint32_t>(n)) : nullptr;
    case net::PROTO_UINT64: return parseUnsigned(text, UINT64_MAX, n) ? new net::ProtoAny(n) : nullptr;
    case net::PROTO_STR: return unescape(text, plain) ? new net::ProtoAny(plain.c_str(), false) : nullptr;
    // The wire form of an id holds a uuid or a 40-digit digest; anything
    // else would go out as an empty id.
    case net::PROTO_ID: return idText(text) ? new net::ProtoAny(text.c_str(), true) : nullptr;
    case net::PROTO_WSTR:
      return unescape(text, plain) ? new net::ProtoAny(zv::platform::fromUtf8(plain).c_str()) : nullptr;
    case net::PROTO_ADDR: {
      net::Proto_Addr a;
      return a.setAddr(text.c_str()) == 0 ? new net::ProtoAny(a) : nullptr;
    }
    case net::PROTO_INET_ADDR: {
      ACE_INET_Addr a;
      return parseInet(text, a) ? new net::ProtoAny(a) : nullptr;
    }
    case net::PROTO_UINT8_VEC: {
      std::vector<uint8_t> v;
      return parseNumbers(text, 0xff, v) ? new net::ProtoAny(v) : nullptr;
    }
    case net::PROTO_UINT16_VEC: {
      std::vector<uint16_t> v;
      return parseNumbers(text, 0xffff, v) ? new net::ProtoAny(v) : nullptr;
    }
    case net::PROTO_UINT32_VEC: {
      std::vector<uint32_t> v;
      return parseNumbers(text, 0xffffffffu, v) ? new net::ProtoAny(v) : nullptr;
    }
    case net::PROTO_ID_VEC: {
      std::vector<std::string> v;
      for (const std::string& part : splitList(text)) {
        if (!idText(part)) return nullptr;
        v.push_back(part);
      }
      return new net::ProtoAny(v, 4096);
    }
    case net::PROTO_ADDR_VEC: {
      std::vector<net::Proto_Addr> v;
      for (const std::string& part : splitList(text)) {
        net::Proto_Addr a;
        if (a.setAddr(part.c_str()) != 0) return nullptr;
        v.push_back(a);
      }
      return new net::ProtoAny(v);
    }
    case net::PROTO_INET_ADDR_VEC: {
      std::vector<ACE_INET_Addr> v;
      for (const std::string& part : splitList(text)) {
        ACE_INET_Addr a;
        if (!parseInet(part, a)) return nullptr;
        v.push_back(a);
      }
      return new net::ProtoAny(v);
    }
    case net::PROTO_INDEX_TANDEM: {
      net::IndexTandem t;
      return parseTandem(text, t) ? new net::ProtoAny(t) : nullptr;
    }
    case net::PROTO_INDEX_TANDEM_VEC: {
      std::vector<net::IndexTandem> v;
      for (const std::string& part : splitList(text)) {
        net::IndexTandem t;
        if (!parseTandem(part, t)) return nullptr;
        v.push_back(t);
      }
      return new net::ProtoAny(v);
    }
    case net::PROTO_BYTES: {
      if (text.size() % 2 != 0) return nullptr;
      ACE_Message_Block block(text.size() / 2 + 1);
      for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string hex = text.substr(i, 2);
        const long v = std::strtol(hex.c_str(), &end, 16);
        if (*end != '\0') return nullptr;
        *block.wr_ptr() = static_cast<char>(v);
        block.wr_ptr(1);
      }
      return new net::ProtoAny(&block);
    }
    case net::PROTO_SOURCE: {
      if (!idText(text)) return nullptr;
      net::Source source;
      source.setUUID(text);
      return new net::ProtoAny(&source);
    }
    default: return nullptr;
  }
}

// " F=V" for every field set, in the schema's order for the command's
// direction.
std::string fieldsText(net::Command& command) {
  net::CmdCodedBase* coded = dynamic_cast<net::CmdCodedBase*>(&command);
  net::ProtoUtil* schema = net::ProtoUtil::instance();
  if (coded == nullptr || schema == nullptr) return "";
  const net::ProtoParaList* groups =
      schema->getProtoPara(command.getIDPre(), command.getCommandID(), command.getType());
  if (groups == nullptr) return "";
  net::ProtoTable& table = TableAccess::of(*coded);
  std::string out;
  for (const net::ProtoPara& group : *groups) {
    for (int i = 0; i < net::ProtoPara::MAX_FIELDS && group.fieldIDs[i] != 0; ++i) {
      net::ProtoAny* value = table.getField(group.fieldIDs[i]);
      if (value != nullptr) out += " " + std::to_string(group.fieldIDs[i]) + "=" + fieldText(*value);
    }
  }
  return out;
}

// Fills command's fields from "F=V" words; false (with why) at the first
// that does not fit the schema's type of F.
bool setFields(net::Command& command, std::istringstream& words, std::string& why) {
  net::CmdCodedBase* coded = dynamic_cast<net::CmdCodedBase*>(&command);
  net::ProtoUtil* schema = net::ProtoUtil::instance();
  if (coded == nullptr || schema == nullptr) {
    why = "no parameter table";
    return false;
  }
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    uint64_t field = 0;
    if (eq == std::string::npos || !parseUnsigned(word.substr(0, eq), 0xffff, field)) {
      why = "not F=V: " + word;
      return false;
    }
    const net::PROTO_TID tid = schema->getTID(command.getIDPre(), static_cast<uint16_t>(field));
    net::ProtoAny* value = fieldValue(tid, word.substr(eq + 1));
    if (value == nullptr) {
      why = "field " + word.substr(0, eq) + " of type " + std::to_string(tid) + " cannot be " + word.substr(eq + 1);
      return false;
    }
    TableAccess::of(*coded).setField(static_cast<uint16_t>(field), value);
  }
  return true;
}

// A scripted answer in place of a request's handler.
struct Script {
  enum Kind { OK, ERROR, SILENCE } kind = OK;
  unsigned short type = 0;
  unsigned int code = 0;
};

std::mutex g_scriptLock;
std::map<uint16_t, Script> g_scripts;

bool scriptFor(uint16_t id, Script& out) {
  std::lock_guard<std::mutex> lock(g_scriptLock);
  auto it = g_scripts.find(id);
  if (it == g_scripts.end()) return false;
  out = it->second;
  return true;
}

std::string addrText(const ACE_INET_Addr* addr) {
  if (addr == nullptr) return "-";
  char buf[64];
  if (addr->addr_to_string(buf, sizeof buf, 1) != 0) return "-";
  return buf;
}

// Every received request and one-way command passes here before its
// handler; family 4 is printed and, when its id is scripted, answered here
// instead. True when taken here. Any command thread.
bool onRequest(net::Command* command, net::TransportLayer* from, ACE_INET_Addr* peer, int& result) {
  if (command->getIDPre() != net::CMD_PRE_SERVER) return false;
  const uint8_t type = command->getType();
  say("recv 4/" + std::to_string(command->getCommandID()) + " type=" + std::to_string(type) +
      " req=" + std::to_string(command->getRequestID()) + " from=" + addrText(peer) + fieldsText(*command));
  Script script;
  if (!scriptFor(command->getCommandID(), script)) return false;
  result = 0;
  // A one-way command gets no answer, whatever the script says.
  if (type != net::Command::TYPE_REQUEST || script.kind == Script::SILENCE) return true;
  if (script.kind == Script::ERROR) {
    result = ns::ServerCmdReply::answerError(*command, script.type, script.code, from, peer);
    return true;
  }
  net::CmdResponseOK* ok = new net::CmdResponseOK();
  ok->setRequestID(command->getRequestID());
  net::CommandManager* manager = net::CommandManager::instance();
  result = manager != nullptr ? manager->sendCommand(ok, from, peer) : -1;
  ok->release();
  return true;
}

// Requests in flight: each waits on a thread of its own for its answer, so
// the input (a clock move among them) keeps being read.
std::vector<std::thread> g_waiters;
std::atomic<bool> g_quitting{false};

void awaitAnswer(net::Command* request, uint16_t id) {
  // The command manager ends every request it took; at quit nobody waits
  // for the rest.
  while (request->getResponseState() == 0) {
    if (g_quitting.load()) {
      request->release();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string head = "answer " + std::to_string(id) + " ";
  net::Command* answer = request->getResponseCommand();
  const int state = request->getResponseState();
  if (answer != nullptr && answer->getType() == net::Command::TYPE_ERROR_RESPONSE) {
    net::CmdResponseError* error = dynamic_cast<net::CmdResponseError*>(answer);
    if (error != nullptr)
      say(head + "error " + std::to_string(error->getErrorType()) + "/" + std::to_string(error->getErrorCode()));
    else
      say(head + "error");
  } else if (answer != nullptr) {
    say(head + "ok");
  } else if (state == static_cast<int>(net::Command::ERROR_TIMEOUT)) {
    say(head + "timeout");
  } else {
    say(head + "failed " + std::to_string(state));
  }
  request->release();
}

bool parseNumber(const std::string& text, long long low, long long high, long long& out) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

void sendCommand(std::istringstream& words) {
  std::string idText, to;
  words >> idText >> to;
  // "oneway" and "tcp" may come before the fields.
  bool oneway = false, tcp = false;
  for (;;) {
    const std::streampos at = words.tellg();
    std::string mode;
    if (!(words >> mode) || (mode != "oneway" && mode != "tcp")) {
      words.clear();
      words.seekg(at);
      break;
    }
    (mode == "tcp" ? tcp : oneway) = true;
  }
  long long id = 0;
  ACE_INET_Addr addr;
  if (!parseNumber(idText, 0, 1023, id) || to.find(':') == std::string::npos ||
      addr.set(to.c_str(), AF_INET) != 0) {
    say("error: send ID IP:PORT [oneway] [tcp] [F=V...]");
    return;
  }
  net::Command* command = ns::CommandServerFactory::newCommand(static_cast<uint16_t>(id));
  net::NetworkController* controller = net::NetworkController::instance();
  // A TCP connection of its own (one reference, ours), as a role reaches a
  // node it cannot reach over UDP; else the shared UDP socket.
  std::vector<net::Proto_Addr> rs;
  net::TransportLayer* transport = nullptr;
  if (controller != nullptr)
    transport = tcp ? controller->getCommandTransportLayer(rs, addr, false, true) : controller->getUDPCmdTransportLayer();
  struct Dropper {
    net::TransportLayer* held;
    ~Dropper() {
      if (held != nullptr) held->release_ref();
    }
  } dropper{tcp ? transport : nullptr};
  if (command == nullptr || transport == nullptr) {
    say("error: no class or no connection for " + idText);
    if (command != nullptr) command->release();
    return;
  }
  if (oneway) command->setType(net::Command::TYPE_ONEWAY);
  std::string why;
  if (!setFields(*command, words, why)) {
    say("error: " + why);
    command->release();
    return;
  }
  net::CommandManager* manager = net::CommandManager::instance();
  command->setRequestID(manager->increase());
  const int sent = manager->sendCommand(command, transport, &addr);
  say("sent " + idText + " " + std::to_string(sent));
  // One-way commands (by the word or by their class) get no answer.
  if (command->getType() != net::Command::TYPE_REQUEST || sent < 0) {
    command->release();
    return;
  }
  g_waiters.emplace_back(awaitAnswer, command, static_cast<uint16_t>(id));
}

// "schema ID T F:TID..." for every family-4 class: its type as built and
// the request fields of its schema, in order.
void schemaCommand() {
  net::ProtoUtil* schema = net::ProtoUtil::instance();
  for (uint16_t id = 0; id < 1024; ++id) {
    net::Command* command = ns::CommandServerFactory::newCommand(id);
    if (command == nullptr) continue;
    std::string line = "schema " + std::to_string(id) + " " + std::to_string(command->getType());
    const net::ProtoParaList* groups = schema->getProtoPara(net::CMD_PRE_SERVER, id, command->getType());
    if (groups != nullptr)
      for (const net::ProtoPara& group : *groups)
        for (int i = 0; i < net::ProtoPara::MAX_FIELDS && group.fieldIDs[i] != 0; ++i)
          line += " " + std::to_string(group.fieldIDs[i]) + ":" +
                  std::to_string(schema->getTID(net::CMD_PRE_SERVER, group.fieldIDs[i]));
    command->release();
    say(line);
  }
  say("schema end");
}

void answerCommand(std::istringstream& words) {
  std::string idText, kind;
  words >> idText >> kind;
  long long id = 0;
  Script script;
  bool real = false;
  if (!parseNumber(idText, 0, 1023, id)) kind.clear();
  if (kind == "ok") {
    script.kind = Script::OK;
  } else if (kind == "silence") {
    script.kind = Script::SILENCE;
  } else if (kind == "real") {
    real = true;
  } else if (kind == "error") {
    std::string t, c;
    words >> t >> c;
    long long type = 0, code = 0;
    if (!parseNumber(t, 0, 0xffff, type) || !parseNumber(c, 0, 0xffffffffLL, code)) kind.clear();
    script.kind = Script::ERROR;
    script.type = static_cast<unsigned short>(type);
    script.code = static_cast<unsigned int>(code);
  } else {
    kind.clear();
  }
  if (kind.empty()) {
    say("error: answer ID ok|silence|real|error T C");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_scriptLock);
    if (real)
      g_scripts.erase(static_cast<uint16_t>(id));
    else
      g_scripts[static_cast<uint16_t>(id)] = script;
  }
  say("answer " + idText + (real ? " real" : " scripted"));
}

// The node's firewall byte and NAT type towards its root servers, held by
// the host: on loopback the node's own probes would find it open again.
struct Firewall {
  bool given = false;
  unsigned char value = 0;
  unsigned char nat = 0;
  std::atomic<bool> stop{false};
  std::thread keeper;

  void keep() {
    while (!stop.load()) {
      std::vector<net::Proto_Addr> rs;
      net::NetworkController* controller = net::NetworkController::instance();
      net::NodeInformation* self = net::NodeInformation::instance();
      if (controller != nullptr) controller->getRsRdcManager()->getAllRS(true, rs);
      if (!rs.empty() && self != nullptr) {
        if (self->getFirewallValue(rs) != value) self->setFirewallValue(rs, value);
        if (self->getNATType(rs) != nat) self->setNATType(rs, nat);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

// The coordinator's link task as the DC will hold it: the host stands in
// for the DC (its owner), printing each closed link; made at the first call.
struct LinkOwner : ns::LightLinkTask::Owner {
  std::mutex lock;
  std::string uuid;
  void dropLinkedDC(unsigned int linkID) override {
    say("link closed " + std::to_string(linkID) + " at " + std::to_string(zv::platform::monotonicMs()));
  }
  std::string getSourceUUID() override {
    std::lock_guard<std::mutex> guard(lock);
    return uuid;
  }
};

LinkOwner g_linkOwner;
std::unique_ptr<ns::LightLinkTask> g_linkTask;

// The role shells' steps a test scripted: ROLE/STEP -> answer.
std::mutex g_shellLock;
std::map<std::string, int> g_shellSteps;

int shellStep(const char* role, const char* step) {
  std::lock_guard<std::mutex> guard(g_shellLock);
  auto it = g_shellSteps.find(std::string(role) + "/" + step);
  return it != g_shellSteps.end() ? it->second : 0;
}

void shellCommand(std::istringstream& words) {
  std::string role, step, value;
  words >> role >> step >> value;
  long long n = 0;
  if (role.empty() || step.empty() || !parseNumber(value, -0x7fffffffLL, 0x7fffffffLL, n)) {
    say("error: shell ROLE STEP N");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(g_shellLock);
    g_shellSteps[role + "/" + step] = static_cast<int>(n);
  }
  ns::testing::setRoleShellHook(&shellStep);
  say("shell " + role + " " + step + " " + value);
}

// The server interface the switch was given, as a switch caller reaches it.
NetServerInterface* serverInterface() {
  P2P::Switch::Connector* connector = P2P::Switch::Connector::instance();
  return connector != nullptr ? connector->getNetServerInterface() : nullptr;
}

// call saveSource UUID MTNBY: the interface's saveSource for that source.
void callSaveSource(std::istringstream& words) {
  std::string uuid, mtnBy;
  words >> uuid >> mtnBy;
  NetServerInterface* iface = serverInterface();
  if (uuid.empty() || iface == nullptr) {
    say("error: call saveSource UUID MTNBY (and a server interface)");
    return;
  }
  net::Source source;
  source.setUUID(uuid);
  source.setMtnBy(mtnBy.c_str());
  std::vector<net::Proto_Addr> rs;
  net::NetworkController::instance()->getRsRdcManager()->getAllRS(true, rs);
  const bool holds = iface->isRDC(uuid.c_str());
  say("call saveSource " + std::to_string(iface->saveSource(source)) + " rdc=" + (holds ? "1" : "0") +
      " rs=" + std::to_string(rs.size()));
}

// call startSeed UUID KIND IP:TCP:UDP: the interface's startSeed to that
// seeding node, with the node's RS list.
void callStartSeed(std::istringstream& words) {
  std::string uuid, kindText, to;
  words >> uuid >> kindText >> to;
  long long kind = 0;
  net::Proto_Addr seedNode;
  NetServerInterface* iface = serverInterface();
  if (uuid.empty() || !parseNumber(kindText, 0, 255, kind) || seedNode.setAddr(to.c_str()) != 0 ||
      iface == nullptr) {
    say("error: call startSeed UUID KIND IP:TCP:UDP (and a server interface)");
    return;
  }
  std::vector<net::Proto_Addr> rs;
  net::NetworkController::instance()->getRsRdcManager()->getAllRS(true, rs);
  say("call startSeed " +
      std::to_string(iface->startSeed(rs, uuid.c_str(), static_cast<uint8_t>(kind), seedNode)));
}

// call addActiveLink IP:TCP:UDP [UUID]: the link task started in the role
// pool with the node's RS list, then its addActiveLink.
void callCommand(std::istringstream& words, const std::string& rs) {
  std::string op;
  words >> op;
  if (op == "saveSource") return callSaveSource(words);
  if (op == "startSeed") return callStartSeed(words);
  std::string to, uuid;
  words >> to >> uuid;
  net::Proto_Addr address;
  if (op != "addActiveLink" || address.setAddr(to.c_str()) != 0) {
    say("error: call addActiveLink|saveSource|startSeed ...");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(g_linkOwner.lock);
    g_linkOwner.uuid = uuid;
  }
  if (!g_linkTask) g_linkTask.reset(new ns::LightLinkTask(&g_linkOwner));
  std::vector<net::Proto_Addr> list;
  net::Proto_Addr server;
  if (!rs.empty() && server.setAddr(rs.c_str()) == 0) list.push_back(server);
  // The task links through the RS list it was started with.
  const int started = g_linkTask->start(list);
  const int result = g_linkTask->addActiveLink(address);
  say("call addActiveLink " + std::to_string(result) + " " + std::to_string(started));
}

int usage() {
  std::fprintf(stderr,
               "usage: role_host --workdir DIR [--role 0-4] [--ip A.B.C.D] [--rs IP:TCP:UDP] [--firewall F NAT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zvtools::HostArgs args;
  Firewall firewall;
  for (int i = 1; i < argc; ++i) {
    const zvtools::HostArgResult shared = zvtools::takeHostArg(argc, argv, i, args);
    if (shared == zvtools::HOST_ARG_TAKEN) continue;
    long long f = 0, nat = 0;
    if (shared == zvtools::HOST_ARG_OTHER && std::strcmp(argv[i], "--firewall") == 0 && i + 2 < argc &&
        parseNumber(argv[i + 1], 0, 255, f) && parseNumber(argv[i + 2], 0, 255, nat)) {
      firewall.given = true;
      firewall.value = static_cast<unsigned char>(f);
      firewall.nat = static_cast<unsigned char>(nat);
      i += 2;
      continue;
    }
    return usage();
  }
  if (args.workdir.empty() || !zv::platform::makeDirs(args.workdir + "/config", 0700) ||
      ::chdir(args.workdir.c_str()) != 0) {
    std::fprintf(stderr, "role_host: cannot use working folder %s\n", args.workdir.c_str());
    return 2;
  }
  ::setenv("ZV_KEY_DIR", (args.workdir + "/keys").c_str(), 1);
  ::setenv("ZV_DUMP_DIR", args.workdir.c_str(), 1);

  P2P::Util::ZVApp::setWorkingDirectory(L"./");
  net::NetworkController* controller = nullptr;
  ns::ServNetworkController* roles = nullptr;
  bool started = P2P::Util::ZVApp::startApp(nullptr, nullptr, nullptr,
                                            static_cast<P2P::Util::START_AS_ROLE>(args.role), nullptr, 0) >= 0;
  if (started) {
    controller = net::NetworkController::instance();
    started = controller != nullptr && controller->ini(args.rs.empty() ? nullptr : args.rs.c_str()) >= 0;
  }
  if (started) {
    roles = ns::ServNetworkController::instance();
    started = roles != nullptr && roles->init() >= 0;
  }
  if (started) {
    ns::ServerConnector* connector = ns::ServerConnector::instance();
    started = connector != nullptr && connector->exchange() >= 0;
  }
  if (!started) {
    say("failed init");
    if (roles != nullptr) roles->fini();
    if (controller != nullptr) controller->fini();
    P2P::Util::ZVApp::stopApp();
    return 1;
  }
  net::setReceivedRequestHook(&onRequest);
  if (firewall.given) firewall.keeper = std::thread(&Firewall::keep, &firewall);
  say("running");

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "quit") break;
    if (word == "send") {
      sendCommand(words);
    } else if (word == "call") {
      callCommand(words, args.rs);
    } else if (word == "shell") {
      shellCommand(words);
    } else if (word == "schema") {
      schemaCommand();
    } else if (word == "answer") {
      answerCommand(words);
    } else if (word == "clock") {
      std::string msText;
      words >> msText;
      long long ms = 0;
      if (!parseNumber(msText, 1, 86400000, ms)) {
        say("error: clock MS");
        continue;
      }
      zv::platform::advanceClock(static_cast<uint64_t>(ms));
      say("clock +" + msText);
    } else if (!word.empty()) {
      say("error: unknown command " + word);
    }
  }
  net::setReceivedRequestHook(nullptr);
  ns::testing::setRoleShellHook(nullptr);
  firewall.stop = true;
  if (firewall.keeper.joinable()) firewall.keeper.join();
  g_quitting = true;
  for (std::thread& waiter : g_waiters) waiter.join();
  if (g_linkTask) g_linkTask->stop();
  roles->fini();
  controller->fini();
  P2P::Util::ZVApp::stopApp();
  return 0;
}
