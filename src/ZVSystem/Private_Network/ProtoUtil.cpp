#include "Private_Network/ProtoUtil.h"

#include <ace/Guard_T.h>

namespace P2P {
namespace Network {

const ProtoField PROTO_FIELDS_FAMILY1[] = {
    {60000, PROTO_ID},
    {60001, PROTO_ID},
    {60002, PROTO_UINT8},
    {60003, PROTO_UINT32},
    {60004, PROTO_UINT32},
    {60005, PROTO_UINT16},
    {60006, PROTO_UINT16},
    {60007, PROTO_UINT16},
    {60008, PROTO_ADDR},
    {60009, PROTO_STR},
    {60010, PROTO_UINT32},
    {60011, PROTO_UINT8},
    {60012, PROTO_UINT64},
    {60013, PROTO_UINT64},
    {60014, PROTO_UINT64},
    {60015, PROTO_UINT16},
    {60016, PROTO_UINT16},
    {60017, PROTO_UINT8},
    {60018, PROTO_ADDR},
    {60019, PROTO_ADDR},
    {60020, PROTO_UINT8},
    {60021, PROTO_UINT64},
    {60022, PROTO_UINT64},
    {60023, PROTO_UINT8},
    {60024, PROTO_UINT8},
    {60025, PROTO_UINT32},
    {60026, PROTO_UINT16},
    {60027, PROTO_UINT32},
    {60028, PROTO_BYTES},
    {60029, PROTO_BYTES},
    {60030, PROTO_UINT8},
    {60031, PROTO_UINT8},
    {60032, PROTO_UINT8},
    {60033, PROTO_WSTR},
    {60034, PROTO_UINT64},
    {60035, PROTO_UINT64},
    {60036, PROTO_UINT16},
    {60037, PROTO_UINT16},
    {60038, PROTO_UINT32},
    {60039, PROTO_UINT8},
    {60040, PROTO_UINT8},
    {60041, PROTO_STR},
    {60042, PROTO_UINT8},
    {60043, PROTO_UINT16},
    {60044, PROTO_UINT16},
    {60045, PROTO_INET_ADDR},
    {60046, PROTO_INET_ADDR_VEC},
    {60047, PROTO_ADDR_VEC},
    {60048, PROTO_ADDR_VEC},
    {60049, PROTO_INDEX_TANDEM},
    {60050, PROTO_INDEX_TANDEM_VEC},
    {60051, PROTO_NODE},
    {60052, PROTO_NODE_VEC},
    {60053, PROTO_UINT32},
    {60054, PROTO_UINT32_VEC},
    {60055, PROTO_UINT32_VEC},
    {60056, PROTO_UINT32_VEC},
    {60057, PROTO_UINT32_VEC},
    {60058, PROTO_UINT32_VEC},
    {60059, PROTO_ID_VEC},
    {60060, PROTO_UINT16_VEC},
    {60061, PROTO_UINT32_VEC},
    {60062, PROTO_UINT32_VEC},
    {60063, PROTO_UINT32_VEC},
    {60064, PROTO_UINT32},
    {60065, PROTO_STR},
    {60066, PROTO_UINT16},
    {60067, PROTO_STR},
    {60068, PROTO_STR},
    {60069, PROTO_UINT8},
    {60070, PROTO_UINT32_VEC},
    {60071, PROTO_UINT32_VEC},
    {60072, PROTO_UINT64},
    {60073, PROTO_UINT64},
    {60074, PROTO_UINT32},
    {60075, PROTO_UINT32},
    {60076, PROTO_WSTR},
    {60077, PROTO_WSTR},
    {60078, PROTO_UINT64},
    {60079, PROTO_UINT32},
    {60080, PROTO_BYTES},
    {60081, PROTO_STR},
    {60082, PROTO_UINT8},
    {60083, PROTO_UINT16},
    {60084, PROTO_UINT8},
    {60085, PROTO_UINT8},
    {60086, PROTO_BYTES},
    {60087, PROTO_BYTES},
    {60088, PROTO_SOURCE},
};
const uint32_t PROTO_FIELDS_FAMILY1_COUNT = sizeof(PROTO_FIELDS_FAMILY1) / sizeof(PROTO_FIELDS_FAMILY1[0]);

// Command 9, the peer-link request, in both directions.
const ProtoPara PROTO_PARAS_FAMILY1[] = {
    {9, ProtoPara::DIRECTION_BOTH, 1, {60042, 60025, 60020, 60017, 60043, 60081}, 0, 2012},
};
const uint32_t PROTO_PARAS_FAMILY1_COUNT = sizeof(PROTO_PARAS_FAMILY1) / sizeof(PROTO_PARAS_FAMILY1[0]);

namespace {

const uint16_t kAvoidedPorts[] = {
    58,    68,    135,   137,   138,   146,   445,   555,   911,   1001,  1010,  1024,  1042,  1045,  1080,  1090,
    1234,  1443,  1600,  1807,  1981,  2005,  2023,  2115,  2565,  2801,  2989,  3129,  4567,  5000,  5321,  5400,
    5555,  5556,  5569,  6400,  6939,  6969,  7000,  7300,  7597,  7789,  9989,  10067, 10520, 10607, 11000, 11223,
    12076, 12223, 12361, 12631, 20034, 22222, 23456, 23476, 26274, 27374, 30100, 31337, 31785, 34555, 60000};

// The buckets each map starts with.
const size_t kBuckets = 1024;

}  // namespace

ProtoUtil::ProtoUtil() {
  m_tids.reserve(kBuckets);
  m_schemas.reserve(kBuckets);
  iniMMList();
  registerTID(0, PROTO_FIELDS_FAMILY1, PROTO_FIELDS_FAMILY1_COUNT);
}

ProtoUtil::~ProtoUtil() {
  for (auto& entry : m_schemas) delete entry.second;
  m_schemas.clear();
}

ProtoUtil* ProtoUtil::instance() { return ProtoUtilSingleton::getInstance(); }

void ProtoUtil::iniMMList() { m_mmPorts.insert(std::begin(kAvoidedPorts), std::end(kAvoidedPorts)); }

void ProtoUtil::registerTID(uint8_t prefix, const ProtoField* rows, uint32_t count) {
  if (rows == nullptr) return;
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_lock);
  for (uint32_t i = 0; i < count; ++i)
    m_tids.emplace(tidKey(prefix, rows[i].fieldId), static_cast<uint16_t>(rows[i].tid));
}

void ProtoUtil::registerProtoPara(uint8_t prefix, const ProtoPara* rows, uint32_t count) {
  if (rows == nullptr) return;
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_lock);
  for (uint32_t i = 0; i < count; ++i) {
    const ProtoPara& row = rows[i];
    CmdSchema*& schema = m_schemas[cmdKey(prefix, row.cmdID)];
    if (schema == nullptr) schema = new CmdSchema;
    if (row.direction == ProtoPara::DIRECTION_REQUEST || row.direction == ProtoPara::DIRECTION_BOTH)
      schema->request.push_back(row);
    if (row.direction == ProtoPara::DIRECTION_RESPONSE || row.direction == ProtoPara::DIRECTION_BOTH)
      schema->response.push_back(row);
    if (row.protoVer > schema->protoVer) schema->protoVer = row.protoVer;
  }
}

PROTO_TID ProtoUtil::getTID(uint8_t prefix, uint16_t fieldId) {
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_lock);
  auto it = m_tids.find(tidKey(prefix, fieldId));
  if (it != m_tids.end() && it->second != 0) return static_cast<PROTO_TID>(it->second);
  it = m_tids.find(tidKey(0, fieldId));
  if (it != m_tids.end()) return static_cast<PROTO_TID>(it->second);
  return PROTO_NONE;
}

uint16_t ProtoUtil::getCmdProtoVer(uint8_t prefix, uint16_t cmdID) {
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_lock);
  auto it = m_schemas.find(cmdKey(prefix, cmdID));
  return it != m_schemas.end() ? it->second->protoVer : DEFAULT_PROTO_VER;
}

const ProtoParaList* ProtoUtil::getProtoPara(uint8_t prefix, uint16_t cmdID, uint8_t commandType) {
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_lock);
  auto it = m_schemas.find(cmdKey(prefix, cmdID));
  if (it == m_schemas.end()) return nullptr;
  return commandType == 2 || commandType == 3 ? &it->second->response : &it->second->request;
}

bool ProtoUtil::isMMPort(uint16_t port) { return m_mmPorts.count(port) != 0; }

}  // namespace Network
}  // namespace P2P
