#include "Private_Switch/Cmd/CmdRemoveDC.h"

#include <ace/Log_Msg.h>

#include <atomic>
#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/CmdPingOtherDC.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdRemoveDC::CmdRemoveDC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 128);
  setType(TYPE_REQUEST);
}

CmdRemoveDC::~CmdRemoveDC() {}

void CmdRemoveDC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdRemoveDC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdRemoveDC::setNodeAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRemoveDC::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

void CmdRemoveDC::setDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdRemoveDC::getDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

namespace {

// Answers a removal with the DCs the RDC holds for the source after it
// dropped `failed` (an unset address drops nothing: no DC has it).
int answerRemoval(const std::string& uuid, const P2P::Network::Proto_Addr& failed, uint32_t requestId,
                  P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  std::vector<P2P::Network::Proto_Addr> left;
  nsi->removeDC(uuid.c_str(), failed, left);
  CmdRemoveDC* answer = new CmdRemoveDC();
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  answer->setDCList(left);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

// The RDC's own check of a DC a peer named as failed: the DC is dropped only
// when it does not answer that it serves the source (an error answer or no
// answer); the peer's answer waits for the check. Holds a reference on the
// transport the removal came over until the answer is sent. Its time-out
// ends the check before the requester's first retry.
class DCCheck : public CmdPingOtherDC {
 public:
  DCCheck(const std::string& uuid, const P2P::Network::Proto_Addr& dc, uint32_t requestId,
          P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr)
      : uuid_(uuid), dc_(dc), requestId_(requestId), transport_(transport), hasAddr_(addr != nullptr) {
    setSourceUUID(uuid.c_str());
    setDCAddr(dc);
    setTimeout(1, 0);
    setRetry(2);
    if (addr != nullptr) addr_ = *addr;
    if (transport_ != nullptr) transport_->addref();
  }
  ~DCCheck() override { finish(false); }

  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    const bool serves = answer != nullptr && answer->getIDPre() == P2P::Network::CMD_PRE_NETWORK &&
                        answer->getCommandID() == 2;
    if (!serves) {
      ACE_ERROR((LM_INFO, "[CmdRemoveDC::do_request]dc:%C does not serve src:%C, removed\n", dc_.getAddrStr(),
                 uuid_.c_str()));
    }
    finish(!serves);
    setResponseState(serves ? 2 : 3);
    return serves ? 0 : -1;
  }
  int do_error(unsigned int, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    ACE_ERROR((LM_INFO, "[CmdRemoveDC::do_request]dc:%C does not answer for src:%C, removed\n", dc_.getAddrStr(),
               uuid_.c_str()));
    finish(true);
    setResponseState(3);
    return 0;
  }
  // Answers the removal once; drop says whether the DC goes first.
  void finish(bool drop) {
    if (done_.exchange(true)) return;
    answerRemoval(uuid_, drop ? dc_ : P2P::Network::Proto_Addr(), requestId_, transport_, hasAddr_ ? &addr_ : nullptr);
    if (transport_ != nullptr) transport_->release_ref();
    transport_ = nullptr;
  }

 private:
  const std::string uuid_;
  const P2P::Network::Proto_Addr dc_;
  const uint32_t requestId_;
  P2P::Network::TransportLayer* transport_;
  ACE_INET_Addr addr_;
  const bool hasAddr_;
  std::atomic<bool> done_{false};
};

}  // namespace

int CmdRemoveDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return SwitchCmdField::answerError(requestId, 3296, transport, addr);
  const std::string uuid = getSourceUUID();
  if (!nsi->isRDC(uuid.c_str())) return SwitchCmdField::answerError(requestId, 3006, transport, addr);
  // Any peer may name any DC: the DC goes only when this node's own check of
  // it fails.
  const P2P::Network::Proto_Addr dc = getNodeAddr();
  if (dc.getIntIP() == 0) return answerRemoval(uuid, P2P::Network::Proto_Addr(), requestId, transport, addr);
  std::vector<P2P::Network::Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRSByUUID(uuid.c_str(), rs);
  DCCheck* check = new DCCheck(uuid, dc, requestId, transport, addr);
  check->addref();  // ours, for a send that fails
  P2P::Network::CmdSmartPt held(check);
  if (P2P::Network::NetworkUtil::sendRequestCmd(rs, held, dc, 0, 0, 0, nullptr) < 0) {
    // Without a way to the DC nothing is known against it: it stays.
    check->finish(false);
  }
  check->release();
  return 1;
}

int CmdRemoveDC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                             ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  ACE_INET_Addr server;
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, true, &server);
  const std::string peer = known ? SwitchCmdField::ipPort(server) : std::string("unk");
  if (answer != nullptr && answer->getType() == TYPE_RESPONSE && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH &&
      answer->getCommandID() == 128) {
    CmdRemoveDC* got = dynamic_cast<CmdRemoveDC*>(answer);
    if (got == nullptr) {
      ACE_ERROR((LM_ERROR, "Failed to remove DC, cast Err"));
      setResponseState(3);
      return -1;
    }
    FloodSPSmartPt sp;
    if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) < 0 || sp.empty()) {
      ACE_ERROR((LM_ERROR, "Failed to remove DC, sp Err"));
      setResponseState(3);
      return -1;
    }
    std::vector<P2P::Network::Proto_Addr> left;
    got->getDCList(left);
    sp->addOtherDC(left);
    setResponseState(2);
    return 0;
  }
  if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer))
    ACE_ERROR((LM_ERROR, "Failed to remove DC, peer:%C, src:%C, error code:%u.", peer.c_str(), m_sourceUUID.c_str(),
               static_cast<unsigned>(error->getErrorCode())));
  else
    ACE_ERROR((LM_ERROR, "Failed to remove DC, peer:%C, src:%C, no error info.", peer.c_str(), m_sourceUUID.c_str()));
  setResponseState(3);
  return -1;
}

int CmdRemoveDC::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr server;
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, false, &server);
  ACE_ERROR((LM_ERROR, "Failed to remove DC, peer:%C, src:%C, timeout!\n",
             known ? SwitchCmdField::ipPort(server).c_str() : "unk", m_sourceUUID.c_str()));
  setResponseState(3);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
