/*
 * Reports the packages a node seeds to a seed index server and handles both ends of that exchange.
 * The server side reads the fields, corrects the node address by where the report came from,
 * passes everything to the seed server role and answers the socket address it saw. The reporter
 * side keeps the answer and checks only its class. When the request times out, the index server
 * remembered in the command is removed from the seeding part.
 */
#include "Private_Switch/Cmd/CmdSeedReport.h"

#include <ace/Log_Msg.h>

#include <list>

#include "Private_NetServer/SeedServerInterface.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/Connector.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdSeedReport::CmdSeedReport() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 106);
  setType(TYPE_REQUEST);
}

CmdSeedReport::~CmdSeedReport() {}

void CmdSeedReport::setUUIDList(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdSeedReport::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

void CmdSeedReport::setFirewall(uint8_t v) {
  getProtoTable().setField(60020, new ProtoAny(v));
}

uint8_t CmdSeedReport::getFirewall() { return SwitchCmdField::getU8(getProtoTable(), 60020); }

void CmdSeedReport::setNATType(uint8_t v) {
  getProtoTable().setField(60017, new ProtoAny(v));
}

uint8_t CmdSeedReport::getNATType() { return SwitchCmdField::getU8(getProtoTable(), 60017); }

void CmdSeedReport::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdSeedReport::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdSeedReport::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdSeedReport::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdSeedReport::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdSeedReport::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

int CmdSeedReport::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  SeedServerInterface* ssi = Connector::instance()->getSeedServerInterface();
  if (ssi == nullptr) return SwitchCmdField::answerError(requestId, 3255, transport, addr);
  // An address given by the caller wins; without one the transport is asked. With neither, from
  // keeps its default value and is still what the answer carries.
  ACE_INET_Addr from;
  if (addr != nullptr)
    from = *addr;
  else if (transport != nullptr)
    transport->getRemoteAddress_tl(from);
  std::vector<std::string> uuids;
  getUUIDList(uuids);
  P2P::Network::Proto_Addr node = getNodeAddr();
  // Rewrites node in place, so it must come before seedReport, which records the seeds under it.
  P2P::Network::NetworkUtil::updateNodeRemoteIP(transport, addr, node, false);
  std::list<std::string> list(uuids.begin(), uuids.end());
  ssi->seedReport(list, getFirewall(), getNATType(), getOP(), node);
  CmdSeedReport* answer = new CmdSeedReport();
  answer->setInetAddr(from);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdSeedReport::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  // Kept for whoever holds the request, as every command keeps its answer;
  // the answer's address is not used and the state is left to the command
  // manager.
  if (answer != nullptr) {
    // Taken before the pointer is stored, so that the stored answer has a reference behind it.
    answer->addref();
    setResponseCommand(answer);
  }
  // A null answer also casts to null and takes the error path; an answer of another class does
  // too, but it has already been kept above.
  if (dynamic_cast<CmdSeedReport*>(answer) != nullptr) return 0;
  ACE_ERROR((LM_ERROR, "Seed failed to report, cast Err"));
  setResponseState(3);
  return -1;
}

int CmdSeedReport::do_error(unsigned int, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  if (getType() == TYPE_RESPONSE || getType() == TYPE_ERROR_RESPONSE) {
    setResponseState(3);
    return 0;
  }
  ACE_ERROR((LM_ERROR, "[CmdSeedReport::do_error]timeout"));
  DistController* dist = DistController::instance();
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  // This address travels in no field: it is whatever setServerAddr was given, so the sender must
  // set it before the time-out can remove the right server.
  if (seed != nullptr) seed->removeIndexServer(m_serverAddr);
  setResponseState(3);
  return 1;
}

}  // namespace Switch
}  // namespace P2P
