/*
 * Handles a one-way notice by working back from the link it came in on: the link's identity gives
 * the source, the source gives its partner manager, and the partner is removed under that same
 * identity.
 */
#include "Private_Switch/Cmd/CmdRemovePartner.h"

#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistryRef.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRemovePartner::CmdRemovePartner() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 142);
  setType(TYPE_ONEWAY);
}

CmdRemovePartner::~CmdRemovePartner() {}

int CmdRemovePartner::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr*) {
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  // The notice has no fields, so the link is the only key; a null or different transport casts to
  // null.
  if (link == nullptr) return -1;
  std::string uuid;
  if (FloodLinkRelation::instance()->getSourceByLink(link->getIdentity(), uuid) < 0) return -1;
  RegistryRef<PartnerManager> partners(ConnLinkManager::instance()->getPartnerManager(uuid.c_str()));
  if (!partners) return -1;
  partners->removePartner(link->getIdentity());
  return 0;
}

}  // namespace Switch
}  // namespace P2P
