#include "Private_Network/Cmd/CommandFactory.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <mutex>
#include <set>
#include <shared_mutex>

#include "Private_Network/ProtoUtil.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

std::unordered_map<uint16_t, CommandFactory*> CommandFactory::m_hashCmdFactory;
ACE_Thread_Mutex CommandFactory::_lock_hash;

namespace {
// Held shared while a factory decodes on a reactor or slot thread, and
// exclusively while destroyFactory deletes them: the node stops its command
// families while connections may still be delivering frames.
std::shared_mutex& factoriesInUse() {
  static std::shared_mutex* m = new std::shared_mutex();
  return *m;
}
}  // namespace

int CommandFactory::registerFactory(CmdID_Prefix prefix, uint16_t id, CommandFactory* factory) {
  if (factory == nullptr) return -1;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, _lock_hash, -1);
  return m_hashCmdFactory.emplace(key(prefix, id), factory).second ? 0 : 1;
}

int CommandFactory::registerFactory(CmdID_Prefix prefix, const ProtoField* fields, unsigned int fieldCount,
                                    const ProtoPara* groups, unsigned int groupCount, CommandFactory* factory) {
  if (factory == nullptr || (fields == nullptr && fieldCount > 0) || (groups == nullptr && groupCount > 0)) {
    return -1;
  }
  ProtoUtil* util = ProtoUtil::instance();
  if (util == nullptr) return -1;
  if (fieldCount > 0) util->registerTID(prefix, fields, fieldCount);
  if (groupCount > 0) util->registerProtoPara(prefix, groups, groupCount);
  for (unsigned int i = 0; i < groupCount; ++i) registerFactory(prefix, groups[i].cmdID, factory);
  return 0;
}

CommandFactory* CommandFactory::find(CmdID_Prefix prefix, uint16_t id) {
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, _lock_hash, nullptr);
    auto it = m_hashCmdFactory.find(key(prefix, id));
    if (it != m_hashCmdFactory.end()) return it->second;
  }
  ACE_ERROR((LM_ERROR, "[CommandFactory::registerFactory]Can't find the command factory. idPre = %d cmdID = %d \n",
             static_cast<int>(prefix), static_cast<int>(id)));
  return nullptr;
}

Command* CommandFactory::decoded(ACE_Message_Block* block) {
  XMLProtocolInput in(block);
  if (!in.goodbit()) {
    if (block != nullptr) block->dump();
    ACE_ERROR((LM_ERROR, "[CommandFactory::decoded]A error package."));
    return nullptr;
  }
  std::vector<XMLNode*>& nodes = in.getNodeList();
  if (nodes.empty()) {
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 10);
    return nullptr;
  }
  const uint16_t number = nodes[0]->getUINT16();
  const CmdID_Prefix prefix = static_cast<CmdID_Prefix>(number >> 10);
  const uint16_t id = static_cast<uint16_t>(number & 0x3FF);
  std::shared_lock<std::shared_mutex> inUse(factoriesInUse());
  CommandFactory* factory = find(prefix, id);
  if (factory == nullptr) {
    ACE_ERROR((LM_ERROR, "[CommandFactory::decoded] Can't find Command Factory for command : idpre %d id %d\n",
               static_cast<int>(prefix), static_cast<int>(id)));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 35);
    return nullptr;
  }
  return factory->decoded(nodes, prefix, id);
}

void CommandFactory::destroyFactory() {
  std::unique_lock<std::shared_mutex> inUse(factoriesInUse());
  std::set<CommandFactory*> owned;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, _lock_hash);
    for (const auto& entry : m_hashCmdFactory) owned.insert(entry.second);
    m_hashCmdFactory.clear();
  }
  // Deleted outside the lock: a factory's destructor may look the registry up.
  for (CommandFactory* factory : owned) delete factory;
}

}  // namespace Network
}  // namespace P2P
