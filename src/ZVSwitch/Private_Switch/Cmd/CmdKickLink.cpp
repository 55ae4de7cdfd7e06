/*
 * Handles a peer's notice that a command link should go. No field names the link: it is the one
 * the notice arrived on, so do_request works only when the transport is a P2PLink. The kind then
 * decides between closing at once through FloodLinkRelation and leaving the wish with
 * ConnLinkManager.
 */
#include "Private_Switch/Cmd/CmdKickLink.h"

#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdKickLink::CmdKickLink() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 121);
  setType(TYPE_ONEWAY);
}

CmdKickLink::~CmdKickLink() {}

void CmdKickLink::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdKickLink::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

int CmdKickLink::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  // Only a failed send of the error gives -1; once the error is out, the result is 0.
  if (link == nullptr) return SwitchCmdField::answerError(getRequestID(), 20, 3204, transport, addr) == -1 ? -1 : 0;
  const uint32_t id = link->getIdentity();
  const uint8_t kind = getOP();
  if (kind == KICK_CLOSE_NOW) {
    FloodLinkRelation::instance()->kickCmdLink(id, true, true);
    return 0;
  }
  if (kind != KICK_PEER_ASKED) return 0;
  std::string uuid;
  if (FloodLinkRelation::instance()->getSourceByLink(id, uuid) < 0)
    return SwitchCmdField::answerError(getRequestID(), 20, 3204, transport, addr) == -1 ? -1 : 0;
  // The role stays -1 when there is no source point, so the link then goes to the kick list and is
  // not closed here.
  int role = -1;
  {
    // The inner block releases the source point before the link is closed or listed.
    FloodSPSmartPt sp;
    if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) == 0 && !sp.empty()) role = sp->getRoleState();
  }
  // A fixed portal or a seed has no later round that would act on the wish.
  if (role == 3 || role == 5 || role == 6) {
    FloodLinkRelation::instance()->kickCmdLink(id, false, true);
    return 0;
  }
  // The list call takes a map from link identity to kind; here it holds this one link.
  std::map<uint32_t, uint8_t> kick;
  kick[id] = KICK_PEER_ASKED;
  ConnLinkManager::instance()->addKickCmdLink(uuid.c_str(), kick);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
