/*
 * Carries a one-byte operation and a text between two peers and acts on it by operation number. At
 * the receiver, 0 and 1 tie the link to the seed lock, 2 and 3 add or remove a node at the relay
 * part, and 4 passes a start request to the seeding part. The answer does not repeat the
 * operation, so the requester finishes 0 and 1 from the copies its setters kept.
 */
#include "Private_Switch/Cmd/CmdSimpleOP.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

namespace {

// What an empty text travels as.
const char kNoText[] = "N/A";

}  // namespace

CmdSimpleOP::CmdSimpleOP() : m_op(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 155);
  setType(TYPE_REQUEST);
}

CmdSimpleOP::~CmdSimpleOP() {}

void CmdSimpleOP::setOP(uint8_t op) {
  // Kept beside the field because do_response chooses its branch by it.
  m_op = op;
  getProtoTable().setField(60040, new ProtoAny(op));
}

uint8_t CmdSimpleOP::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdSimpleOP::setSourceUUID(const char* text) {
  m_text = text != nullptr ? text : "";
  // A null or empty text goes out as N/A and the getter turns that back into an empty string, so a
  // real text of N/A would also read back as empty.
  getProtoTable().setField(60081, new ProtoAny(m_text.empty() ? kNoText : m_text.c_str(), false));
}

std::string CmdSimpleOP::getSourceUUID() {
  const std::string text = SwitchCmdField::getText(getProtoTable(), 60081);
  return text == kNoText ? std::string() : text;
}

namespace {

// The seed lock joins processes of one machine: its link must lead to one of
// this machine's own addresses.
bool fromThisMachine(P2P::Network::P2PLink* link) {
  ACE_INET_Addr peer;
  // A link whose remote address cannot be read counts as another machine.
  if (link->getRemoteAddress_tl(peer) < 0) return false;
  return peer.get_ip_address() != 0 && P2P::Network::NetworkUtil::isLocalMachineIP(peer);
}

}  // namespace

int CmdSimpleOP::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  const uint8_t op = getOP();
  const std::string text = getSourceUUID();
  DistController* dist = DistController::instance();
  if (link == nullptr) {
    ACE_DEBUG((LM_DEBUG, "[CmdSimpleOP::do_request]operation %u not on a peer link\n", static_cast<unsigned>(op)));
  } else if (op == 0 || op == 1) {
    if (!fromThisMachine(link)) {
      ACE_DEBUG((LM_DEBUG, "[CmdSimpleOP::do_request]operation %u from another machine skipped\n",
                 static_cast<unsigned>(op)));
    } else if (op == 0) {
      DistSeedLock::instance()->saveSL2PeerLink(link->getIdentity());
    } else {
      link->registerCallBack(DistSeedLock::instance());
    }
  } else if (op == 2 || op == 3) {
    DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
    std::string node;
    // The text is the source uuid here. The node comes from the link the request arrived on, not
    // from a field, so a peer can add or remove only the node that its own link stands for.
    if (relay != nullptr && !text.empty() &&
        ConnLinkManager::instance()->getCmdLinkNodeUUID(text.c_str(), link->getIdentity(), node) == 0 &&
        !node.empty()) {
      if (op == 2) {
        relay->addNotDispNode(text, node);
      } else {
        relay->removeNotDispNode(text, node);
      }
    }
  } else if (op == 4) {
    DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
    if (seed != nullptr && !text.empty()) seed->receiveStartRequest(text.c_str(), 1);
  }
  // Reached from every branch, including skipped ones: operation 7, say, matches none and gets the
  // same answer as one carried out.
  CmdSimpleOP* answer = new CmdSimpleOP();
  answer->setType(TYPE_RESPONSE);
  answer->setSourceUUID(nullptr);
  return SwitchCmdField::sendAnswer(answer, getRequestID(), transport, addr);
}

int CmdSimpleOP::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                             ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  if (answer == nullptr || answer->getIDPre() != P2P::Network::CMD_PRE_SWITCH || answer->getCommandID() != 155) {
    ACE_ERROR((LM_ERROR, "[CmdSimpleOP::do_response]response error\n"));
    setResponseState(3);
    return -1;
  }
  if (dynamic_cast<CmdSimpleOP*>(answer) == nullptr) {
    ACE_ERROR((LM_ERROR, "[CmdSimpleOP::do_response]cast error\n"));
    setResponseState(3);
    return -1;
  }
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  // For 0 both ends save their side of the link. For 1 the ends differ: the receiver registers the
  // seed lock as a callback on its link, while the requester hands its link and the kept text to
  // the seeding part.
  if (link != nullptr && m_op == 0) {
    DistSeedLock::instance()->saveSL2PeerLink(link->getIdentity());
  } else if (link != nullptr && m_op == 1) {
    DistController* dist = DistController::instance();
    DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
    if (seed != nullptr) seed->saveOutCdsLink(link->getIdentity(), m_text.c_str());
  }
  // State 2 means that a well-formed answer came, not that the peer carried the operation out.
  setResponseState(2);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
