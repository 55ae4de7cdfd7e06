#ifndef ZV_NETSERVER_SERVERCMDREPLY_H
#define ZV_NETSERVER_SERVERCMDREPLY_H

// What every handler of the server-role family (prefix 4) does alike: the
// error answers and their codes, and how a sender judges the answer it got.
// Handlers keep no state of their own, so these are plain functions, callable
// from any command thread.

#include <ace/INET_Addr.h>

#include <cstdint>

namespace P2P {
namespace Network {
class Command;
class TransportLayer;
}  // namespace Network

namespace NetServer {
namespace ServerCmdReply {

// Error types of the family's answers (P2P::System::ErrorCode).
constexpr unsigned short TYPE_NETWORK = 20;
constexpr unsigned short TYPE_NETSERVER = 110;

// Codes of type TYPE_NETWORK.
constexpr unsigned int NO_RS = 3000;
constexpr unsigned int RDC_UNREGISTER_FAILED = 3003;
constexpr unsigned int NO_DC = 3005;
constexpr unsigned int NO_RDC = 3006;
constexpr unsigned int PORTAL_STATE_FAILED = 3200;
constexpr unsigned int LINK_REFUSED = 3204;
constexpr unsigned int NO_LINKED_DC = 3211;
constexpr unsigned int NO_SEED_SERVER = 3255;
constexpr unsigned int SEED_START_REFUSED = 3256;
// Not received on a peer link, or (212) an operation other than 1 and 2.
constexpr unsigned int NOT_ON_PEER_LINK = 3289;
constexpr unsigned int NO_RS_KNOWN = 3303;
constexpr unsigned int MERGE_REFUSED = 5006;

// Codes of type TYPE_NETSERVER.
// No stand-by DC role (217), or the DC refused the stand-by's report (243).
constexpr unsigned int NO_DCO = 5000;
constexpr unsigned int NO_SWITCH_INTERFACE = 5005;
constexpr unsigned int CANNOT_BE_DCO = 5007;
constexpr unsigned int UNLINK_REFUSED = 5009;

// Response states a family handler leaves on its request.
constexpr int STATE_SUCCEEDED = 2;
constexpr int STATE_FAILED = 3;

// Whether answer (may be null) counts as success for request: an answer of
// type 2, or one whose id is request's own when request's id has an answer
// row, else 2 (CmdResponseOK). Anything else fails; code (may be null) then
// gets the code of a CmdResponseError, 0 for other answers.
bool succeeded(P2P::Network::Command& request, P2P::Network::Command* answer, uint32_t* code = nullptr);

// For a do_response: succeeded(), leaving STATE_SUCCEEDED or STATE_FAILED on
// request. The same result.
bool settle(P2P::Network::Command& request, P2P::Network::Command* answer, uint32_t* code = nullptr);

// For a do_error that does not call the base: STATE_FAILED; 1.
int failed(P2P::Network::Command& request);

// Answers request (when it came as a request, type 1) with a CmdResponseError
// of type and code and no texts, over transport to addr. 1 when sent, -1 when
// not; 0 for a request that came one-way, which gets no answer.
int answerError(P2P::Network::Command& request, unsigned short type, unsigned int code,
                P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr);

// The answer of a node without the role a request needs: answerError with the
// family's code for that role.
inline int answerWithoutRole(P2P::Network::Command& request, unsigned short type, unsigned int code,
                             P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return answerError(request, type, code, transport, addr);
}

}  // namespace ServerCmdReply
}  // namespace NetServer
}  // namespace P2P

#endif
