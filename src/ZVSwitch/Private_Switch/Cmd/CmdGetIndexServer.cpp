/*
 * Fetches two server address lists from a root server and spreads them on the asking node.
 * do_request reads the lists from the seed server interface and sends them back in a new object of
 * the same class. do_response gives both lists to the local seed server interface and the second
 * one also to the seeding side. Replies and time-outs are both recorded in the network
 * controller's RS/RDC manager, whatever becomes of the lists.
 */
#include "Private_Switch/Cmd/CmdGetIndexServer.h"

#include <ace/Log_Msg.h>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_NetServer/SeedServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/Connector.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetIndexServer::CmdGetIndexServer() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 110);
  setType(TYPE_REQUEST);
}

CmdGetIndexServer::~CmdGetIndexServer() {}

void CmdGetIndexServer::setCount(uint8_t v) {
  getProtoTable().setField(60002, new ProtoAny(v));
}

uint8_t CmdGetIndexServer::getCount() { return SwitchCmdField::getU8(getProtoTable(), 60002); }

// Fields 60047 and 60048 also carry the DC and RDC lists of CmdGetDC, so the command id decides
// what a list means, not the field number.
void CmdGetIndexServer::setAddrList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetIndexServer::getAddrList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

void CmdGetIndexServer::setIndexServerList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60048, new ProtoAny(v));
}

int CmdGetIndexServer::getIndexServerList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60048, out); }

// The checks go from the general to the particular: a server interface, then the RS role, then the
// seed server interface. Each has its own error code, so the asker's log tells which one stopped
// the request.
int CmdGetIndexServer::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  Connector* connector = Connector::instance();
  NetServerInterface* server = connector != nullptr ? connector->getNetServerInterface() : nullptr;
  if (server == nullptr) return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  if (!server->isRS()) {
    SwitchCmdField::answerError(requestId, 3000, transport, addr);
    // Returns -1 even when the error answer was sent, unlike the two other refusals, which return
    // the result of answerError.
    return -1;
  }
  SeedServerInterface* ssi = connector->getSeedServerInterface();
  if (ssi == nullptr) return SwitchCmdField::answerError(requestId, 3302, transport, addr);
  std::vector<P2P::Network::Proto_Addr> cds, sis;
  ssi->getIndexServers(getCount(), cds, sis);
  CmdGetIndexServer* answer = new CmdGetIndexServer();
  answer->setAddrList(cds);
  answer->setIndexServerList(sis);
  // The result of sending is not passed on: 0 means that the request was handled, not that the
  // answer left. Empty lists are sent like full ones.
  SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
  return 0;
}

int CmdGetIndexServer::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                   ACE_INET_Addr* addr) {
  // Kept for a sender that waits for it.
  P2P::Network::CmdCodedBase::do_response(answer, transport, addr);
  ACE_INET_Addr server;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  // Recorded before the kind of answer is known, so an error response also counts the server as
  // having responded.
  if (SwitchCmdField::serverOf(*this, addr, server) && net != nullptr)
    net->getRsRdcManager()->saveResponsedPeer(SwitchCmdField::tlTypeOf(transport), server);
  // The cast alone decides success; it gives null for a null answer as well as for another command
  // class.
  CmdGetIndexServer* got = dynamic_cast<CmdGetIndexServer*>(answer);
  if (got != nullptr) {
    std::vector<P2P::Network::Proto_Addr> cds, sis;
    got->getAddrList(cds);
    got->getIndexServerList(sis);
    Connector* connector = Connector::instance();
    SeedServerInterface* ssi = connector != nullptr ? connector->getSeedServerInterface() : nullptr;
    if (ssi != nullptr)
      ssi->setIndexServers(cds, sis);
    else
      ACE_ERROR((LM_ERROR, "no ssi\n"));
    // Does not depend on the seed server interface: without one the error is logged, yet the
    // seeding side still gets its list and the command ends in state 2.
    DistController* dist = DistController::instance();
    DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
    if (seed != nullptr) seed->setIndexServer(sis);
    setResponseState(2);
    return 0;
  }
  P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer);
  // The order of these tests only picks the log text. An object with the right id but the wrong
  // class is told apart from a null or unrelated answer, and all three end in state 3.
  if (error != nullptr)
    ACE_ERROR((LM_ERROR, "[CmdGetIndexServer::do_response]Failed to get SeedIndexServer, error code:%u.\n",
               error->getErrorCode()));
  else if (answer != nullptr && answer->getCommandID() == getCommandID())
    ACE_ERROR((LM_ERROR, "[CmdGetIndexServer::do_response]Failed to get SeedIndexServer, cast error.\n"));
  else
    ACE_ERROR((LM_ERROR, "[CmdGetIndexServer::do_response]Failed to get SeedIndexServer, no error info.\n"));
  setResponseState(3);
  return -1;
}

int CmdGetIndexServer::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr server;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  // Without a known server there is nothing to log or record, but the base class still handles the
  // error below.
  if (SwitchCmdField::serverOf(*this, addr, server)) {
    ACE_ERROR((LM_ERROR, "Failed to get index server, peer:%C, timeout!\n", SwitchCmdField::ipPort(server).c_str()));
    if (net != nullptr) net->getRsRdcManager()->saveTimeoutPeer(SwitchCmdField::tlTypeOf(transport), server);
  }
  return P2P::Network::CmdCodedBase::do_error(error, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
