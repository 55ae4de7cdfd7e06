/*
 * Fetches the descriptor of a source from another node, with one class serving as both request and
 * answer. The asking side sets the uuid, which goes both into the field table that travels and
 * into m_sourceUUID. The receiving side's do_request reads the table, looks the source up and
 * sends back a second object that carries only field 60088. Since that answer's uuid field is
 * never set, do_response and do_error, which run on the original request, work from m_sourceUUID;
 * so setSourceUUID must be called before sending.
 */
#include "Private_Switch/Cmd/CmdGetSourceInfo.h"

#include <ace/Log_Msg.h>

#include <string>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/Connector.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetSourceInfo::CmdGetSourceInfo() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 102);
  setType(TYPE_REQUEST);
}

CmdGetSourceInfo::~CmdGetSourceInfo() {}

void CmdGetSourceInfo::setSourceUUID(const char* v) {
  // A std::string must not be built from a null pointer, so null is kept as the empty text.
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetSourceInfo::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetSourceInfo::setSource(P2P::Network::Source* v) {
  getProtoTable().setField(60088, new ProtoAny(v));
}

int CmdGetSourceInfo::getSource(P2P::Network::Source& out) { return SwitchCmdField::getSource(getProtoTable(), 60088, out); }

namespace {

const int kFetchUnderWay = 4005;
const size_t kFileIdLength = 40;

}  // namespace

int CmdGetSourceInfo::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  const std::string uuid = getSourceUUID();
  SwitchServices* controller = switchServices();
  P2P::Network::Source source;
  // The starting -1 matters for an RS without a controller: no lookup runs, and the request ends
  // in error 3263 below.
  int result = -1;
  const bool rs = nsi->isRS();
  if (rs) {
    if (controller != nullptr) result = controller->findSourceInformation(nullptr, uuid.c_str(), false, source);
    // The root server's store is fetching it: the requester asks again.
    if (result == kFetchUnderWay) return -1;
  } else {
    // Past this test the controller is known to be non-null, which the lookup below relies on. A
    // missing controller and a source not held here give the same error, 126.
    if (controller == nullptr || !controller->isSourceInLocal(uuid.c_str()))
      return SwitchCmdField::answerError(requestId, 126, transport, addr);
    // Held here: only the local store and seed file are asked.
    result = controller->findSourceInformation(uuid.c_str(), true, source);
  }
  // The two roles are judged differently. With a result of 0 and a Source that is not valid, an RS
  // still sends it, while any other node answers 3263.
  if (result < 0 || (!rs && !source.isValid())) {
    ACE_ERROR((LM_ERROR, "failed to get src, re:%d, uuid:%C", result, uuid.c_str()));
    source.dump();
    return SwitchCmdField::answerError(requestId, 3263, transport, addr);
  }
  // All the conditions must hold before the name is touched: media play, the encryption flag, a
  // 40-character id, and a name that is neither empty nor already accepted by
  // isEncryptedMediaFile. A plain "film.mp4" then goes out as "film.mp4.zvm".
  if (source.forMediaPlay() && source.getBEncry() && uuid.size() == kFileIdLength) {
    std::wstring name = source.getFileName();
    if (!name.empty() && !DistController::isEncryptedMediaFile(name)) {
      name += L".zvm";
      source.setFileName(name.c_str(), true);
    }
  }
  CmdGetSourceInfo* answer = new CmdGetSourceInfo();
  answer->setType(TYPE_RESPONSE);
  answer->setSource(&source);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdGetSourceInfo::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                  ACE_INET_Addr* addr) {
  // The answer stays readable by whoever sent the request. The state is set
  // last: a blocking sender wakes on it, and must then find the source added.
  if (answer != nullptr) {
    answer->addref();
    setResponseCommand(answer);
  }
  // The type is a set of bits, so a node with further roles beside the portal one passes too. This
  // runs before the answer is examined, so an error answer also counts as the server having
  // answered.
  if ((P2P::Network::NodeInformation::instance()->getType() & P2P::Network::NodeInformation::TYPE_PORTAL) != 0)
    SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, true);
  if (answer != nullptr && answer->getType() == TYPE_RESPONSE && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH &&
      answer->getCommandID() == 102) {
    CmdGetSourceInfo* info = dynamic_cast<CmdGetSourceInfo*>(answer);
    P2P::Network::Source source;
    if (info != nullptr && info->getSource(source) >= 0) {
      // The asked uuid replaces whatever the answer carried, so the source is stored under the id
      // that was requested. This has to come before addSource.
      source.setUUID(m_sourceUUID);
      source.dump();
      SwitchServices* controller = switchServices();
      if (controller != nullptr) controller->addSource(&source);
      setResponseState(2);
      return 1;
    }
  }
  // Reached for an error answer, for a foreign command and for a right answer whose Source cannot
  // be read. The cast of a null answer gives null, so that case logs nothing here and goes
  // straight to state 3.
  P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer);
  if (error != nullptr)
    ACE_ERROR((LM_ERROR, "failed to get src for %C, error:%u", m_sourceUUID.c_str(),
               static_cast<unsigned>(error->getErrorCode())));
  setResponseState(3);
  return -1;
}

int CmdGetSourceInfo::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr server;
  // The flag is false here where do_response passes true, marking a time-out instead of an answer.
  // The last argument receives the server's address, which is used for the log only when the call
  // reports it as known.
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, false, &server);
  ACE_ERROR((LM_ERROR, "Failed to get source info from:%C for:%C",
             known ? SwitchCmdField::ipPort(server).c_str() : "unk", m_sourceUUID.c_str()));
  return CmdCodedBase::do_error(error, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
