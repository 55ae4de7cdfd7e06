/*
 * Reports to a peer that a range of pieces could not be loaded. The sender fills the table; the
 * receiver's do_request hands the range to ConnLinkManager and confirms with an OK. No copy of the
 * uuid is kept, as no answer handling here needs one.
 */
#include "Private_Switch/Cmd/CmdLoadPIFailed.h"

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdLoadPIFailed::CmdLoadPIFailed() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 132);
  setType(TYPE_REQUEST);
}

CmdLoadPIFailed::~CmdLoadPIFailed() {}

void CmdLoadPIFailed::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdLoadPIFailed::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdLoadPIFailed::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdLoadPIFailed::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdLoadPIFailed::setPIRange(const P2P::Network::IndexTandem& v) {
  getProtoTable().setField(60049, new ProtoAny(v));
}

int CmdLoadPIFailed::getPIRange(P2P::Network::IndexTandem& out) { return SwitchCmdField::getRange(getProtoTable(), 60049, out); }

int CmdLoadPIFailed::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  P2P::Network::IndexTandem range;
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  // A missing range and a transport that is not a peer link share one error, so the sender cannot
  // tell them apart. Past this point link is non-null.
  if (getPIRange(range) < 0 || link == nullptr)
    return SwitchCmdField::answerError(getRequestID(), 20, 3289, transport, addr);
  std::string uuid = getSourceUUID();
  if (uuid.empty()) FloodLinkRelation::instance()->getSourceByLink(link->getIdentity(), uuid);
  // The failing peer is identified by its link, not by the node uuid in field 60001, which is not
  // read here.
  ConnLinkManager::instance()->receivedPeerPIFailed(uuid.c_str(), link->getIdentity(), range);
  // The failure is already recorded when the OK is sent, so -1 means only that the confirmation
  // did not go out.
  return P2P::Network::NetworkUtil::sendResponseOKCmd(getRequestID(), transport, addr) == -1 ? -1 : 1;
}

}  // namespace Switch
}  // namespace P2P
