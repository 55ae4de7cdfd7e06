/*
 * Gives command handlers one way to judge an answer and one way to send an error. settle wraps
 * succeeded and records its verdict on the request, failed records a failure without judging an
 * answer, and answerError works on the receiving side, addressing the error by the request's id.
 */
#include "Private_NetServer/cmd/ServerCmdReply.h"

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoUtil.h"

namespace P2P {
namespace NetServer {
namespace ServerCmdReply {

using P2P::Network::Command;

namespace {

// The id an accepted answer of request carries: its own when the schema has
// an answer row for it, else CmdResponseOK's.
uint16_t acceptedId(Command& request) {
  P2P::Network::ProtoUtil* util = P2P::Network::ProtoUtil::instance();
  const P2P::Network::ProtoParaList* rows =
      util != nullptr ? util->getProtoPara(request.getIDPre(), request.getCommandID(), Command::TYPE_RESPONSE)
                      : nullptr;
  return rows != nullptr && !rows->empty() ? request.getCommandID() : 2;
}

}  // namespace

bool succeeded(Command& request, Command* answer, uint32_t* code) {
  if (code != nullptr) *code = 0;
  if (answer == nullptr) return false;
  // Type is tested first, so a response-type answer passes whatever its id. Otherwise the id
  // decides: for request 217 with an answer row, id 217 passes and id 2 does not; without a row it
  // is the reverse.
  if (answer->getType() == Command::TYPE_RESPONSE || answer->getCommandID() == acceptedId(request)) return true;
  // The cast gives null for other answer classes, which leaves the 0 written at the top in code.
  P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer);
  if (error != nullptr && code != nullptr) *code = error->getErrorCode();
  return false;
}

bool settle(Command& request, Command* answer, uint32_t* code) {
  const bool ok = succeeded(request, answer, code);
  request.setResponseState(ok ? STATE_SUCCEEDED : STATE_FAILED);
  return ok;
}

int failed(Command& request) {
  request.setResponseState(STATE_FAILED);
  return 1;
}

int answerError(Command& request, unsigned short type, unsigned int code, P2P::Network::TransportLayer* transport,
                ACE_INET_Addr* addr) {
  if (request.getType() != Command::TYPE_REQUEST) return 0;
  const int sent = P2P::Network::NetworkUtil::sendResponseErrorCmd(request.getRequestID(), type, code, transport,
                                                                   addr, nullptr, nullptr);
  // Results other than -1 become 1, keeping 0 free to mean that no answer was due.
  return sent == -1 ? -1 : 1;
}

}  // namespace ServerCmdReply
}  // namespace NetServer
}  // namespace P2P
