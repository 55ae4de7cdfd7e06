/*
 * Follows the link the notice came on from its id to a source uuid, from there to the source point
 * and its upload part, and has that part stop pushing to this link id.
 */
#include "Private_Switch/Cmd/CmdStopInfoPush.h"

#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSPUploadBase.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdStopInfoPush::CmdStopInfoPush() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 151);
  setType(TYPE_ONEWAY);
}

CmdStopInfoPush::~CmdStopInfoPush() {}

int CmdStopInfoPush::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr*) {
  // The cast also gives null for a null transport, so that ends in -1 too.
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  if (link == nullptr) return -1;
  std::string uuid;
  if (FloodLinkRelation::instance()->getSourceByLink(link->getIdentity(), uuid) < 0) return -1;
  FloodSPSmartPt sp;
  // The link still names a source but no source point is found: there is no upload part to tell,
  // so the notice counts as handled.
  if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty()) return 1;
  FloodSPUploadBase* upload = sp->getUpload();
  if (upload != nullptr) upload->stopInfoPush(link->getIdentity());
  return 1;
}

}  // namespace Switch
}  // namespace P2P
