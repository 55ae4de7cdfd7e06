#include "Private_Switch/Cmd/CmdFailedIndex.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Ground/PackedIndex.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdFailedIndex::CmdFailedIndex() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 114);
  setType(TYPE_ONEWAY);
}

CmdFailedIndex::~CmdFailedIndex() {}

void CmdFailedIndex::setFailType(uint8_t v) {
  getProtoTable().setField(60024, new ProtoAny(v));
}

uint8_t CmdFailedIndex::getFailType() { return SwitchCmdField::getU8(getProtoTable(), 60024); }

void CmdFailedIndex::setLinkID(uint32_t v) {
  getProtoTable().setField(60025, new ProtoAny(v));
}

uint32_t CmdFailedIndex::getLinkID() { return SwitchCmdField::getU32(getProtoTable(), 60025); }

void CmdFailedIndex::setPISet(ACE_Message_Block* block) { getProtoTable().setField(60087, new ProtoAny(block)); }

int CmdFailedIndex::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

int CmdFailedIndex::setPISet(uint32_t dataLink, uint32_t stepKB, const std::vector<uint64_t>& indexes) {
  ACE_Message_Block block(64);
  if (wrapPackedIndexList(stepKB, dataLink, indexes, block) < 0) return -1;
  setPISet(&block);
  return 0;
}

uint32_t CmdFailedIndex::getPISet(std::vector<uint64_t>& out) {
  out.clear();
  ACE_Message_Block block;
  if (getPISet(block) < 0) return 0;
  const int64_t value = unpackIndexList(block, out);
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

int CmdFailedIndex::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr*) {
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  if (link == nullptr) return -1;
  const uint32_t cmdLink = link->getIdentity();
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  std::string uuid;
  if (relation->getSourceByLink(cmdLink, uuid) < 0) return -1;
  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty()) return -1;
  std::vector<uint64_t> indexes;
  const uint32_t dataLink = getPISet(indexes);
  uint32_t owner = 0;
  if (dataLink == 0 || relation->getCmdLink(dataLink, owner) < 0 || owner != cmdLink) {
    ACE_ERROR((LM_ERROR, "[CmdFailedIndex::do_request]no data link %u under cmdLinkID:%u, src:%C", dataLink, cmdLink,
               uuid.c_str()));
    return -1;
  }
  FloodSPDataDownloadBase* download = sp->getDataDownload();
  if (download == nullptr) return -1;
  download->onFailedIndexes(cmdLink, dataLink, indexes);
  return 1;
}

}  // namespace Switch
}  // namespace P2P
