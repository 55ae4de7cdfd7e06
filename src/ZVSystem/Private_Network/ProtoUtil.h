#ifndef ZV_NETWORK_PROTOUTIL_H
#define ZV_NETWORK_PROTOUTIL_H

// The process-wide registry of command schemas: for every family prefix and
// field id the value type, and for every command its parameter groups with
// their protocol versions. It also holds the ports the network layers avoid
// when they pick random ports.
//
// Threads: lookups take the registry's read lock and may run on any number of
// threads at once; registration takes the write lock. Registration ends at
// start-up before commands flow, so the group lists getProtoPara hands out are
// read without the lock. Nothing is removed before the registry is destroyed.

#include <ace/RW_Thread_Mutex.h>

#include <cstdint>
#include <list>
#include <set>
#include <unordered_map>

#include "Private_Network/ProtoAny.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Network {

// One row of a field-type table.
struct ProtoField {
  uint16_t fieldId;
  PROTO_TID tid;
};

// One parameter group of one command.
struct ProtoPara {
  // Directions: the group belongs to the request, the response, or both.
  enum { DIRECTION_REQUEST = 0, DIRECTION_RESPONSE = 1, DIRECTION_BOTH = 2 };
  static constexpr int MAX_FIELDS = 50;

  uint16_t cmdID;
  int32_t direction;
  // Ordinal of the group within the command (1 for the first); read by nothing.
  int32_t group;
  // Field ids in wire order, ended by the first 0 when fewer than MAX_FIELDS.
  uint16_t fieldIDs[MAX_FIELDS];
  // Non-zero: the body writer leaves this group out.
  int32_t skip;
  uint16_t protoVer;
};

typedef std::list<ProtoPara> ProtoParaList;

// The schema of family 1: 89 field types (ids 60000 to 60088) and the one
// group of command 9. The registry files the types under prefix 0 as the
// fallback of every family; the basic family registers both under prefix 1.
extern const ProtoField PROTO_FIELDS_FAMILY1[];
extern const uint32_t PROTO_FIELDS_FAMILY1_COUNT;
extern const ProtoPara PROTO_PARAS_FAMILY1[];
extern const uint32_t PROTO_PARAS_FAMILY1_COUNT;

class ProtoUtil {
 public:
  // The version of a command without registered groups.
  static constexpr uint16_t DEFAULT_PROTO_VER = 2011;

  // Holds the avoided ports and the family-1 types under prefix 0.
  ProtoUtil();
  ~ProtoUtil();
  ProtoUtil(const ProtoUtil&) = delete;
  ProtoUtil& operator=(const ProtoUtil&) = delete;

  // The registry, created on first use; null only when it cannot be created.
  static ProtoUtil* instance();

  // Files each row's type under (prefix, fieldId); a key already filed keeps its type.
  void registerTID(uint8_t prefix, const ProtoField* rows, uint32_t count);
  // Appends each row to the request groups (direction 0 or 2) and the response
  // groups (1 or 2) of (prefix, cmdID), raising the command's version to the
  // row's when that is higher.
  void registerProtoPara(uint8_t prefix, const ProtoPara* rows, uint32_t count);

  // The type of the field for the family, else the one filed under prefix 0, else 0.
  PROTO_TID getTID(uint8_t prefix, uint16_t fieldId);
  // The highest version among the command's groups; 2011 without groups.
  uint16_t getCmdProtoVer(uint8_t prefix, uint16_t cmdID);
  // The response groups for command types 2 and 3, the request groups for any
  // other type; null when the command has no groups. The list stays the
  // registry's and lives as long as the registry.
  const ProtoParaList* getProtoPara(uint8_t prefix, uint16_t cmdID, uint8_t commandType);

  // True for one of the ports the network layers avoid.
  bool isMMPort(uint16_t port);

 private:
  struct CmdSchema {
    uint16_t protoVer = 0;
    ProtoParaList request;
    ProtoParaList response;
  };

  void iniMMList();

  static uint32_t tidKey(uint8_t prefix, uint16_t fieldId) { return static_cast<uint32_t>(prefix) * 65536u + fieldId; }
  // The same packing as the command number of the header.
  static uint16_t cmdKey(uint8_t prefix, uint16_t cmdID) { return static_cast<uint16_t>(prefix * 1024u + cmdID); }

  std::unordered_map<uint32_t, uint16_t> m_tids;
  std::unordered_map<uint16_t, CmdSchema*> m_schemas;
  std::set<uint16_t> m_mmPorts;
  ACE_RW_Thread_Mutex m_lock;
};

typedef P2P::System::P2P_Singleton<ProtoUtil, ACE_Recursive_Thread_Mutex> ProtoUtilSingleton;

}  // namespace Network
}  // namespace P2P

#endif
